/*
 * Works out the data folder and the default output folder from environment variables. It falls
 * back to the password database, and then to /tmp when no home folder can be found.
 */
#include "jobs/data_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tovi {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  // An empty HOME counts as unset, so the next source is the real user's entry from getpwuid.
  if (home.empty())
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir ? pw->pw_dir : "";
  return home.empty() ? "/tmp" : home;
}

}  // namespace

std::string CommonAppDataFolder() {
  std::string dir = Env("TOVI_DATA_DIR");
  if (dir.empty()) {
    std::string xdg = Env("XDG_CONFIG_HOME");
    // With neither variable set and HOME=/home/u, the result is "/home/u/.config/tovi/".
    dir = (xdg.empty() ? HomeFolder() + "/.config" : xdg) + "/tovi";
  }
  return WithSlash(dir);
}

std::string DefaultOutputFolder() { return HomeFolder() + "/videoconverter"; }

}  // namespace tovi
