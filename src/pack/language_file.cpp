#include "pack/language_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "io/escaped_text.h"

namespace kelbo {

namespace {

using Bytes = std::span<const uint8_t>;

constexpr const char* kLineBreakInString =
    "a line ends without \\0: every string ends in \\0, and a line break inside a string is "
    "written \\n";
constexpr const char* kCarriageReturnInString =
    "a carriage return inside a string: write it as \\r";

std::string plural(uint64_t number, const char* noun) {
  return std::to_string(number) + " " + noun + (number == 1 ? "" : "s");
}

// The problems of one file, at most kMaxLanguageProblems of them and a line saying how many
// more there were.
class Problems {
 public:
  void add(size_t line, std::string_view message) {
    if (list_.size() < kMaxLanguageProblems) {
      list_.push_back({line, std::string(message)});
    } else {
      ++more_;
    }
  }

  std::vector<LanguageProblem> take() {
    if (more_ > 0) {
      list_.push_back({0, std::to_string(more_) + " more problem" + (more_ == 1 ? "" : "s") +
                              " follow" + (more_ == 1 ? "s" : "") + ": only the first " +
                              std::to_string(kMaxLanguageProblems) + " are listed"});
    }
    return std::move(list_);
  }

 private:
  std::vector<LanguageProblem> list_;
  size_t more_ = 0;  // problems past the limit
};

// The original segment's strings, one after another: the zero-terminated strings up to the
// last non-empty one, the last one without its zero byte when the segment ends inside it.
class OriginalStrings {
 public:
  explicit OriginalStrings(Bytes segment) {
    size_t end = segment.size();
    while (end > 0 && segment[end - 1] == 0) {
      --end;
    }
    if (end == 0) {
      return;  // only zero bytes: no string
    }
    // The last non-empty string keeps its zero byte where it has one.
    if (end < segment.size()) {
      ++end;
    }
    strings_ = segment.first(end);
    count_ = static_cast<size_t>(std::count(strings_.begin(), strings_.end(), uint8_t{0}));
    if (strings_.back() != 0) {
      ++count_;
    }
  }

  // Number of strings.
  size_t count() const { return count_; }
  // Bytes that the strings take, zero bytes included.
  size_t size() const { return strings_.size(); }

  // The next string, with its zero byte when it has one. Only while fewer than count() were
  // taken.
  Bytes peek() const {
    const Bytes rest = strings_.subspan(at_);
    const void* zero = std::memchr(rest.data(), 0, rest.size());
    return rest.first(zero
                          ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - rest.data()) + 1
                          : rest.size());
  }
  Bytes next() {
    const Bytes string = peek();
    at_ += string.size();
    return string;
  }

 private:
  Bytes strings_;
  size_t count_ = 0;
  size_t at_ = 0;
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
};

// Decodes one line's text into `out`. Reports a CR or LF in it, once per line of the file;
// `fileLine` is the line of the text's first byte and is advanced past every LF.
void decodeText(Bytes text, NewSegment& out, size_t& fileLine, Problems& problems) {
  size_t reported = 0;
  for (size_t at = 0; at < text.size();) {
    const uint8_t c = text[at];
    if (c == '\\' && at + 1 < text.size()) {
      const uint8_t escaped = text[at + 1];
      if (escaped == 't' || escaped == 'n' || escaped == 'r') {
        out.put(escaped == 't' ? 0x09 : escaped == 'n' ? 0x0A : 0x0D);
        at += 2;
        continue;
      }
      if (escaped == 'x' && at + 3 < text.size()) {
        const int high = hexValue(text[at + 2]);
        const int low = hexValue(text[at + 3]);
        if (high >= 0 && low >= 0) {
          out.put(static_cast<uint8_t>(high * 16 + low));
          at += 4;
          continue;
        }
      }
    } else if (c == '\r' || c == '\n') {
      if (reported != fileLine) {
        const bool lineBreak = c == '\n' || (at + 1 < text.size() && text[at + 1] == '\n');
        problems.add(fileLine, lineBreak ? kLineBreakInString : kCarriageReturnInString);
        reported = fileLine;
      }
      if (c == '\n') {
        ++fileLine;
      }
    }
    out.put(c);
    ++at;
  }
}

LanguageSegment unchanged(Bytes original, const OriginalStrings& strings) {
  LanguageSegment segment;
  segment.bytes.assign(original.begin(), original.end());
  segment.room = original.size() - strings.size();
  return segment;
}

}  // namespace

