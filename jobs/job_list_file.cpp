/*
 * Reads and writes the job list as JSON text. On the way out, TWriter builds indented JSON with
 * escaped strings, and WriteJob and WriteWatermark lay out each record's fields in nested objects.
 * On the way in, TParser turns the whole text into a TValue tree, and TReader then pulls typed
 * members out of it, leaving defaults where members are missing. Every parse or type error is
 * thrown through Fail and caught by ParseJobList as an error string. LoadJobList moves a file it
 * cannot use aside under a free name and starts with an empty list; SaveJobList passes the text to
 * ReplaceFile.
 */
#include "jobs/job_list_file.h"
#include "jobs/replace_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <type_traits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tovi {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormatName = "tovi-job-list";

// Both JobStateName and ReadJob search this table. A state without an entry is written as
// "waiting", and on reading, a name missing from it fails the whole list.
constexpr std::pair<TJobState, const char*> kStateNames[] = {
    {TJobState::Waiting, "waiting"},     {TJobState::Converting, "converting"},
    {TJobState::Done, "done"},           {TJobState::Error, "error"},
    {TJobState::Cancelled, "cancelled"}, {TJobState::Interrupted, "interrupted"},
    {TJobState::Warning, "warning"}};

// ---- Writing ----

class TWriter {
 public:
  std::string Text() const { return FOut.str(); }
  // FFirst holds one flag per open bracket, true until that container gets its first member; its
  // size is the nesting depth used for indentation.
  void Open(char ABracket) {
    FOut << ABracket;
    FFirst.push_back(true);
  }
  // The flag is popped before NewLine, so the closing bracket is indented one level less, in line
  // with the opening line; an empty container stays on one line as {} or [].
  void Close(char ABracket) {
    const bool empty = FFirst.back();
    FFirst.pop_back();
    if (!empty) NewLine();
    FOut << ABracket;
  }
  void Key(const char* AName) {
    Next();
    String(AName);
    FOut << ": ";
  }
  void Element() { Next(); }
  void String(const std::string& AText) {
    FOut << '"';
    for (const char c : AText) {
      switch (c) {
        case '"': FOut << "\\\""; break;
        case '\\': FOut << "\\\\"; break;
        case '\n': FOut << "\\n"; break;
        case '\r': FOut << "\\r"; break;
        case '\t': FOut << "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            FOut << buf;
          } else {
            FOut << c;
          }
      }
    }
    FOut << '"';
  }
  void Number(long long AValue) { FOut << AValue; }
  void Bool(bool AValue) { FOut << (AValue ? "true" : "false"); }

  // The comma operator runs Key before the value, so each overload writes one complete "name":
  // value member.
  void Field(const char* AName, const std::string& AValue) { Key(AName), String(AValue); }
  void Field(const char* AName, long long AValue) { Key(AName), Number(AValue); }
  void Field(const char* AName, int AValue) { Key(AName), Number(AValue); }
  void Field(const char* AName, unsigned AValue) { Key(AName), Number(AValue); }
  void Field(const char* AName, bool AValue) { Key(AName), Bool(AValue); }

 private:
  // Writes the separating comma only after the first member of the current container, then starts
  // a new line indented two spaces per open level; e.g. the second field at depth 1 adds ",\n  ".
  void Next() {
    if (!FFirst.back()) FOut << ',';
    FFirst.back() = false;
    NewLine();
  }
  void NewLine() { FOut << '\n' << std::string(2 * FFirst.size(), ' '); }

  std::ostringstream FOut;
  std::vector<bool> FFirst;
};

