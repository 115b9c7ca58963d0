/*
 * Finds option names that neither the engine nor the loaded libraries know, and suggests the known
 * name with the fewest edits. It also checks whether -i and -x values are refused. Names are
 * looked up in the codec and format classes with their child classes, and in the scaler class
 * alone. The list used for suggestions is built once: engine names first, then library names
 * sorted and deduplicated.
 */
#include "tools/convert/option_names.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "engine/option_check.h"
#include "engine/option_names.h"
#include "engine/option_values.h"
#include "media/loader.h"
#include "media/logger.h"

namespace tovi::convert {

namespace {

// The class itself is searched, not an object, through AV_OPT_SEARCH_FAKE_OBJ; with AChildren, the
// child classes the library lists are searched too.
bool ClassHas(const AVClass* AClass, const std::string& AName, bool AChildren) {
  if (!AClass) return false;
  const AVClass* cls = AClass;
  return ff.av_opt_find(&cls, AName.c_str(), nullptr, 0,
                        AV_OPT_SEARCH_FAKE_OBJ | (AChildren ? AV_OPT_SEARCH_CHILDREN : 0)) !=
         nullptr;
}

void AddClassNames(const AVClass* AClass, std::vector<std::string>& ANames) {
  if (!AClass) return;
  const AVClass* cls = AClass;
  // Constants are named values of other options, not option names, so they stay out.
  for (const AVOption* o = nullptr; (o = ff.av_opt_next(&cls, o));)
    if (o->type != AV_OPT_TYPE_CONST) ANames.emplace_back(o->name);
}

void AddFamilyNames(const AVClass* AParent, std::vector<std::string>& ANames) {
  AddClassNames(AParent, ANames);
  void* iter = nullptr;
  for (const AVClass* child; (child = ff.av_opt_child_class_iterate(AParent, &iter));)
    AddClassNames(child, ANames);
}

// Every known name once: the engine's first, so that a tie goes to its vocabulary.
const std::vector<std::string>& KnownNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = EngineOptionNames();
    std::vector<std::string> library;
    AddFamilyNames(ff.avcodec_get_class(), library);
    AddFamilyNames(ff.avformat_get_class(), library);
    AddClassNames(ff.sws_get_class(), library);
    std::sort(library.begin(), library.end());
    library.erase(std::unique(library.begin(), library.end()), library.end());
    for (std::string& n : library)
      if (std::find(all.begin(), all.end(), n) == all.end()) all.push_back(std::move(n));
    return all;
  }();
  return names;
}

}  // namespace

// Levenshtein distance kept in one row: row[j] is the distance from A's first i characters to B's
// first j, and diagonal holds the previous row's row[j-1]. For "ab" and "b", after 'a' the row is
// [1,1]; at 'b' the match gives 1 + 0, so the result is 1.
std::size_t EditDistance(const std::string& A, const std::string& B) {
  std::vector<std::size_t> row(B.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= A.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= B.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (A[i - 1] != B[j - 1])});
      diagonal = above;
    }
  }
  return row[B.size()];
}

bool IsKnownOptionName(const std::string& AName) {
  const auto& engine = EngineOptionNames();
  if (std::find(engine.begin(), engine.end(), AName) != engine.end()) return true;
  if (ClassHas(ff.avcodec_get_class(), AName, true) ||
      ClassHas(ff.avformat_get_class(), AName, true) || ClassHas(ff.sws_get_class(), AName, false))
    return true;
  // "acodec_option", "vcodec_option", "scodec_option" name a codec option for one media type.
  return AName.size() > 1 && (AName[0] == 'a' || AName[0] == 'v' || AName[0] == 's') &&
         ClassHas(ff.avcodec_get_class(), AName.substr(1), true);
}

std::vector<TUnknownOption> UnknownOptions(const std::vector<std::string>& ALines) {
  std::vector<TUnknownOption> unknown;
  for (const std::string& line : ALines)
    for (const TOptionLine& option : ParseOptionLines(line)) {
      if (IsKnownOptionName(option.Name)) continue;
      TUnknownOption u{line, option.Name, ""};
      // npos is the largest size_t, so the first known name is always taken. Later names win only
      // with a strictly smaller distance, which gives ties to the engine's names listed first.
      std::size_t best = std::string::npos;
      for (const std::string& known : KnownNames())
        if (const std::size_t d = EditDistance(option.Name, known); d < best) {
          best = d;
          u.Closest = known;
        }
      unknown.push_back(std::move(u));
    }
  return unknown;
}

std::string RefusedOptionValue(const TCommandLine& ALine) {
  std::string output;
  if (ALine.Profile < 0) {
    std::error_code ec;
    // The named output counts as a file only for a single input, with no trailing slash, and when
    // it is not an existing folder; a missing path counts as not a folder. Otherwise "out." plus
    // the extension lets only the container be chosen. With a profile, the output stays empty.
    const bool file = !ALine.Output.empty() && ALine.Files.size() == 1 &&
                      ALine.Output.back() != '/' &&
                      !std::filesystem::is_directory(ALine.Output, ec);
    output = file ? ALine.Output : "out." + ALine.Extension;
  }
  // The answer says it all: the libraries' lines about a refused value would only precede it.
  struct TQuiet {
    TLogLevel Before = FFLogger().LogLevel();
    TQuiet() { FFLogger().SetLogLevel(llQuiet); }
    ~TQuiet() { FFLogger().SetLogLevel(Before); }
  } quiet;
  if (std::string why = RefusedOptionLine(ALine.InputOptions, {}, ""); !why.empty())
    return "-i " + why;
  if (std::string why = RefusedOptionLine({}, ALine.OutputOptions, output); !why.empty())
    return "-x " + why;
  return "";
}

}  // namespace tovi::convert