LanguageDecoding decodeLanguageFile(Bytes original, int32_t count, Bytes file) {
  LanguageDecoding result;
  const size_t capacity = count > 0 ? static_cast<size_t>(count) : 0;
  if (original.size() != capacity) {
    result.problems.push_back({0, "the original segment holds " + plural(original.size(), "byte") +
                                      ", the log gives " + std::to_string(count)});
    return result;
  }
  OriginalStrings strings(original);
  if (isRenderingOf(file, original)) {
    result.segment = unchanged(original, strings);
    return result;
  }

  Problems problems;
  NewSegment out(capacity, strings);
  const size_t originalCount = strings.count();
  size_t extraLine = 0;     // file line of the first string with text past the original's
  size_t overflowLine = 0;  // file line at which the strings pass the segment's end
  size_t fileLine = 1;
  size_t lastLine = 1;  // file line of the last line read

  for (size_t at = 0; at < file.size();) {
    const Line line = cutLine(file, at);
    at = line.next;
    const Bytes text = file.subspan(line.start, line.contentEnd - line.start);
    if (!line.terminated && text.empty()) {
      break;  // one line end at the very end of the file
    }
    const size_t lineNumber = fileLine;
    lastLine = lineNumber;
    const size_t number = out.nextNumber();
    bool decoded = true;
    if (number <= originalCount) {
      // The line without its line end against the form of the original's string. Only the
      // original's last string can lack a zero byte, and its text may end in \0.
      const Bytes was = strings.peek();
      const bool same = was.back() == 0
                            ? line.terminated && isRenderingOf(text, was.first(was.size() - 1))
                            : isRenderingOf(file.subspan(line.start, line.contentEnd - line.start +
                                                                         (line.terminated ? 2 : 0)),
                                            was);
      if (same) {
        out.putOriginal(was);
        decoded = false;
      }
    }
    if (decoded) {
      decodeText(text, out, fileLine, problems);
      if (line.terminated) {
        out.put(0);
      } else if (out.inString() && out.nextNumber() <= originalCount &&
                 strings.peek().back() == 0) {
        out.put(0);  // the original's string ended with a zero byte: so does the new one
      }
    }
    if (out.lastNonEmpty() > originalCount && extraLine == 0) {
      extraLine = lineNumber;
    }
    if (!out.fits() && overflowLine == 0) {
      overflowLine = lineNumber;
    }
    if (line.endsWithLf) {
      ++fileLine;
    }
  }
  out.endUnterminated();
  if (out.lastNonEmpty() > originalCount && extraLine == 0) {
    extraLine = lastLine;
  }
  if (!out.fits() && overflowLine == 0) {
    overflowLine = lastLine;
  }

  if (count > 0 && (out.strings() < originalCount || out.lastNonEmpty() > originalCount)) {
    const size_t found = out.strings() < originalCount ? out.strings() : out.lastNonEmpty();
    problems.add(out.strings() < originalCount ? 0 : extraLine,
                 "the file holds " + plural(found, "string") + ", the original " +
                     std::to_string(originalCount) +
                     ": each line is one string, so a line added or removed shifts every "
                     "later string");
  }
  if (!out.fits()) {
    const uint64_t excess = out.length() - capacity;
    std::string message = "longer than the language by " + plural(excess, "byte") + ": ";
    if (count > 0) {
      message += "the strings need " + plural(out.length(), "byte") + ", the language holds " +
                 std::to_string(capacity) + " (this line passes its end)";
    } else {
      message += "the language holds no bytes (its logged count is " + std::to_string(count) + ")";
    }
    problems.add(overflowLine, message);
  }

  result.problems = problems.take();
  if (result.problems.empty()) {
    result.segment.room = capacity - static_cast<size_t>(out.length());
    result.segment.stringsChanged = out.changed();
    result.segment.bytes = out.take();
  }
  return result;
}

}  // namespace kelbo