// The reader looks members up by name in a map, so the order written here does not need to match
// ReadWatermark.
void WriteWatermark(TWriter& W, const TWmRec& M) {
  W.Open('{');
  W.Field("kind", M.Kind == TWmRec::wkImage ? std::string("image") : std::string("text"));
  W.Field("text", M.Text);
  W.Key("font");
  W.Open('{');
  W.Field("name", M.Font.Name);
  W.Field("size", M.Font.Size);
  W.Field("bold", M.Font.Bold);
  W.Field("italic", M.Font.Italic);
  W.Field("underline", M.Font.Underline);
  W.Field("strikeOut", M.Font.StrikeOut);
  W.Field("color", M.Font.Color);
  W.Close('}');
  W.Field("left", M.Left);
  W.Field("top", M.Top);
  W.Field("width", M.Width);
  W.Field("height", M.Height);
  W.Field("opacity", M.Opacity);
  W.Field("backColor", M.BackColor);
  W.Field("backColorOn", M.BackColorOn);
  W.Field("imageFile", M.ImageFile);
  W.Field("imageLeft", M.ImageLeft);
  W.Field("imageTop", M.ImageTop);
  W.Field("imageWidth", M.ImageWidth);
  W.Field("imageHeight", M.ImageHeight);
  W.Field("imageOpacity", M.ImageOpacity);
  W.Field("startTime", M.StartTime);
  W.Field("endTime", M.EndTime);
  W.Close('}');
}

// Crop, crop view and adjustments nest in sub-objects that ReadJob reads back with Object(). The
// state is stored by name, not by number, so the file does not depend on the enum's values.
void WriteJob(TWriter& W, const TSavedJob& AJob) {
  const TlvFilesRecord& R = AJob.Record;
  W.Open('{');
  W.Field("checked", AJob.Checked);
  W.Field("source", R.SourceFile);
  W.Field("selectionIndex", R.SelectionIndex);
  W.Field("durationSec", R.DurationSec);
  W.Field("destFile", R.DestFile);
  W.Field("trimStart", static_cast<long long>(R.TrimStart));
  W.Field("trimDuration", static_cast<long long>(R.TrimDuration));
  W.Field("zoom", R.ZoomMode);
  W.Key("crop");
  W.Open('{');
  W.Field("top", R.CropTop);
  W.Field("left", R.CropLeft);
  W.Field("bottom", R.CropBottom);
  W.Field("right", R.CropRight);
  W.Close('}');
  W.Key("cropView");
  W.Open('{');
  W.Field("up", R.CropUpView);
  W.Field("left", R.CropLeftView);
  W.Field("down", R.CropDownView);
  W.Field("right", R.CropRightView);
  W.Close('}');
  W.Key("adjustments");
  W.Open('{');
  W.Field("brightness", R.Brightness);
  W.Field("contrast", R.Contrast);
  W.Field("saturation", R.Saturation);
  W.Field("exposure", R.Exposure);
  W.Close('}');
  W.Field("processText", R.ProcessText);
  W.Field("processImage", R.ProcessImage);
  W.Key("watermarks");
  W.Open('[');
  for (const TWmRec& m : R.WaterMarks) {
    W.Element();
    WriteWatermark(W, m);
  }
  W.Close(']');
  W.Field("state", std::string(JobStateName(R.State)));
  W.Field("stateReason", R.StateReason);
  W.Field("outputFile", R.OutputFile);
  W.Close('}');
}

// ---- Reading ----

struct TValue {
  // Numbers keep their source text and are converted only when TReader::Int reads them, so a
  // malformed number in a member that is never read causes no error.
  enum TKind { vNull, vBool, vNumber, vString, vArray, vObject } Kind = vNull;
  bool Bool = false;
  std::string Text;  // a string's value, a number's digits
  std::vector<TValue> Items;
  // A std::map, so a member name given twice keeps the last value, because Value() assigns over
  // the earlier one.
  std::map<std::string, TValue> Members;

  const TValue* Member(const char* AName) const {
    const auto it = Members.find(AName);
    return it == Members.end() ? nullptr : &it->second;
  }
};

[[noreturn]] void Fail(const std::string& AWhat) {
  throw std::runtime_error(AWhat);
}

class TParser {
 public:
  explicit TParser(const std::string& AText) : FText(AText) {}

