// What a changed string may get wrong that only shows on the device, judged from the package's
// own evidence: each check compares the new string with its source (a PO entry's msgid, or the
// original's string of the same number for the text form) or with what ORIGINAL's languages
// hold. Each finding is a warning; the string packs as it stands.
//   - a control byte (below 20h, other than tab, line feed and carriage return) that the
//     source holds more or less often: the firmware acts on such a byte (a symbol, a colour);
//   - another number of line breaks (line feeds, carriage returns) or tabs, or a line break at
//     the start or the end of one string and not of the other;
//   - other whitespace (spaces, tabs, line breaks) at the start or at the end;
//   - a character that no string of ORIGINAL holds: in a UTF-8 language a code point from
//     U+0080 up that no UTF-8 language of ORIGINAL holds, in a language of another encoding a
//     byte from 80h up that no language of that kind holds (most likely the device's fonts have
//     no glyph for it); one finding for each such character of a file, at its first place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelbo {

// True when a language's strings are valid UTF-8 and hold characters beyond ASCII: a changed
// string must then be UTF-8 too, and its characters are code points.
bool isUtf8Language(std::span<const uint8_t> strings);

// The characters that ORIGINAL's languages hold beyond ASCII.
struct OriginalCharacters {
  std::unordered_set<uint32_t> codePoints;  // of the languages whose strings are valid UTF-8
  std::array<bool, 256> bytes{};            // of the others, by byte value

  // From the strings of every language segment of ORIGINAL (each segment's bytes).
  static OriginalCharacters of(std::span<const std::span<const uint8_t>> segments);
};

// One finding of a changed string: the offset in the new string of the byte it points at (the
// string's first byte where none is to blame), and its message.
struct StringFinding {
  size_t offset = 0;
  std::string message;
};

// The characters already reported in one file (a character is reported once a file).
using ReportedCharacters = std::set<uint32_t>;

// Judges `text`, a changed string, against `source` (named by `sourceName`, "the msgid" or "the
// original string"); `utf8` is whether the language is a UTF-8 one; `characters` may be null
// (no check of characters).
std::vector<StringFinding> checkChangedString(std::span<const uint8_t> text,
                                              std::span<const uint8_t> source,
                                              const char* sourceName, bool utf8,
                                              const OriginalCharacters* characters,
                                              ReportedCharacters& reported);

}  // namespace kelbo
