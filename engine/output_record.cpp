/*
 * Builds one ordered name/value list for an output record and hands out per-stream settings from
 * it. BuildOutputOptionList stores the record's eight defaults under "def_" names, then appends
 * each named ExtOptions line that has a value. ExtraStreamOptions walks the ExtOptions lines again
 * and, for each new-stream line, consumes entries with Take. Successive streams therefore get
 * successive values of a name, then fall back to its "def_" entry. The list must be built before
 * ExtraStreamOptions runs, and Take removes entries from it.
 */
#include "engine/output_record.h"

#include <algorithm>

namespace tovi {

void TOptionList::Add(const std::string& AName, const std::string& AValue) {
  FItems.push_back({AName, AValue});
}

std::string TOptionList::Value(const std::string& AName) const {
  for (const TOptionLine& l : FItems)
    if (l.Name == AName) return l.Value;
  return "";
}

void TOptionList::SetValue(const std::string& AName, const std::string& AValue) {
  for (TOptionLine& l : FItems)
    if (l.Name == AName) {
      l.Value = AValue;
      return;
    }
  // No entry had the name, so a new one goes at the end. The list never holds the name twice
  // through this method.
  Add(AName, AValue);
}

std::string TOptionList::Take(const std::string& AName) {
  const auto it = std::find_if(FItems.begin(), FItems.end(),
                               [&](const TOptionLine& l) { return l.Name == AName; });
  // Nothing of this name is left, so the default answers and the list is not changed. With
  // "acodec" entries a1 and a2 and three calls, the calls return a1, a2, then the "def_acodec"
  // value.
  if (it == FItems.end()) return Value("def_" + AName);
  std::string value = it->Value;
  FItems.erase(it);
  return value;
}

TOptionList BuildOutputOptionList(const TOutputOptions& AOptions) {
  TOptionList list;
  list.Add("def_acodec", AOptions.AudioCodec);
  list.Add("def_vcodec", AOptions.VideoCodec);
  list.Add("def_scodec", AOptions.SubtitleCodec);
  list.Add("def_apre", AOptions.AudioPreset);
  list.Add("def_vpre", AOptions.VideoPreset);
  list.Add("def_spre", AOptions.SubtitlePreset);
  list.Add("def_s", AOptions.FrameSize);
  list.Add("def_vf", AOptions.VideoFilters);
  static const char* const named[] = {"acodec", "vcodec", "scodec",   "apre", "vpre",
                                      "spre",   "s",      "vfilters", "vf"};
  for (const TOptionLine& line : ParseOptionLines(AOptions.ExtOptions)) {
    if (line.Value.empty() || std::none_of(std::begin(named), std::end(named),
                                           [&](const char* n) { return line.Name == n; }))
      continue;
    const std::string name = line.Name == "vfilters" ? "vf" : line.Name;
    // Every "def_" name was added above, so SetValue replaces the empty default in place. Only the
    // first ExtOptions line of a name fills it, because later lines find it non-empty.
    if (list.Value("def_" + name).empty()) list.SetValue("def_" + name, line.Value);
    list.Add(name, line.Value);
  }
  return list;
}

std::vector<TOptionLine> ExtraStreamOptions(const std::string& AExtOptions, TOptionList& AList) {
  std::vector<TOptionLine> out;
  const auto take = [&](const char* AName) {
    std::string value = AList.Take(AName);
    if (!value.empty()) out.push_back({AName, value});
  };
  for (const TOptionLine& line : ParseOptionLines(AExtOptions)) {
    if (line.Name == "newaudio") {
      take("acodec");
      take("apre");
    } else if (line.Name == "newvideo") {
      take("vcodec");
      take("vpre");
      take("s");
      take("vf");
    } else if (line.Name == "newsubtitle") {
      take("scodec");
      take("spre");
    } else {
      continue;
    }
    // The stream line follows its own settings in the result.
    out.push_back(line);
  }
  return out;
}

}  // namespace tovi