  // The whole text must be one value; only whitespace may follow it.
  TValue Document() {
    TValue v = Value(0);
    Space();
    if (FPos != FText.size()) Fail(Where("text after the end"));
    return v;
  }

 private:
  // Messages name the byte offset reached, e.g. "':' expected at byte 57".
  std::string Where(const std::string& AWhat) const {
    return AWhat + " at byte " + std::to_string(FPos);
  }
  // strchr also matches the terminating NUL, so the extra test keeps a zero byte in the text from
  // counting as space.
  void Space() {
    while (FPos < FText.size() && std::strchr(" \t\r\n", FText[FPos]) && FText[FPos]) ++FPos;
  }
  bool Take(char C) {
    Space();
    if (FPos < FText.size() && FText[FPos] == C) {
      ++FPos;
      return true;
    }
    return false;
  }
  void Expect(char C) {
    if (!Take(C)) Fail(Where(std::string("'") + C + "' expected"));
  }
  // compare clamps the count at the end of the text, so a short tail such as "tr" compares unequal
  // instead of reading past the end.
  bool Word(const char* AWord) {
    const std::size_t n = std::strlen(AWord);
    if (FText.compare(FPos, n, AWord) != 0) return false;
    FPos += n;
    return true;
  }

  // Recursive descent. The depth bound of 32 stops deeply nested input from recursing without
  // limit; a job list itself nests only a few levels.
  TValue Value(int ADepth) {
    if (ADepth > 32) Fail(Where("nesting too deep"));
    Space();
    if (FPos >= FText.size()) Fail(Where("unexpected end"));
    TValue v;
    const char c = FText[FPos];
    if (c == '{') {
      ++FPos;
      v.Kind = TValue::vObject;
      if (Take('}')) return v;
      do {
        Space();
        if (FPos >= FText.size() || FText[FPos] != '"') Fail(Where("member name expected"));
        std::string name = String();
        Expect(':');
        v.Members[name] = Value(ADepth + 1);
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++FPos;
      v.Kind = TValue::vArray;
      if (Take(']')) return v;
      do v.Items.push_back(Value(ADepth + 1));
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.Kind = TValue::vString;
      v.Text = String();
    } else if (Word("true") || Word("false")) {
      v.Kind = TValue::vBool;
      v.Bool = FText[FPos - 2] == 'u';  // "true", not "false"
    } else if (Word("null")) {
      v.Kind = TValue::vNull;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t start = FPos;
      ++FPos;
      while (FPos < FText.size() && std::strchr("0123456789.eE+-", FText[FPos]) && FText[FPos])
        ++FPos;
      v.Kind = TValue::vNumber;
      v.Text = FText.substr(start, FPos - start);
    } else {
      Fail(Where("value expected"));
    }
    return v;
  }

  // Encodes a code point in one to four bytes; e.g. 0xE9 gives C3 A9.
  static void AppendUtf8(std::string& AOut, unsigned ACode) {
    if (ACode < 0x80) {
      AOut += char(ACode);
    } else if (ACode < 0x800) {
      AOut += char(0xC0 | (ACode >> 6));
      AOut += char(0x80 | (ACode & 0x3F));
    } else if (ACode < 0x10000) {
      AOut += char(0xE0 | (ACode >> 12));
      AOut += char(0x80 | ((ACode >> 6) & 0x3F));
      AOut += char(0x80 | (ACode & 0x3F));
    } else {
      AOut += char(0xF0 | (ACode >> 18));
      AOut += char(0x80 | ((ACode >> 12) & 0x3F));
      AOut += char(0x80 | ((ACode >> 6) & 0x3F));
      AOut += char(0x80 | (ACode & 0x3F));
    }
  }
  // Exactly four hex digits are required: from_chars stopping early, as on "12g4", fails the
  // parse.
  unsigned Hex4() {
    if (FPos + 4 > FText.size()) Fail(Where("short \\u escape"));
    unsigned code = 0;
    const auto r = std::from_chars(FText.data() + FPos, FText.data() + FPos + 4, code, 16);
    if (r.ec != std::errc() || r.ptr != FText.data() + FPos + 4) Fail(Where("bad \\u escape"));
    FPos += 4;
    return code;
  }
  // Called with FPos on the opening quote; it returns with FPos after the closing quote and with
  // the escapes decoded.
  std::string String() {
    ++FPos;  // the opening quote
    std::string out;
    while (true) {
      if (FPos >= FText.size()) Fail(Where("unterminated string"));
      const char c = FText[FPos++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) Fail(Where("control character in a string"));
      if (c != '\\') {
        out += c;
        continue;
      }
      if (FPos >= FText.size()) Fail(Where("unterminated string"));
      switch (const char e = FText[FPos++]) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = Hex4();
          if (code >= 0xD800 && code < 0xDC00 && Word("\\u")) {
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail(Where("bad surrogate pair"));
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          Fail(Where("bad escape"));
      }
    }
  }

  const std::string& FText;
  std::size_t FPos = 0;
};

// Members read with a type check; a missing member leaves the default (files of the same
// version may lack fields added later to it).
class TReader {
 public:
  TReader(const TValue& AObject, std::string APlace) : FObject(AObject), FPlace(std::move(APlace)) {
    if (AObject.Kind != TValue::vObject) Fail(FPlace + " is not an object");
  }
  // A member that is present but of another kind is an error, not a default, e.g. "job.trimStart
  // has the wrong type"; a missing member returns null.
  const TValue* Get(const char* AName, TValue::TKind AKind) const {
    const TValue* v = FObject.Member(AName);
    if (v && v->Kind != AKind) Fail(FPlace + "." + AName + " has the wrong type");
    return v;
  }
  template <class T>
  void Int(const char* AName, T& AOut) const {
    const TValue* v = Get(AName, TValue::vNumber);
    if (!v) return;
    long long value = 0;
    const auto r = std::from_chars(v->Text.data(), v->Text.data() + v->Text.size(), value);
    bool inRange = true;
    if constexpr (std::is_signed_v<T>)
      inRange = value >= static_cast<long long>(std::numeric_limits<T>::min()) &&
                value <= static_cast<long long>(std::numeric_limits<T>::max());
    else
      inRange = value >= 0 && static_cast<unsigned long long>(value) <=
                                  static_cast<unsigned long long>(std::numeric_limits<T>::max());
    if (r.ec != std::errc() || r.ptr != v->Text.data() + v->Text.size() || !inRange)
      Fail(FPlace + "." + AName + " is not a whole number in range");
    AOut = static_cast<T>(value);
  }
  void Str(const char* AName, std::string& AOut) const {
    if (const TValue* v = Get(AName, TValue::vString)) AOut = v->Text;
  }
  void Bool(const char* AName, bool& AOut) const {
    if (const TValue* v = Get(AName, TValue::vBool)) AOut = v->Bool;
  }
  // A missing sub-object reads from a static empty object, so all its fields keep their defaults;
  // the place grows for messages, e.g. "job.crop".
  TReader Object(const char* AName) const {
    static const TValue kEmpty{TValue::vObject};
    const TValue* v = Get(AName, TValue::vObject);
    return TReader(v ? *v : kEmpty, FPlace + "." + AName);
  }
 private:
  const TValue& FObject;
  std::string FPlace;
};

// A missing kind counts as "text"; any other unknown string fails the whole list.
TWmRec ReadWatermark(const TReader& R) {
  TWmRec m;
  std::string kind = "text";
  R.Str("kind", kind);
  if (kind != "text" && kind != "image") Fail("unknown watermark kind \"" + kind + "\"");
  m.Kind = kind == "image" ? TWmRec::wkImage : TWmRec::wkText;
  R.Str("text", m.Text);
  const TReader f = R.Object("font");
  f.Str("name", m.Font.Name);
  f.Int("size", m.Font.Size);
  f.Bool("bold", m.Font.Bold);
  f.Bool("italic", m.Font.Italic);
  f.Bool("underline", m.Font.Underline);
  f.Bool("strikeOut", m.Font.StrikeOut);
  f.Int("color", m.Font.Color);
  R.Int("left", m.Left);
  R.Int("top", m.Top);
  R.Int("width", m.Width);
  R.Int("height", m.Height);
  R.Int("opacity", m.Opacity);
  R.Int("backColor", m.BackColor);
  R.Bool("backColorOn", m.BackColorOn);
  R.Str("imageFile", m.ImageFile);
  R.Int("imageLeft", m.ImageLeft);
  R.Int("imageTop", m.ImageTop);
  R.Int("imageWidth", m.ImageWidth);
  R.Int("imageHeight", m.ImageHeight);
  R.Int("imageOpacity", m.ImageOpacity);
  R.Int("startTime", m.StartTime);
  R.Int("endTime", m.EndTime);
  return m;
}

// The source is the one required member; every other missing member keeps its default.
TSavedJob ReadJob(const TReader& R) {
  TSavedJob job;
  TlvFilesRecord& r = job.Record;
  R.Bool("checked", job.Checked);
  if (!R.Get("source", TValue::vString)) Fail("a job without a source");
  R.Str("source", r.SourceFile);
  R.Int("selectionIndex", r.SelectionIndex);
  R.Int("durationSec", r.DurationSec);
  R.Str("destFile", r.DestFile);
  R.Int("trimStart", r.TrimStart);
  R.Int("trimDuration", r.TrimDuration);
  R.Str("zoom", r.ZoomMode);
  const TReader crop = R.Object("crop");
  crop.Int("top", r.CropTop);
  crop.Int("left", r.CropLeft);
  crop.Int("bottom", r.CropBottom);
  crop.Int("right", r.CropRight);
  const TReader view = R.Object("cropView");
  view.Int("up", r.CropUpView);
  view.Int("left", r.CropLeftView);
  view.Int("down", r.CropDownView);
  view.Int("right", r.CropRightView);
  const TReader adj = R.Object("adjustments");
  adj.Int("brightness", r.Brightness);
  adj.Int("contrast", r.Contrast);
  adj.Int("saturation", r.Saturation);
  adj.Int("exposure", r.Exposure);
  R.Bool("processText", r.ProcessText);
  R.Bool("processImage", r.ProcessImage);
  if (const TValue* marks = R.Get("watermarks", TValue::vArray))
    for (const TValue& m : marks->Items) r.WaterMarks.push_back(ReadWatermark(TReader(m, "watermark")));
  // A job without a "state" member is read as waiting.
  std::string state = "waiting";
  R.Str("state", state);
  bool known = false;
  for (const auto& [value, name] : kStateNames)
    if (state == name) {
      r.State = value;
      known = true;
    }
  if (!known) Fail("unknown job state \"" + state + "\"");
  R.Str("stateReason", r.StateReason);
  R.Str("outputFile", r.OutputFile);
  return job;
}

std::string ErrnoText(const std::string& AWhat, int AError) {
  return AWhat + ": " + std::strerror(AError);
}

// A name beside APath that nothing has: APath + ASuffix, else with "-2", "-3", ...
std::string FreeName(const std::string& APath, const std::string& ASuffix) {
  // symlink_status is used, so a dangling link counts as taken. Names are tried in turn, e.g.
  // joblist.json.newer, then joblist.json.newer-2, -3, until one is free.
  std::error_code ec;
  for (int n = 1;; ++n) {
    const std::string name = APath + ASuffix + (n == 1 ? "" : "-" + std::to_string(n));
    if (!fs::exists(fs::symlink_status(name, ec))) return name;
  }
}

}  // namespace

