// The name/value list an output record becomes: its codec, preset, size and filter defaults
// and the ExtOptions lines that name them, from which the extra streams take their settings.
#pragma once

#include <string>
#include <vector>

#include "engine/option_records.h"
#include "engine/option_values.h"

namespace tovi {

class TOptionList {
 public:
  void Add(const std::string& AName, const std::string& AValue);
  // The value of the first entry named AName, or empty.
  std::string Value(const std::string& AName) const;
  void SetValue(const std::string& AName, const std::string& AValue);
  // The first entry named AName still in the list gives its value and leaves the list; when
  // none is left, the value of "def_" + AName is used.
  std::string Take(const std::string& AName);
  const std::vector<TOptionLine>& Items() const { return FItems; }

 private:
  std::vector<TOptionLine> FItems;
};

// "def_acodec", "def_vcodec", "def_scodec", "def_apre", "def_vpre", "def_spre", "def_s" and
// "def_vf" from the record (an empty default takes the first ExtOptions line of its name),
// then every such ExtOptions line with a value ("vfilters" as "vf").
TOptionList BuildOutputOptionList(const TOutputOptions& AOptions);

// The options, in order, that add the extra streams of the "newaudio", "newvideo" and
// "newsubtitle" lines: each takes its codec, preset (and for video size and filters) from the
// list, then names the stream option itself. Settings with an empty value are left out.
std::vector<TOptionLine> ExtraStreamOptions(const std::string& AExtOptions, TOptionList& AList);

}  // namespace tovi
