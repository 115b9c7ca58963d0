/*
 * Turns tovi-convert's argument list into a TCommandLine. ParseCommandLine walks the arguments
 * once, sends anything that does not look like an option to Files, and hands each option's value
 * to a small checker that throws EUsageError quoting the bad value. --version, --help, --probe and
 * --profile list return at once with a fresh line holding only their command, dropping every
 * option seen before them. After the loop, CheckWatchLine and the --estimate checks refuse
 * combinations that need each other. UsageHint picks one usage line out of UsageText for an error
 * message, so both depend on that text's layout.
 */
#include "tools/convert/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "jobs/profile_catalog.h"

namespace tovi::convert {

namespace {

// An option line: a name, "=" and a value, on one line. The "=" is required, so that an input
// file given after -i out of habit is caught instead of being taken for an option.
std::string OptionLine(const std::string& AOption, const std::string& AValue) {
  // Without '=', eq is npos and the name is the whole value, so an input file name given after -i
  // is refused.
  const std::size_t eq = AValue.find('=');
  const std::string name = AValue.substr(0, eq);
  // all_of is true for an empty name, so "=23" is refused as well as "  =23"; "crf=23" passes.
  const bool blankName =
      std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); });
  // A line break would split one option into two lines.
  if (eq == std::string::npos || blankName || AValue.find_first_of("\r\n") != std::string::npos)
    throw EUsageError(AOption + " needs NAME=VALUE, got '" + AValue + "'");
  // The value is returned unchanged, spaces around the '=' included.
  return AValue;
}

}  // namespace

