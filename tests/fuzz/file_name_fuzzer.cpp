// The file-name helpers on arbitrary texts: names reach the libraries unchanged and come
// back as they went, and a "unicode:utf8:" name gives back its path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/unicode_protocol.h"

using namespace tovi;

namespace {

void Check(bool ACondition) {
  if (!ACondition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string name(reinterpret_cast<const char*>(AData), ASize);
  Check(!NeedsUnicodeURL(name));
  const std::string url = FileNameToURL(name);
  Check(url == name);

  const std::string back = FileNameFromURL(url);
  if (IsUnicodeURL(name)) {
    Check(name.size() > UnicodeURLPrefixLength);
    Check(back == name.substr(UnicodeURLPrefixLength));
  } else {
    Check(back == name);
  }

  // Any name, wrapped, comes back; the prefix alone is no such name.
  const std::string wrapped = UnicodeURLPrefix + name;
  Check(IsUnicodeURL(wrapped) == !name.empty());
  Check(FileNameFromURL(wrapped) == (name.empty() ? wrapped : name));
  return 0;
}
