// The command line of tovi-convert.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tovi::convert {

enum TCommand { cmConvert, cmProbe, cmVersion, cmHelp, cmProfileList };

// --progress: lines for people on standard error, or JSON lines on standard output.
enum TProgressFormat { pfText, pfJson };

// Files converted at once without -j: two where there are two processors or more (each task's
// codecs share the processors), else one.
int DefaultJobCount();

struct TCommandLine {
  TCommand Command = cmConvert;
  std::vector<std::string> Files;          // inputs to convert or files to probe
  std::string Output;                      // -o: a file (one input) or a folder
  std::string Extension = "mp4";           // -e: of the files made in a folder, without the dot
  std::vector<std::string> InputOptions;   // -i: option lines of every input
  std::vector<std::string> OutputOptions;  // -x: option lines of every output
  bool Overwrite = false;                  // -y: -o FILE may replace an existing file
  int Jobs = DefaultJobCount();            // -j
  int Verbosity = 0;                       // -q: -1, each -v: +1
  int Profile = -1;                        // --profile CODE; -1 without
  TProgressFormat Progress = pfText;       // --progress text|json
  bool NoCopy = false;                     // --no-copy: every stream encoded
  bool Estimate = false;                   // --estimate: sizes told, nothing converted
  std::string WatchFolder;                 // --watch: converts what arrives there, no inputs
  bool Recursive = false;                  // --recursive: with the subfolders
  int SettleMs = 5000;                     // --settle: a file unchanged this long is complete
  int SegmentSec = 10;                     // --segment: stretches of a long video; 0 never
};

// A command line that cannot be used; the message says why.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments without the program name. Options and inputs may come in any order; "--" ends
// the options. "--version" and "--probe" (which takes every argument after it as a file) take
// over the whole line. "--profile list" lists the profiles; "--profile CODE" converts by a
// profile of the catalog.
TCommandLine ParseCommandLine(const std::vector<std::string>& AArgs);

// The usage text, ending in a line break.
std::string UsageText();
// One line for the usage error AError: the usage of the mode it names and where the rest is.
std::string UsageHint(const std::string& AError);

}  // namespace tovi::convert
