// The share buttons of the main window: each service's share address for the product's page.
#pragma once

#include <string>
#include <vector>

namespace tovi {

struct TShareLink {
  std::string Hint;  // "Facebook", "Google", ...
  std::string Address;
};

// Seven services in button order; all but Twitter share AWebsite, the last four with a title.
std::vector<TShareLink> ShareLinks(const std::string& AWebsite);

// Percent-encodes a text for a query value.
std::string UrlEncode(const std::string& AText);

}  // namespace tovi
