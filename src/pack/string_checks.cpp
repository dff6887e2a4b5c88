/*
 * Decides which changed strings may look wrong on the device, by counting the bytes of a new
 * string and of its source, and by comparing its characters with those that the original package's
 * languages hold. OriginalCharacters::of gathers those characters from every language segment.
 * checkChangedString then runs its checks in a fixed order: control bytes, line breaks, tabs,
 * leading and trailing whitespace, and last the characters, each giving a finding with the offset
 * it points at. The ReportedCharacters set the caller passes in outlives each call, so a character
 * already reported gives no further finding.
 */
#include "pack/string_checks.h"

#include <algorithm>
#include <cstdio>

#include "io/escaped_text.h"
#include "io/utf8.h"
#include "pack/problems.h"
#include "resources/languages.h"

namespace kelbo {

namespace {

using Bytes = std::span<const uint8_t>;

// Space and the bytes 09h to 0Dh: tab, line feed, vertical tab, form feed and carriage return.
bool isWhitespace(uint8_t byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

bool isLineBreak(uint8_t byte) {
  return byte == '\n' || byte == '\r';
}

// A control byte that the firmware acts on, apart from the line breaks and tabs.
bool isControlByte(uint8_t byte) {
  // Vertical tab (0Bh) and form feed (0Ch) count as control bytes here, though isWhitespace also
  // takes them.
  return byte < 0x20 && byte != '\t' && !isLineBreak(byte);
}

// How often each byte value stands in `text`.
std::array<size_t, 256> histogram(Bytes text) {
  std::array<size_t, 256> counts{};
  for (const uint8_t byte : text) {
    ++counts[byte];
  }
  return counts;
}

Bytes leadingWhitespace(Bytes text) {
  size_t end = 0;
  while (end < text.size() && isWhitespace(text[end])) {
    ++end;
  }
  return text.first(end);
}

Bytes trailingWhitespace(Bytes text) {
  size_t start = text.size();
  while (start > 0 && isWhitespace(text[start - 1])) {
    --start;
  }
  return text.subspan(start);
}

// `text` in quotes, as the text form writes it.
std::string shown(Bytes text) {
  return "\"" + renderText(text) + "\"";
}

std::string times(size_t count) {
  return count == 0 ? "none" : count == 1 ? "once" : std::to_string(count) + " times";
}

// "1 tab", "2 tabs"; "no tabs" for none.
std::string counted(size_t count, const char* one, const char* many) {
  return count == 0 ? std::string("no ") + many : plural(count, one, many);
}

// A source's count beside the string's: "1", "2"; "none".
std::string sourceCount(size_t count) {
  return count == 0 ? "none" : std::to_string(count);
}

std::string codePointName(uint32_t point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", point);
  return text;
}

std::string byteName(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", byte);
  return text;
}

}  // namespace

// All-ASCII strings are valid UTF-8 but return false, since at least one byte from 80h up is
// required.
bool isUtf8Language(Bytes strings) {
  return firstInvalidUtf8(strings) == strings.size() &&
         std::any_of(strings.begin(), strings.end(), [](uint8_t byte) { return byte >= 0x80; });
}

OriginalCharacters OriginalCharacters::of(std::span<const std::span<const uint8_t>> segments) {
  OriginalCharacters characters;
  for (const Bytes segment : segments) {
    // Only the bytes that splitLanguageSegment counts as used are scanned, so whatever follows the
    // strings in the segment adds no characters.
    const Bytes strings = segment.first(splitLanguageSegment(segment).used);
    if (firstInvalidUtf8(strings) == strings.size()) {
      for (size_t at = 0; at < strings.size();) {
        const size_t length = utf8CharacterLength(strings, at);
        // Single-byte characters are not recorded, because checkChangedString takes every point
        // below 80h as known.
        if (length > 1) {
          characters.codePoints.insert(utf8CodePoint(strings, at, length));
        }
        at += length;
      }
    } else {
      // A segment that is not valid UTF-8 marks every byte value it holds, ASCII included.
      for (const uint8_t byte : strings) {
        characters.bytes[byte] = true;
      }
    }
  }
  return characters;
}

std::vector<StringFinding> checkChangedString(Bytes text, Bytes source, const char* sourceName,
                                              bool utf8, const OriginalCharacters* characters,
                                              ReportedCharacters& reported) {
  std::vector<StringFinding> found;
  const std::string from = std::string(", ") + sourceName + " ";
  const std::array<size_t, 256> now = histogram(text);
  const std::array<size_t, 256> was = histogram(source);
  // Control bytes, by value: the first added one is pointed at.
  for (unsigned value = 0; value < 0x20; ++value) {
    const auto byte = static_cast<uint8_t>(value);
    if (!isControlByte(byte) || now[byte] == was[byte]) {
      continue;
    }
    const auto first = std::find(text.begin(), text.end(), byte);
    found.push_back({now[byte] > was[byte] ? static_cast<size_t>(first - text.begin()) : 0,
                     "holds the control byte " + renderText(Bytes(&byte, 1)) + " " +
                         times(now[byte]) + from + times(was[byte]) +
                         ": the firmware acts on such a byte (a symbol, a colour), so one "
                         "dropped or added shows on the device"});
  }
  const auto lineBreaks = [](const std::array<size_t, 256>& counts) {
    return counts['\n'] + counts['\r'];
  };
  // Compares only whether each string starts and ends with a line break, with an empty string
  // having none at either end. Example: text "\nHi" and source "Hi\n" hold one break each, so only
  // this test reports them.
  const bool breaksAtEnds = (!text.empty() && isLineBreak(text.front())) !=
                                (!source.empty() && isLineBreak(source.front())) ||
                            (!text.empty() && isLineBreak(text.back())) !=
                                (!source.empty() && isLineBreak(source.back()));
  // Line feeds and carriage returns are compared apart, so trading one kind for the other is
  // reported even though the total shown is equal.
  if (now['\n'] != was['\n'] || now['\r'] != was['\r'] || breaksAtEnds) {
    found.push_back({0, "holds " + counted(lineBreaks(now), "line break", "line breaks") + from +
                            sourceCount(lineBreaks(was)) +
                            (breaksAtEnds ? ", and not at the same ends" : "") +
                            ": the device breaks the line where the string does"});
  }
  if (now['\t'] != was['\t']) {
    found.push_back({0, "holds " + counted(now['\t'], "tab", "tabs") + from +
                            sourceCount(was['\t']) + ": the device sets the columns by them"});
  }
  const auto sameBytes = [](Bytes a, Bytes b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  if (!sameBytes(leadingWhitespace(text), leadingWhitespace(source))) {
    found.push_back({0, "begins with the whitespace " + shown(leadingWhitespace(text)) + from +
                            shown(leadingWhitespace(source)) +
                            ": the device shows the string's spaces where they stand"});
  }
  if (!sameBytes(trailingWhitespace(text), trailingWhitespace(source))) {
    // Points at the first byte of the trailing whitespace, which is 0 when the whole text is
    // whitespace.
    found.push_back({text.size() - trailingWhitespace(text).size(),
                     "ends with the whitespace " + shown(trailingWhitespace(text)) + from +
                         shown(trailingWhitespace(source)) +
                         ": the device shows the string's spaces where they stand"});
  }
  if (characters == nullptr) {
    return found;
  }
  // Steps one UTF-8 character at a time in a UTF-8 language, otherwise one byte at a time with the
  // byte's value as its point.
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8 ? utf8CharacterLength(text, at) : 1;
    if (length == 0) {
      break;  // not UTF-8: a problem of its own
    }
    const uint32_t point = utf8 ? utf8CodePoint(text, at, length) : text[at];
    // Every point below 80h is known; above that, a UTF-8 language looks in codePoints and any
    // other in the table of byte values.
    const bool known =
        point < 0x80 || (utf8 ? characters->codePoints.contains(point) : characters->bytes[point]);
    // insert's second member is false for a point already in the set, so a character reported
    // earlier, in this string or in another that shares the set, is not reported again.
    if (!known && reported.insert(point).second) {
      found.push_back(
          {at, utf8 ? "the character " + codePointName(point) + " (" +
                          std::string(reinterpret_cast<const char*>(text.data()) + at, length) +
                          ") stands in no string of the package's UTF-8 languages: most likely "
                          "the device's fonts have no glyph for it"
                    : "the byte " + byteName(text[at]) +
                          " stands in no string of the package's languages of this encoding: "
                          "most likely the device's fonts have no glyph for it"});
    }
    at += length;
  }
  return found;
}

}  // namespace kelbo
