// INI files as the application reads and writes them: the file is opened for each access and
// released at once (nothing is cached), section and key names match without regard to case,
// a missing file, section or key or a malformed value yields the caller's default, Booleans
// are "1"/"0". A write replaces the file in one step, so a failed write never leaves half a file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tovi {

class TIniFile {
 public:
  explicit TIniFile(std::string path) : path_(std::move(path)) {}

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Decimal (or "$"/"0x" hexadecimal) text; anything else, or a value outside int, gives def.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  double ReadFloat(const std::string& section, const std::string& key, double def) const;
  // An integer that is not 0 is True; a value that is not an integer gives def.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // The key names of a section in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;

  // Writers create the file and the section when missing; False when the file cannot be written.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);
  // Several keys of one section in one replacement of the file: all are written or none.
  bool WriteValues(const std::string& section,
                   const std::vector<std::pair<std::string, std::string>>& values);
  bool DeleteKey(const std::string& section, const std::string& key);
  bool EraseSection(const std::string& section);

 private:
  std::string path_;
};

// Exposed for the fuzz target and tests: parses INI text into sections of key/value pairs.
struct TIniSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Values;
};
std::vector<TIniSection> ParseIniText(const std::string& text);
bool ParseIniInteger(const std::string& text, int& value);

}  // namespace tovi
