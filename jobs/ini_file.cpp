/*
 * Reads and edits INI files by reading the whole file again on each call. Reads parse it into
 * sections of key/value pairs. Writes split it into lines, edit them in place and replace the file
 * in one step, so comments, spacing and unrelated lines survive. Section and key names compare
 * without regard to ASCII case, and reads take the first match. Files larger than 8 MiB are read
 * only in part and are never rewritten.
 */
#include "jobs/ini_file.h"
#include "jobs/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace tovi {

namespace {

// Larger files are not INI files of ours; reading them would only cost memory.
constexpr std::streamsize kMaxIniBytes = 8 << 20;

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only ASCII letters are folded, whatever the locale, so "Video" and "VIDEO" match but
           // non-ASCII letters must match exactly.
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// False when the file cannot be read; `whole` tells whether all of it fit under the limit.
bool ReadText(const std::string& path, std::string& text, bool* whole = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.clear();
  char buf[65536];
  // Reading stops once at least 8 MiB is held; the last 64 KiB block can take the text a little
  // past that.
  while (in && static_cast<std::streamsize>(text.size()) < kMaxIniBytes) {
    in.read(buf, sizeof buf);
    text.append(buf, static_cast<size_t>(in.gcount()));
  }
  // eof is set only when the file ended before the size limit stopped the loop, so a longer file
  // reports whole as false.
  if (whole) *whole = in.eof();
  return true;
}

// The file's lines, with the section each belongs to resolved as the editing code needs it.
struct Line {
  std::string raw;
  bool isSection = false;
  bool isValue = false;
  std::string name;  // section name or key
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    // A CR before the LF is dropped so that CR LF files parse the same; JoinLines writes plain LF
    // endings back.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line l;
    l.raw = raw;
    std::string t = Trim(raw);
    // A line that starts with '[' but has no ']' is neither a section nor a value; it is kept only
    // as raw text.
    if (!t.empty() && t.front() == '[') {
      auto close = t.find(']');
      if (close != std::string::npos) {
        l.isSection = true;
        l.name = Trim(t.substr(1, close - 1));
      }
    } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
      auto eq = t.find('=');
      // eq > 0 rejects lines whose trimmed text starts with '=', since they have no key.
      if (eq != std::string::npos && eq > 0) {
        l.isValue = true;
        l.name = Trim(t.substr(0, eq));
      }
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

std::string ValueOf(const std::string& raw) {
  // Called only for value lines, so a '=' is present, and the value is everything after the first
  // one: Name = "a=b" gives a=b.
  std::string v = Trim(raw.substr(raw.find('=') + 1));
  if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
    v = v.substr(1, v.size() - 2);
  return v;
}

bool Lookup(const std::string& path, const std::string& section, const std::string& key,
            std::string& value) {
  std::string text;
  if (!ReadText(path, text)) return false;
  // When a section or key appears twice, the first one in the file answers.
  for (const auto& s : ParseIniText(text)) {
    if (!SameName(s.Name, section)) continue;
    for (const auto& [k, v] : s.Values)
      if (SameName(k, key)) {
        value = v;
        return true;
      }
  }
  return false;
}

std::string JoinLines(const std::vector<Line>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l.raw;
    out += '\n';
  }
  return out;
}

// Applies an edit to the file's lines and writes the file back in one step.
template <typename Edit>
bool Rewrite(const std::string& path, Edit edit) {
  std::string text;
  bool whole = true;
  // A missing file is an empty one; one that exists but cannot be read whole is left alone.
  if (!ReadText(path, text, &whole) && ::access(path.c_str(), F_OK) == 0) return false;
  if (!whole) return false;
  auto lines = SplitLines(text);
  // An edit that returns false has left the lines untouched, so the file is not rewritten and the
  // call still counts as a success.
  if (!edit(lines)) return true;  // nothing to change
  // Only a 0 result from ReplaceFile counts as success.
  return ReplaceFile(path, JoinLines(lines)) == 0;
}

// Index range [begin, end) of the first section named `section`; begin is the header's index.
bool FindSection(const std::vector<Line>& lines, const std::string& section, size_t& begin,
                 size_t& end) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].isSection && SameName(lines[i].name, section)) {
      begin = i;
      end = i + 1;
      while (end < lines.size() && !lines[end].isSection) ++end;
      return true;
    }
  }
  return false;
}

