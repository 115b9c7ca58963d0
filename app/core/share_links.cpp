/*
 * Builds each service's share address: the website and a fixed title are percent-encoded once and
 * appended as query values, and the list keeps the order of the buttons.
 */
#include "app/core/share_links.h"

#include <cctype>
#include <cstdio>

namespace tovi {

namespace {
constexpr const char* kShareTitle = "Tovi Video Converter - free batch video converter";
}

std::string UrlEncode(const std::string& AText) {
  std::string out;
  // Reading each byte as unsigned char keeps bytes above 127 valid for isalnum and lets them print
  // as two hex digits, so a two-byte UTF-8 character becomes two %XX groups.
  for (unsigned char c : AText) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::vector<TShareLink> ShareLinks(const std::string& AWebsite) {
  const std::string url = UrlEncode(AWebsite);
  const std::string title = UrlEncode(kShareTitle);
  return {
      {"Facebook", "https://www.facebook.com/sharer/sharer.php?u=" + url},
      {"Google", "https://www.google.com/bookmarks/mark?op=edit&bkmk=" + url},
      {"Twitter", "https://twitter.com/intent/tweet?text=" + title},
      {"Delicious", "https://del.icio.us/post?url=" + url + "&title=" + title},
      {"Digg", "https://digg.com/submit?url=" + url + "&title=" + title},
      {"Stumbleupon", "https://www.stumbleupon.com/submit?url=" + url + "&title=" + title},
      {"Reddit", "https://www.reddit.com/submit?url=" + url + "&title=" + title},
  };
}

}  // namespace tovi