int DefaultJobCount() {
  // hardware_concurrency returns 0 when it cannot tell, which also gives 1.
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

namespace {

int JobCount(const std::string& AValue) {
  // At most three digits keeps stoi from overflowing; "007" is read as 7, while "+2" or "" become
  // 0 and are refused.
  const bool digits =
      !AValue.empty() && AValue.size() <= 3 &&
      std::all_of(AValue.begin(), AValue.end(), [](unsigned char c) { return std::isdigit(c); });
  const int n = digits ? std::stoi(AValue) : 0;
  if (n < 1 || n > 64) throw EUsageError("-j needs a number from 1 to 64, got '" + AValue + "'");
  return n;
}

std::string Extension(const std::string& AValue) {
  std::string ext = AValue;
  // One leading dot is dropped, so ".mkv" and "mkv" are the same; a lone "." becomes empty and is
  // refused, and a slash would turn the extension into a path.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext.empty() || ext.find('/') != std::string::npos)
    throw EUsageError("-e needs an extension like mp4, got '" + AValue + "'");
  return ext;
}

int ProfileCode(const std::string& AValue) {
  // Four digits at most, so stoi cannot overflow; the catalog alone decides which codes exist.
  const bool digits =
      !AValue.empty() && AValue.size() <= 4 &&
      std::all_of(AValue.begin(), AValue.end(), [](unsigned char c) { return std::isdigit(c); });
  if (!digits || !FindProfile(std::stoi(AValue)))
    throw EUsageError("--profile needs a profile code (see --profile list), got '" + AValue + "'");
  return std::stoi(AValue);
}

int SettleTime(const std::string& AValue) {
  char* end = nullptr;
  // strtod accepts forms such as "2.5" or "1e1"; leftover text such as "5s" leaves *end non-zero
  // and is refused.
  const double seconds = std::strtod(AValue.c_str(), &end);
  // The negated range test also refuses NaN, which fails both comparisons.
  if (AValue.empty() || *end || !(seconds >= 0.1 && seconds <= 3600))
    throw EUsageError("--settle needs seconds from 0.1 to 3600, got '" + AValue + "'");
  // Truncated to whole milliseconds: 2.5 gives 2500, 0.1 gives 100.
  return int(seconds * 1000);
}

int SegmentSeconds(const std::string& AValue) {
  const bool digits =
      !AValue.empty() && AValue.size() <= 4 &&
      std::all_of(AValue.begin(), AValue.end(), [](unsigned char c) { return std::isdigit(c); });
  // Non-digits give -1, which fails the check below; 0 is allowed and 1 is refused, so "0" and "2"
  // pass while "1" does not.
  const int n = digits ? std::stoi(AValue) : -1;
  if (n != 0 && (n < 2 || n > 3600))
    throw EUsageError("--segment needs 0 or seconds from 2 to 3600, got '" + AValue + "'");
  return n;
}

// --watch takes no inputs and needs an output folder that is not the watched folder.
void CheckWatchLine(const TCommandLine& ALine) {
  // Without --watch, --recursive is refused and at least one input is required.
  if (ALine.WatchFolder.empty()) {
    if (ALine.Recursive) throw EUsageError("--recursive needs --watch");
    if (ALine.Files.empty()) throw EUsageError("no input files");
    return;
  }
  if (!ALine.Files.empty()) throw EUsageError("--watch takes no input files");
  if (ALine.Output.empty()) throw EUsageError("--watch needs -o FOLDER");
  std::error_code ec;
  // With the error_code overload a folder that does not exist yet makes equivalent return false,
  // so an output folder still to be made passes.
  if (std::filesystem::equivalent(ALine.WatchFolder, ALine.Output, ec))
    throw EUsageError("the output folder of --watch must not be the watched folder");
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& AArgs) {
  TCommandLine line;
  // After "--" every argument is a file, even one such as "-x".
  bool optionsEnded = false;
  for (std::size_t i = 0; i < AArgs.size(); ++i) {
    const std::string& arg = AArgs[i];
    // A lone "-" and an empty argument are taken as files.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.Files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--version") {
      return TCommandLine{.Command = cmVersion};
    } else if (arg == "--probe") {
      TCommandLine probe{.Command = cmProbe};
      // Everything after --probe is a file, unparsed.
      probe.Files.assign(AArgs.begin() + std::ptrdiff_t(i) + 1, AArgs.end());
      if (probe.Files.empty()) throw EUsageError("--probe needs at least one file");
      return probe;
    } else if (arg == "--profile") {
      if (i + 1 >= AArgs.size()) throw EUsageError("--profile needs a code or \"list\"");
      // "list" takes the place of a code; anything else must be a valid code.
      if (AArgs[++i] == "list") return TCommandLine{.Command = cmProfileList};
      line.Profile = ProfileCode(AArgs[i]);
    } else if (arg == "--progress") {
      // A missing value becomes "" so the error below names it.
      const std::string value = i + 1 < AArgs.size() ? AArgs[++i] : "";
      if (value != "text" && value != "json")
        throw EUsageError("--progress needs text or json, got '" + value + "'");
      line.Progress = value == "json" ? pfJson : pfText;
    } else if (arg == "--no-copy") {
      line.NoCopy = true;
    } else if (arg == "--estimate") {
      line.Estimate = true;
    } else if (arg == "--watch" || arg == "--settle") {
      // The next argument is taken as the value even when it starts with '-'; only an empty one is
      // refused here.
      if (i + 1 >= AArgs.size() || AArgs[i + 1].empty())
        throw EUsageError(arg + (arg == "--watch" ? " needs a folder" : " needs seconds"));
      if (arg == "--watch")
        line.WatchFolder = AArgs[++i];
      else
        line.SettleMs = SettleTime(AArgs[++i]);
    } else if (arg == "--segment") {
      if (i + 1 >= AArgs.size()) throw EUsageError("--segment needs seconds");
      line.SegmentSec = SegmentSeconds(AArgs[++i]);
    } else if (arg == "--recursive") {
      line.Recursive = true;
    } else if (arg == "-h" || arg == "--help") {
      return TCommandLine{.Command = cmHelp};
    } else if (arg == "-y") {
      line.Overwrite = true;
    } else if (arg == "-q") {
      line.Verbosity = -1;
    } else if (arg.find_first_not_of('v', 1) == std::string::npos) {
      line.Verbosity = std::max(line.Verbosity, 0) + int(arg.size()) - 1;
    } else if (std::string("oexij").find(arg[1]) != std::string::npos) {
      const std::string option = arg.substr(0, 2);
      std::string value;
      if (arg.size() > 2)
        value = arg.substr(2);
      else if (i + 1 < AArgs.size())
        value = AArgs[++i];
      else
        throw EUsageError("option " + option + " needs a value");
      // The cases are exactly the five letters admitted above, so no default is needed.
      switch (arg[1]) {
        case 'o':
          if (value.empty()) throw EUsageError("-o needs a path");
          line.Output = value;
          break;
        case 'e':
          line.Extension = Extension(value);
          break;
        case 'x':
          line.OutputOptions.push_back(OptionLine(option, value));
          break;
        case 'i':
          line.InputOptions.push_back(OptionLine(option, value));
          break;
        case 'j':
          line.Jobs = JobCount(value);
          break;
      }
    } else {
      throw EUsageError("unknown option " + arg);
    }
  }
  // Run after the loop, so the order of the options does not matter; the commands returned early
  // skip these checks.
  CheckWatchLine(line);
  if (line.Estimate && line.Profile < 0) throw EUsageError("--estimate needs --profile CODE");
  if (line.Estimate && !line.WatchFolder.empty()) throw EUsageError("--estimate takes no --watch");
  return line;
}

std::string UsageHint(const std::string& AError) {
  // The usage line of the mode the error names (--probe, --watch, ...), else the first.
  std::istringstream lines(UsageText());
  std::string line, chosen;
  while (std::getline(lines, line)) {
    // Reads the leading usage lines, each starting with "usage:" or spaces and holding
    // "tovi-convert "; the first other line, "Converts each input...", ends the search.
    const std::size_t at = line.find("tovi-convert ");
    if (at == std::string::npos || (line.rfind("usage:", 0) != 0 && line.rfind("  ", 0) != 0))
      break;
    std::string usage = line.substr(at);
    if (chosen.empty()) chosen = usage;
    // The word after "tovi-convert " (13 characters): "--probe" from "tovi-convert --probe
    // FILE...", "[options]" from the first line.
    const std::string mode = usage.substr(13, usage.find(' ', 13) - 13);
    // Only modes starting with "--" are looked for in the error, and the first match wins:
    // "--recursive needs --watch" picks the --watch line, "--estimate needs --profile CODE" the
    // --profile CODE line.
    if (mode.rfind("--", 0) == 0 && AError.find(mode) != std::string::npos) {
      chosen = usage;
      break;
    }
  }
  return "usage: " + chosen + "   (tovi-convert --help lists every option)\n";
}

// UsageHint relies on the first lines keeping the form "usage: tovi-convert ..." and "
// tovi-convert ...".
std::string UsageText() {
  return "usage: tovi-convert [options] INPUT...\n"
         "       tovi-convert --probe FILE...\n"
         "       tovi-convert --profile CODE [options] INPUT...\n"
         "       tovi-convert --profile list\n"
         "       tovi-convert --watch DIR -o OUT [--profile CODE] [--recursive] [options]\n"
         "       tovi-convert --version\n"
         "Converts each input into one output file.\n"
         "  -o PATH        the output file (one input) or the output folder (several inputs,\n"
         "                 or a folder that exists); without it outputs go beside their inputs\n"
         "  -y             let -o FILE replace a file that exists (refused without it)\n"
         "  -e EXT         extension of the files made in a folder (default mp4)\n"
         "  -x NAME=VALUE  an output option, named as the ffmpeg tool names it (repeatable)\n"
         "  -i NAME=VALUE  an input option (repeatable)\n"
         "  -j N           convert N files at once (default 2; 1 on a one-processor machine)\n"
         "  -q             no progress and no log, only the result of each file\n"
         "  -v             more log (-vv, -vvv for more)\n"
         "  --profile CODE convert by an output profile (codecs, size, rates, container) and\n"
         "                 the choices stored for it in the settings; outputs go into the\n"
         "                 settings' output folder unless -o is given; -x and -i lines come\n"
         "                 after the profile's, so they override its choices; a source\n"
         "                 stream that already is what the profile asks for is copied\n"
         "                 unless -i or -x lines are given; the file's final line then\n"
         "                 ends in what was copied: [video copy, audio encode (why)]\n"
         "  --no-copy      with --profile: encode every stream, never copy one\n"
         "  --estimate     with --profile: print the estimated size of each output and\n"
         "                 what is copied, and convert nothing (\"~\": a rough estimate)\n"
         "  --profile list the profile codes and names\n"
         "  --progress FMT json: one JSON object per line on standard output for each\n"
         "                 progress report and each finished file, in place of the progress\n"
         "                 and result lines; text: those lines (the default)\n"
         "  --watch DIR    keep running and convert each media file that arrives in DIR into\n"
         "                 the folder -o, once the file has stopped changing; each file once,\n"
         "                 also across restarts (watch_history.txt in the data folder); files\n"
         "                 that are not media are skipped and told once; SIGTERM or Ctrl+C\n"
         "                 stop it and remove the output under way\n"
         "  --recursive    with --watch: the subfolders of DIR too\n"
         "  --settle SECS  with --watch: a file unchanged this long is complete (default 5)\n"
         "  --segment SECS encode the video of a long input in stretches this long\n"
         "                 (default 10; 0: in one piece). Finished stretches wait in the\n"
         "                 hidden folder .NAME.tovi-work beside the output NAME: a run that\n"
         "                 was stopped or killed continues from them when the same command\n"
         "                 runs again (always; other settings start afresh)\n"
         "  -h, --help     this text\n"
         "  --             end of the options\n"
         "Files made in a folder are named NAME_(new).EXT, or NAME_(new_N).EXT when that one\n"
         "exists; nothing is overwritten without -y. Exit status: 0 when every input was\n"
         "converted, 1 when any failed, 2 for a usage error, 130 when stopped with Ctrl+C\n"
         "(143 by SIGTERM, 129 by SIGHUP). A stopped video converted in stretches leaves\n"
         "nothing at its output's name and continues from its finished stretches when the\n"
         "same command runs again; one converted in one piece is closed, playable, holding\n"
         "the part done (run again with -y to replace it).\n";
}

}  // namespace tovi::convert