// Values missing from kStateNames fall back to "waiting".
const char* JobStateName(TJobState AState) {
  for (const auto& [value, name] : kStateNames)
    if (value == AState) return name;
  return "waiting";
}

std::string JobListText(const std::vector<TSavedJob>& AJobs) {
  TWriter w;
  w.Open('{');
  w.Field("format", std::string(kFormatName));
  // Version 1 holds every list without a warned job: a program of before reads it as it did.
  bool warned = false;
  // For example, jobs in the states waiting, warning and done give version kJobListVersion (2),
  // while waiting and done give 1.
  for (const TSavedJob& job : AJobs) warned = warned || job.Record.State == TJobState::Warning;
  w.Field("version", warned ? kJobListVersion : 1);
  w.Key("jobs");
  w.Open('[');
  for (const TSavedJob& job : AJobs) {
    w.Element();
    WriteJob(w, job);
  }
  w.Close(']');
  w.Close('}');
  return w.Text() + "\n";
}

bool ParseJobList(const std::string& AText, std::vector<TSavedJob>& AJobs, std::string& AError,
                  bool* ANewer) {
  // Cleared first so that the caller sees true only when this text was too new.
  if (ANewer) *ANewer = false;
  try {
    const TValue doc = TParser(AText).Document();
    const TReader top(doc, "the file");
    std::string format;
    top.Str("format", format);
    // A missing format leaves the string empty, which fails this check; a missing version likewise
    // leaves 0 and fails the next one.
    if (format != kFormatName) Fail("not a job list");
    int version = 0;
    top.Int("version", version);
    if (version < 1) Fail("no version");
    if (version > kJobListVersion) {
      if (ANewer) *ANewer = true;
      Fail("made by a newer version (format " + std::to_string(version) + ")");
    }
    const TValue* jobs = top.Get("jobs", TValue::vArray);
    if (!jobs) Fail("no jobs");
    // Jobs are collected locally and moved into AJobs only after all of them parse, so a failure
    // leaves AJobs untouched.
    std::vector<TSavedJob> out;
    for (const TValue& j : jobs->Items) out.push_back(ReadJob(TReader(j, "job")));
    AJobs = std::move(out);
    return true;
  } catch (const std::exception& e) {
    AError = e.what();
    return false;
  }
}

