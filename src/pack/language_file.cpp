#include "pack/language_file.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "io/escaped_text.h"
#include "io/printf_format.h"
#include "io/utf8.h"
#include "pack/problems.h"
#include "resources/languages.h"

namespace kelbo {

namespace {

using Bytes = std::span<const uint8_t>;

constexpr const char* kLineBreakInString =
    "a line ends without \\0: every string ends in \\0, and a line break inside a string is "
    "written \\n";
constexpr const char* kCarriageReturnInString =
    "a carriage return inside a string: write it as \\r";

// The problems, or the warnings, of one file: at most kMaxLanguageProblems of them and a line
// saying how many more there were. `kind` names them, in the plural, in that line.
class Findings {
 public:
  explicit Findings(const char* kind) : kind_(kind) {}

  void add(size_t line, std::string_view message, size_t column = 0) {
    if (list_.size() < kMaxLanguageProblems) {
      list_.push_back({line, std::string(message), column});
    } else {
      ++more_;
    }
  }

  std::vector<LanguageProblem> take() {
    if (more_ > 0) {
      std::string noun = kind_;
      if (more_ == 1) {
        noun.pop_back();
      }
      list_.push_back({0, std::to_string(more_) + " more " + noun +
                              (more_ == 1 ? " follows" : " follow") + ": only the first " +
                              std::to_string(kMaxLanguageProblems) + " are listed"});
    }
    return std::move(list_);
  }