void SetValue(std::vector<Line>& lines, const std::string& section, const std::string& key,
              const std::string& value) {
  Line l;
  l.raw = key + "=" + value;
  l.isValue = true;
  l.name = key;
  size_t b, e;
  if (!FindSection(lines, section, b, e)) {
    // A missing section is added at the end, after one blank separator line, unless the file is
    // empty or already ends in a blank line.
    if (!lines.empty() && !Trim(lines.back().raw).empty()) lines.push_back(Line{});
    Line h;
    h.raw = "[" + section + "]";
    h.isSection = true;
    h.name = section;
    lines.push_back(h);
    lines.push_back(l);
    return;
  }
  for (size_t i = b + 1; i < e; ++i)
    if (lines[i].isValue && SameName(lines[i].name, key)) {
      // An existing key keeps its original spelling and spacing up to the '='; only the rest is
      // replaced, so "Width = 10" set to 20 becomes "Width =20".
      lines[i].raw = lines[i].raw.substr(0, lines[i].raw.find('=') + 1) + value;
      return;
    }
  // After the section's last value, before trailing blank lines.
  size_t at = e;
  while (at > b + 1 && Trim(lines[at - 1].raw).empty()) --at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), l);
}

bool ValidName(const std::string& s) {
  // A name containing a line break, '=', '[' or ']' would change the file's structure once
  // written, so it is refused.
  return !s.empty() && s.find_first_of("\r\n=[]") == std::string::npos;
}

}  // namespace

std::vector<TIniSection> ParseIniText(const std::string& text) {
  std::vector<TIniSection> sections;
  TIniSection* current = nullptr;
  for (const auto& l : SplitLines(text)) {
    if (l.isSection) {
      sections.push_back(TIniSection{l.name, {}});
      current = &sections.back();
    } else if (l.isValue && current) {
      current->Values.emplace_back(l.name, ValueOf(l.raw));
    }
  }
  return sections;
}

bool ParseIniInteger(const std::string& text, int& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  int base = 10;
  size_t pos = 0;
  bool neg = false;
  // The sign is read before the hex prefix, so "-$10" and "-0x10" both give -16.
  if (t[pos] == '-' || t[pos] == '+') neg = t[pos++] == '-';
  if (pos < t.size() && t[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < t.size() && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= t.size()) return false;
  long long v = 0;
  for (; pos < t.size(); ++pos) {
    int d;
    char c = t[pos];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
    // The running value may reach INT_MAX + 1 so that "-2147483648" parses; a larger value stops
    // at once, before long long could overflow.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (neg) v = -v;
  // A positive INT_MAX + 1 is rejected here, after the sign has been applied.
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::string v;
  return Lookup(path_, section, key, v) ? v : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  std::string v;
  int n;
  if (Lookup(path_, section, key, v) && ParseIniInteger(v, n)) return n;
  return def;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def) const {
  std::string v;
  if (!Lookup(path_, section, key, v) || v.empty()) return def;
  std::istringstream in(v);
  // The classic locale keeps '.' as the decimal point whatever the user's locale is.
  in.imbue(std::locale::classic());
  double d;
  if (!(in >> d)) return def;
  char rest;
  // Any non-space text after the number makes the value invalid: "2.5x" gives the default, while
  // "2.5 " gives 2.5.
  if (in >> rest) return def;
  return d;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any integer other than 0 is true; text that is not an integer, such as "true", gives the
  // default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& section) const {
  std::string text;
  if (!ReadText(path_, text)) return false;
  for (const auto& s : ParseIniText(text))
    if (SameName(s.Name, section)) return true;
  return false;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::string v;
  return Lookup(path_, section, key, v);
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  std::string text;
  if (!ReadText(path_, text)) return keys;
  for (const auto& s : ParseIniText(text))
    if (SameName(s.Name, section))
      for (const auto& kv : s.Values) keys.push_back(kv.first);
  return keys;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  return WriteValues(section, {{key, value}});
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  // Booleans are stored as 1 and 0, the form that ReadBool reads back.
  return WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::WriteValues(const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& values) {
  // Everything is checked before the file is touched, so a bad name, or a value containing a line
  // break, writes nothing.
  if (!ValidName(section)) return false;
  for (const auto& kv : values)
    if (!ValidName(kv.first) || kv.second.find_first_of("\r\n") != std::string::npos) return false;
  return Rewrite(path_, [&](std::vector<Line>& lines) {
    // All pairs are applied to one copy of the lines and written once; a key given twice ends up
    // with its last value.
    for (const auto& [k, v] : values) SetValue(lines, section, k, v);
    return true;
  });
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  return Rewrite(path_, [&](std::vector<Line>& lines) {
    size_t b, e;
    // Only the first section with that name is searched, and only the first matching key in it is
    // removed.
    if (!FindSection(lines, section, b, e)) return false;
    for (size_t i = b + 1; i < e; ++i)
      if (lines[i].isValue && SameName(lines[i].name, key)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    return false;
  });
}

bool TIniFile::EraseSection(const std::string& section) {
  return Rewrite(path_, [&](std::vector<Line>& lines) {
    bool changed = false;
    size_t b, e;
    // Every section with that name is removed, from its header up to the next header, including
    // any comments inside it.
    while (FindSection(lines, section, b, e)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b),
                  lines.begin() + static_cast<std::ptrdiff_t>(e));
      changed = true;
    }
    return changed;
  });
}

}  // namespace tovi