// A nonzero result from ReplaceFile is treated as an errno value for the message.
std::string SaveJobList(const std::string& APath, const std::vector<TSavedJob>& AJobs) {
  const std::string text = JobListText(AJobs);
  const int error = ReplaceFile(APath, text);
  if (error) return ErrnoText("Cannot write " + APath, error);
  return "";
}

TJobListLoad LoadJobList(const std::string& APath) {
  TJobListLoad result;
  std::error_code ec;
  // exists() is false both for a missing path and when the status call fails and sets ec; either
  // way the result is an empty list with no Problem.
  if (!fs::exists(fs::symlink_status(APath, ec))) return result;
  std::string text, error;
  bool newer = false;
  std::ifstream in(APath, std::ios::binary);
  if (!in) {
    error = ErrnoText("cannot open it", errno);
  } else {
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    // On failure, newer tells whether the file was too new, and that picks the suffix used below.
    if (ParseJobList(text, result.Jobs, error, &newer)) return result;
  }
  result.Jobs.clear();
  const std::string aside = FreeName(APath, newer ? ".newer" : ".unreadable");
  const std::string name = fs::path(APath).filename().string();
  // The file is moved aside rather than deleted, so its contents survive a later save to APath. If
  // rename fails, errno gives the reason in Problem and the file stays where it was.
  if (::rename(APath.c_str(), aside.c_str()) == 0) {
    result.SetAside = aside;
    result.Problem = "The job list " + name + " could not be read (" + error + "); it was kept as " +
                     fs::path(aside).filename().string() + " and the list starts empty.";
  } else {
    result.Problem = "The job list " + name + " could not be read (" + error +
                     ") nor be set aside: " + std::strerror(errno) + "; the list starts empty.";
  }
  return result;
}

}  // namespace tovi