 private:
  const char* kind_;
  std::vector<LanguageProblem> list_;
  size_t more_ = 0;  // problems past the limit
};

bool startsWith(Bytes bytes, std::initializer_list<uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// UTF-16 or UTF-32, by the file's byte order mark or by the places of its zero bytes (kelbo
// writes none: a zero byte of the segment is written \0); nothing for any other file. A byte
// order mark that the original segment begins with too is taken as the segment's bytes.
const char* wideEncoding(Bytes file, Bytes original) {
  const auto marked = [&](std::initializer_list<uint8_t> mark) {
    return startsWith(file, mark) && !startsWith(original, mark);
  };
  if (marked({0xFF, 0xFE, 0x00, 0x00})) {
    return "UTF-32 (little-endian, by its byte order mark)";
  }
  if (marked({0x00, 0x00, 0xFE, 0xFF})) {
    return "UTF-32 (big-endian, by its byte order mark)";
  }
  if (marked({0xFF, 0xFE})) {
    return "UTF-16 (little-endian, by its byte order mark)";
  }
  if (marked({0xFE, 0xFF})) {
    return "UTF-16 (big-endian, by its byte order mark)";
  }
  const size_t quads = std::min<size_t>(file.size(), 4096) / 4;
  if (quads == 0) {
    return nullptr;
  }
  size_t zeros[4] = {};
  for (size_t at = 0; at < quads * 4; ++at) {
    zeros[at % 4] += file[at] == 0 ? 1 : 0;
  }
  // In UTF-32 the two high bytes of almost every character are zero; in UTF-16 the high byte
  // of every ASCII character (the escapes, the line ends), and of no other byte.
  const auto most = [&](size_t count) { return count * 10 >= quads * 9; };
  const auto some = [&](size_t count) { return count * 16 >= quads; };
  if (most(zeros[2]) && most(zeros[3]) && zeros[0] == 0) {
    return "UTF-32 (little-endian, by its zero bytes)";
  }
  if (most(zeros[0]) && most(zeros[1]) && zeros[3] == 0) {
    return "UTF-32 (big-endian, by its zero bytes)";
  }
  const size_t even = zeros[0] + zeros[2];
  const size_t odd = zeros[1] + zeros[3];
  if (some(odd) && even * 8 <= odd) {
    return "UTF-16 (little-endian, by its zero bytes)";
  }
  if (some(even) && odd * 8 <= even) {
    return "UTF-16 (big-endian, by its zero bytes)";
  }
  return nullptr;
}

// The original segment's strings, one after another, as the language's strings are split.
class OriginalStrings {
 public:
  explicit OriginalStrings(Bytes segment)
      : segment_(segment), split_(splitLanguageSegment(segment)) {}

  // Number of strings.
  size_t count() const { return split_.strings.size(); }
  // Bytes that the strings take, zero bytes included.
  size_t size() const { return split_.used; }

  // The next string, with its zero byte when it has one. Only while fewer than count() were
  // taken.
  Bytes peek() const {
    const Bytes string = split_.strings[taken_];
    const auto at = static_cast<size_t>(string.data() - segment_.data());
    return segment_.subspan(at, std::min(string.size() + 1, split_.used - at));
  }
  Bytes next() {
    const Bytes string = peek();
    ++taken_;
    return string;
  }

 private:
  Bytes segment_;
  LanguageStrings split_;
  size_t taken_ = 0;
};

// One line of the file: the text [start, contentEnd), its \0 when `terminated`, then its line
// end, if any; the next line begins at `next`.
struct Line {
  size_t start = 0;
  size_t contentEnd = 0;
  size_t next = 0;
  bool terminated = false;
  bool endsWithLf = false;
};

bool isZeroMark(Bytes file, size_t lineStart, size_t end) {
  return end >= lineStart + 2 && file[end - 2] == '\\' && file[end - 1] == '0';
}

// The line that begins at `start` (< file.size()). LFs that end no string stay inside it.
Line cutLine(Bytes file, size_t start) {
  Line line;
  line.start = start;
  for (size_t from = start;;) {
    const void* found = std::memchr(file.data() + from, '\n', file.size() - from);
    if (!found) {
      line.terminated = isZeroMark(file, start, file.size());
      line.contentEnd = line.terminated ? file.size() - 2 : file.size();
      line.next = file.size();
      return line;
    }
    const size_t lf = static_cast<size_t>(static_cast<const uint8_t*>(found) - file.data());
    size_t end = lf;  // where the line end begins
    if (end > from && file[end - 1] == '\r') {
      --end;
    }
    const bool cut = isZeroMark(file, start, end);
    if (cut || lf + 1 == file.size()) {
      line.terminated = cut;
      line.contentEnd = cut ? end - 2 : end;
      line.next = lf + 1;
      line.endsWithLf = true;
      return line;
    }
    from = lf + 1;
  }
}

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// A string longer than the original's of its number: the number, the line of the file it comes
// from and how much longer it is.
struct Grown {
  size_t number = 0;
  size_t line = 0;
  uint64_t by = 0;
};

// The new segment as it is decoded, string by string, each compared with the original's string
// of the same number. Bytes beyond the segment's end are only counted.
class NewSegment {
 public:
  NewSegment(size_t capacity, OriginalStrings& original)
      : bytes_(capacity, 0), original_(original) {
    if (original_.count() == 0) {
      originalEnd_ = 0;
    }
  }

  void put(uint8_t byte) {
    if (size_ < bytes_.size()) {
      bytes_[size_] = byte;
    }
    ++size_;
    if (byte == 0) {
      endString();
    }
  }

  // The original's string of the next number, written as it was.
  void putOriginal(Bytes string) {
    if (size_ < bytes_.size()) {
      std::memcpy(bytes_.data() + size_, string.data(),
                  std::min(string.size(), bytes_.size() - size_));
    }
    size_ += string.size();
    if (string.back() == 0) {
      endString();
    }
  }

  // The file line that the next strings come from.
  void setLine(size_t line) { line_ = line; }

  // Number of the string that the next byte belongs to.
  size_t nextNumber() const { return strings_ + 1; }
  // Whether the next string has bytes already.
  bool inString() const { return size_ > start_; }

  // Ends the last string of the file, which has no zero byte.
  void endUnterminated() {
    if (inString()) {
      ++strings_;
      noteString(false);
    }
  }

  // Bytes that the strings take: everything up to the last non-empty string and up to the
  // original's number of strings; the empty strings after both are room.
  uint64_t length() const {
    return originalEnd_ ? std::max(lastNonEmptyEnd_, *originalEnd_) : size_;
  }
  bool fits() const { return length() <= bytes_.size(); }

  size_t strings() const { return strings_; }
  size_t lastNonEmpty() const { return lastNonEmpty_; }
  size_t changed() const { return changed_; }
  // Every string longer than the original's of its number.
  const std::vector<Grown>& grown() const { return grown_; }

  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  void endString() {
    ++strings_;
    noteString(true);
  }

  // Notes the string [start_, size_) that just ended as number strings_.
  void noteString(bool zeroEnded) {
    const uint64_t length = size_ - start_;
    if (length > (zeroEnded ? 1u : 0u)) {
      lastNonEmpty_ = strings_;
      lastNonEmptyEnd_ = size_;
    }
    if (strings_ <= original_.count()) {
      const Bytes was = original_.next();
      const bool same = size_ <= bytes_.size() && length == was.size() &&
                        std::equal(was.begin(), was.end(), bytes_.begin() + start_);
      if (!same) {
        ++changed_;
      }
      if (length > was.size()) {
        grown_.push_back({strings_, line_, length - was.size()});
      }
      if (strings_ == original_.count()) {
        originalEnd_ = size_;
      }
    }
    start_ = size_;
  }

  std::vector<uint8_t> bytes_;
  OriginalStrings& original_;
  uint64_t size_ = 0;
  uint64_t start_ = 0;  // where the current string began
  size_t strings_ = 0;  // strings ended so far
  size_t lastNonEmpty_ = 0;
  uint64_t lastNonEmptyEnd_ = 0;
  std::optional<uint64_t> originalEnd_;  // where the original's number of strings ended
  size_t changed_ = 0;
  size_t line_ = 0;
  std::vector<Grown> grown_;
};

// What a backslash that starts no escape stands for, said in a warning: the sequence as
// written from `at` (a backslash before `next`).
std::string unknownEscape(Bytes file, size_t at, size_t end) {
  const uint8_t next = file[at + 1];
  if (next == '0') {
    return "\\0 before the line's end is packed as the two characters \\ and 0: only the \\0 "
           "at a line's end ends a string";
  }
  if (next == 'x') {
    std::string written(file.begin() + static_cast<std::ptrdiff_t>(at),
                        file.begin() + static_cast<std::ptrdiff_t>(std::min(at + 4, end)));
    return written + " is no escape (\\x takes two hex digits): packed as the characters " +
           "themselves";
  }
  const std::string shown = next >= 0x21 && next < 0x7F
                                ? "\\" + std::string(1, static_cast<char>(next))
                                : "a backslash before the byte " + hex8(next).substr(6);
  return shown +
         " is no escape: packed as the characters themselves (the escapes are \\t, \\n, \\r, "
         "\\xHH, and \\0 at a line's end)";
}

// Decodes the text [from, to) of `file` into `out`. Reports a CR or LF in it, once per line of
// the file; `fileLine` is the line of the text's first byte and `lineStart` that line's offset,
// both advanced past every LF. Warns of every backslash that starts no escape.
void decodeText(Bytes file, size_t from, size_t to, NewSegment& out, size_t& fileLine,
                size_t& lineStart, Findings& problems, Findings& warnings) {
  size_t reported = 0;
  for (size_t at = from; at < to;) {
    const uint8_t c = file[at];
    if (c == '\\' && at + 1 < to) {
      const uint8_t escaped = file[at + 1];
      if (escaped == 't' || escaped == 'n' || escaped == 'r') {
        out.put(escaped == 't' ? 0x09 : escaped == 'n' ? 0x0A : 0x0D);
        at += 2;
        continue;
      }
      if (escaped == 'x' && at + 3 < to) {
        const int high = hexValue(file[at + 2]);
        const int low = hexValue(file[at + 3]);
        if (high >= 0 && low >= 0) {
          out.put(static_cast<uint8_t>(high * 16 + low));
          at += 4;
          continue;
        }
      }
      if (escaped == '\\') {
        out.put(c);  // the next backslash starts its own sequence
        ++at;
        continue;
      }
      if (escaped != '\r' && escaped != '\n') {
        warnings.add(fileLine, unknownEscape(file, at, to), at - lineStart + 1);
      }
    } else if (c == 0) {
      // Not put: it would end the string and move every later string by one (\x00 is the
      // way to write a string's end inside a line).
      problems.add(fileLine, kZeroByteInString, at - lineStart + 1);
      ++at;
      continue;
    } else if (c == '\r' || c == '\n') {
      if (reported != fileLine) {
        const bool lineBreak = c == '\n' || (at + 1 < to && file[at + 1] == '\n');
        problems.add(fileLine, lineBreak ? kLineBreakInString : kCarriageReturnInString);
        reported = fileLine;
      }
      if (c == '\n') {
        ++fileLine;
        lineStart = at + 1;
      }
    }
    out.put(c);
    ++at;
  }
}

// Judges the printf directives of a changed string's `text` against those of `source`, the
// string whose values the firmware passes (`sourceName` names it in the message): fewer of the
// same is a warning; more, or another type or order, is a problem, or a warning where the rules
// allow a format change. `column` is the column of the text's first byte, 0 for none.
void checkDirectives(Bytes text, Bytes source, const char* sourceName, size_t fileLine,
                     size_t column, const LanguageRules& rules, Findings& problems,
                     Findings& warnings) {
  const std::vector<PrintfDirective> now = printfDirectives(text);
  const std::vector<PrintfDirective> before = printfDirectives(source);
  const PrintfComparison comparison = comparePrintf(before, now);
  if (comparison.match == PrintfMatch::kSame) {
    return;
  }
  std::string message = "the printf directives are " + printfListed(text, now) + ", " + sourceName +
                        " " + printfListed(source, before) +
                        ": the firmware passes the values of " + sourceName + ", in their order";
  const size_t at = comparison.firstDifferent < now.size() && column > 0
                        ? column + now[comparison.firstDifferent].offset
                        : 0;
  if (comparison.match == PrintfMatch::kFewer || rules.allowFormatChange) {
    warnings.add(fileLine, message, at);
    return;
  }
  message +=
      ", so the device would read values it is not given, or take one for another "
      "(--allow-format-change packs it all the same)";
  problems.add(fileLine, message, at);
}

// The problem of strings that pass the segment's end: by how much, and the strings that grew most
// (`overflowLine` where none grew).
void addOverflow(const NewSegment& out, size_t capacity, int32_t count, size_t overflowLine,
                 Findings& problems) {
  const uint64_t excess = out.length() - capacity;
  std::string message = "longer than the language by " + plural(excess, "byte", "bytes") + ": ";
  size_t line = overflowLine;
  if (count > 0) {
    message += "the strings need " + plural(out.length(), "byte", "bytes") +
               ", the language holds " + std::to_string(capacity);
    std::vector<Grown> grown = out.grown();
    std::stable_sort(grown.begin(), grown.end(),
                     [](const Grown& a, const Grown& b) { return a.by > b.by; });
    if (grown.empty()) {
      message += " (this line passes its end)";
    } else {
      line = grown.front().line;
      message += "; the strings that grew most:";
      for (size_t i = 0; i < std::min<size_t>(grown.size(), 3); ++i) {
        message += (i == 0 ? " " : ", ") + std::to_string(grown[i].number) + " (+" +
                   plural(grown[i].by, "byte", "bytes") + ")";
      }
    }
  } else {
    message += "the language holds no bytes (its logged count is " + std::to_string(count) + ")";
  }
  problems.add(line, message);
}

LanguageSegment unchanged(Bytes original, const OriginalStrings& strings) {
  LanguageSegment segment;
  segment.bytes.assign(original.begin(), original.end());
  segment.room = original.size() - strings.size();
  segment.used = strings.size();
  return segment;
}

// True when the language's strings are valid UTF-8 and hold letters beyond ASCII: a changed
// line must then be UTF-8 too.
bool isUtf8Language(Bytes originalText) {
  return firstInvalidUtf8(originalText) == originalText.size() &&
         std::any_of(originalText.begin(), originalText.end(),
                     [](uint8_t byte) { return byte >= 0x80; });
}

// The problem where the original segment does not hold the `count` bytes that the log gives
// it (the caller passed a segment of the wrong length); nothing where it does.
std::optional<LanguageDecoding> lengthMismatch(Bytes original, int32_t count) {
  const size_t capacity = count > 0 ? static_cast<size_t>(count) : 0;
  if (original.size() == capacity) {
    return std::nullopt;
  }
  LanguageDecoding result;
  result.problems.push_back({0, "the original segment holds " +
                                    plural(original.size(), "byte", "bytes") + ", the log gives " +
                                    std::to_string(count)});
  return result;
}

// The new segment into `result`, when it has no problem.
void takeSegment(NewSegment& out, size_t capacity, LanguageDecoding& result) {
  if (result.problems.empty()) {
    result.segment.used = static_cast<size_t>(out.length());
    result.segment.room = capacity - result.segment.used;
    result.segment.stringsChanged = out.changed();
    result.segment.bytes = out.take();
  }
}

// "the file is UTF-16 ...": a file in a wide encoding, which kelbo never writes.
std::string wideEncodingMessage(const char* encoding, bool utf8) {
  return std::string("the file is ") + encoding +
         "; a language file holds the language's own bytes" +
         (utf8 ? ", UTF-8 like the original: save it as UTF-8"
               : ", as kelbo wrote them: save it in the original's encoding");
}

// Drops a UTF-8 byte order mark from the start of `file` where the original segment begins with
// none, with a warning. True when one was dropped.
bool dropByteOrderMark(Bytes& file, Bytes original, Findings& warnings) {
  if (!startsWith(file, {0xEF, 0xBB, 0xBF}) || startsWith(original, {0xEF, 0xBB, 0xBF})) {
    return false;
  }
  warnings.add(1,
               "the UTF-8 byte order mark at the start is dropped: the language's bytes begin "
               "with none",
               1);
  file = file.subspan(3);
  return true;
}

// The problem of a file whose number of strings is not the original's (none for a count of 0
// or less, whose file is judged by its length alone).
void checkStringCount(const NewSegment& out, size_t originalCount, int32_t count, size_t extraLine,
                      Findings& problems) {
  if (count <= 0 || (out.strings() >= originalCount && out.lastNonEmpty() <= originalCount)) {
    return;
  }
  const bool fewer = out.strings() < originalCount;
  const size_t found = fewer ? out.strings() : out.lastNonEmpty();
  problems.add(fewer ? 0 : extraLine,
               "the file holds " + plural(found, "string", "strings") + ", the original " +
                   std::to_string(originalCount) +
                   ": each line is one string, so a line added or removed shifts every later "
                   "string");
}

// The lines of a language file read one after another into the new segment: each line that is
// the form of the original's string of its number stands for that string's bytes, every other
// line is decoded.
class FileLines {
 public:
  FileLines(Bytes file, OriginalStrings& strings, const LanguageRules& rules, bool utf8,
            NewSegment& out, Findings& problems, Findings& warnings)
      : file_(file),
        strings_(strings),
        rules_(rules),
        utf8_(utf8),
        out_(out),
        problems_(problems),
        warnings_(warnings) {}

  // Reads every line, then ends the last string.
  void readAll() {
    for (size_t at = 0; at < file_.size();) {
      const Line line = cutLine(file_, at);
      at = line.next;
      if (!line.terminated && line.contentEnd == line.start) {
        break;  // one line end at the very end of the file
      }
      read(line);
    }
    out_.endUnterminated();
    noteExcess(lastLine_);
  }

  // The file line of the first string with text past the original's number of strings, and the
  // one at which the strings pass the segment's end; 0 where none does.
  size_t extraLine() const { return extraLine_; }
  size_t overflowLine() const { return overflowLine_; }

 private:
  void read(const Line& line) {
    const Bytes text = file_.subspan(line.start, line.contentEnd - line.start);
    const size_t lineNumber = fileLine_;
    lastLine_ = lineNumber;
    out_.setLine(lineNumber);
    const size_t number = out_.nextNumber();
    if (number > strings_.count() || !putOriginal(line, text, number)) {
      decode(line, text);
    }
    noteExcess(lineNumber);
    if (line.endsWithLf) {
      ++fileLine_;
      lineStart_ = line.next;
    }
  }

  // The line of the string `number`, one of the original's, against the form of the
  // original's string: where it is that form, or where the original string holds a backslash
  // (a problem: such a line cannot be decoded), the original's bytes stand. False when the line
  // is to be decoded; its printf directives are checked against the original's.
  bool putOriginal(const Line& line, Bytes text, size_t number) {
    // Only the original's last string can lack a zero byte, and its text may end in \0.
    const Bytes was = strings_.peek();
    const bool zeroEnded = was.back() == 0;
    const Bytes wasText = zeroEnded ? was.first(was.size() - 1) : was;
    const bool same = zeroEnded
                          ? line.terminated && isRenderingOf(text, wasText)
                          : isRenderingOf(file_.subspan(line.start, line.contentEnd - line.start +
                                                                        (line.terminated ? 2 : 0)),
                                          was);
    if (same) {
      out_.putOriginal(was);
      return true;
    }
    if (std::find(wasText.begin(), wasText.end(), uint8_t{'\\'}) != wasText.end()) {
      // The string's own backslashes read like escapes: an edit of its line cannot tell
      // which is which, and is not decoded at all.
      problems_.add(fileLine_,
                    "string " + std::to_string(number) +
                        " holds a backslash, which this text form cannot tell "
                        "from an escape: edit the string in " +
                        (rules_.poName.empty() ? "the language's PO file" : rules_.poName) +
                        " (kelbo --po writes it), where a backslash is \\\\");
      out_.putOriginal(was);
      return true;
    }
    checkDirectives(text, wasText, "the original's", fileLine_, 1, rules_, problems_, warnings_);
    return false;
  }

  // The line's text decoded into the new segment, with its zero byte.
  void decode(const Line& line, Bytes text) {
    if (utf8_) {
      const size_t invalid = firstInvalidUtf8(text);
      if (invalid < text.size()) {
        problems_.add(fileLine_,
                      "the line is not UTF-8 like the rest of the language (the byte " +
                          hex8(text[invalid]).substr(6) +
                          " here begins no UTF-8 character): save the file as UTF-8",
                      invalid + 1);
      }
    }
    decodeText(file_, line.start, line.contentEnd, out_, fileLine_, lineStart_, problems_,
               warnings_);
    if (line.terminated) {
      out_.put(0);
    } else if (out_.inString() && out_.nextNumber() <= strings_.count() &&
               strings_.peek().back() == 0) {
      out_.put(0);  // the original's string ended with a zero byte: so does the new one
    }
  }

  void noteExcess(size_t line) {
    if (out_.lastNonEmpty() > strings_.count() && extraLine_ == 0) {
      extraLine_ = line;
    }
    if (!out_.fits() && overflowLine_ == 0) {
      overflowLine_ = line;
    }
  }

  Bytes file_;
  OriginalStrings& strings_;
  const LanguageRules& rules_;
  bool utf8_;
  NewSegment& out_;
  Findings& problems_;
  Findings& warnings_;
  size_t fileLine_ = 1;
  size_t lineStart_ = 0;  // offset of the file line `fileLine_`
  size_t lastLine_ = 1;   // file line of the last line read
  size_t extraLine_ = 0;
  size_t overflowLine_ = 0;
};

}  // namespace

LanguageDecoding decodeLanguageFile(Bytes original, int32_t count, Bytes file,
                                    const LanguageRules& rules) {
  if (std::optional<LanguageDecoding> mismatch = lengthMismatch(original, count)) {
    return std::move(*mismatch);
  }
  OriginalStrings strings(original);
  LanguageDecoding result;
  if (isRenderingOf(file, original)) {
    result.segment = unchanged(original, strings);
    return result;
  }
  Findings problems("problems");
  Findings warnings("warnings");
  const bool utf8 = isUtf8Language(original.first(strings.size()));
  if (const char* encoding = wideEncoding(file, original)) {
    problems.add(0, wideEncodingMessage(encoding, utf8));
    result.problems = problems.take();
    return result;
  }
  if (dropByteOrderMark(file, original, warnings) && isRenderingOf(file, original)) {
    result.segment = unchanged(original, strings);
    result.warnings = warnings.take();
    return result;
  }

  NewSegment out(original.size(), strings);
  FileLines lines(file, strings, rules, utf8, out, problems, warnings);
  lines.readAll();
  checkStringCount(out, strings.count(), count, lines.extraLine(), problems);
  if (!out.fits()) {
    addOverflow(out, original.size(), count, lines.overflowLine(), problems);
  }
  result.problems = problems.take();
  result.warnings = warnings.take();
  takeSegment(out, original.size(), result);
  return result;
}

LanguageDecoding applyStringEdits(Bytes original, int32_t count,
                                  std::span<const std::optional<StringEdit>> edits,
                                  const LanguageRules& rules) {
  if (std::optional<LanguageDecoding> mismatch = lengthMismatch(original, count)) {
    return std::move(*mismatch);
  }
  const size_t capacity = original.size();
  OriginalStrings strings(original);
  LanguageDecoding result;
  Findings problems("problems");
  Findings warnings("warnings");
  const Bytes originalText = original.first(strings.size());
  const bool utf8 = isUtf8Language(originalText);
  NewSegment out(capacity, strings);
  size_t overflowLine = 0;
  std::vector<size_t> untranslated;  // lines of the entries that take their source's string
  for (size_t i = 0; i < strings.count(); ++i) {
    const Bytes was = strings.peek();
    const Bytes wasText = was.back() == 0 ? was.first(was.size() - 1) : was;
    const StringEdit* edit = i < edits.size() && edits[i] ? &*edits[i] : nullptr;
    // An untranslated entry shows its source's string, as gettext shows it; where the
    // language's own string is empty, it stays empty.
    if (edit != nullptr && edit->untranslated) {
      if (wasText.empty()) {
        edit = nullptr;
      } else {
        untranslated.push_back(edit->line);
      }
    }
    if (edit == nullptr ||
        std::equal(edit->text.begin(), edit->text.end(), wasText.begin(), wasText.end())) {
      out.putOriginal(was);
    } else {
      out.setLine(edit->line);
      const Bytes text = edit->text;
      if (!edit->untranslated) {
        checkDirectives(text, edit->source ? Bytes(*edit->source) : wasText,
                        edit->source ? "the msgid's" : "the original's", edit->line, 0, rules,
                        problems, warnings);
      }
      const size_t invalid = firstInvalidUtf8(text);
      if (utf8 && invalid < text.size()) {
        problems.add(edit->line,
                     "the string is not UTF-8 like the rest of the language (the byte " +
                         hex8(text[invalid]).substr(6) + " at its byte " +
                         std::to_string(invalid + 1) +
                         " begins no UTF-8 character): save the file as UTF-8");
      }
      for (const uint8_t byte : text) {
        out.put(byte);
      }
      if (was.back() == 0) {
        out.put(0);
      }
    }
    if (!out.fits() && overflowLine == 0 && edit != nullptr) {
      overflowLine = edit->line;
    }
  }
  if (!untranslated.empty()) {
    constexpr size_t kShown = 5;
    std::string lines;
    for (size_t i = 0; i < std::min(untranslated.size(), kShown); ++i) {
      lines += (i == 0 ? "" : ", ") + std::to_string(untranslated[i]);
    }
    if (untranslated.size() > kShown) {
      lines += " and " + std::to_string(untranslated.size() - kShown) + " more";
    }
    warnings.add(untranslated.front(),
                 plural(untranslated.size(), "untranslated entry (an empty msgstr) packs",
                        "untranslated entries (an empty msgstr) pack") +
                     " the first language's string, its msgid, as gettext shows an untranslated "
                     "entry: " +
                     (untranslated.size() == 1 ? "line " : "lines ") + lines);
  }
  out.endUnterminated();
  if (!out.fits()) {
    addOverflow(out, capacity, count, overflowLine, problems);
  }
  result.problems = problems.take();
  result.warnings = warnings.take();
  // The columns count bytes of a string, not of the file's line.
  for (LanguageProblem& warning : result.warnings) {
    warning.column = 0;
  }
  takeSegment(out, capacity, result);
  return result;
}

}  // namespace kelbo
