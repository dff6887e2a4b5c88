/*
 * Checks that decodeLanguageFile turns a text file of a language's strings back into the bytes of
 * the original segment of the logged count. In the text, each line is one string ending in the
 * escape \0. Each test renders or writes a file and decodes it against the original bytes. It then
 * compares the packed segment, the number of strings changed, the zero bytes of room left, and the
 * problems and warnings with their line and column. The cases cover kelbo's own rendering given
 * back unchanged, edits that fit, refusals with their exact messages, the checks on encoding,
 * escapes and printf directives, the limit on listed findings, random round trips and edits, and
 * the fuzz probe.
 */
#include "pack/language_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "io/escaped_text.h"
#include "support/language_file_probe.h"

namespace kelbo {
namespace {

using namespace std::string_literals;

// Problem text for a line that ends without the \0 escape, reported at that line: its line end
// would be a break inside the string.
constexpr const char* kLineBreak =
    "a line ends without \\0: every string ends in \\0, and a line break inside a string is "
    "written \\n";
// Problem text for a CR that is not part of a CR LF line end, reported at the line that holds it.
constexpr const char* kCarriageReturn = "a carriage return inside a string: write it as \\r";
// Tail added to each string-count mismatch, after "the file holds N strings, the original M".
constexpr const char* kShifts =
    ": each line is one string, so a line added or removed shifts every later string";

// The span borrows the string's storage, so the string must outlive every use of it; here each one
// lives through the decode call.
std::span<const uint8_t> view(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Keeps embedded zero bytes, so the result compares against the "..."s literals byte for byte.
std::string textOf(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Uses the default rules; the random-edit test calls decodeLanguageFile itself to allow format
// changes.
LanguageDecoding decode(const std::string& original, int32_t count, const std::string& file) {
  return decodeLanguageFile(view(original), count, view(file));
}

// Problems as "LINE: message", the form in which they are shown.
std::vector<std::string> shown(const std::vector<LanguageProblem>& problems) {
  std::vector<std::string> lines;
  for (const LanguageProblem& problem : problems) {
    lines.push_back(std::to_string(problem.line) + ": " + problem.message);
  }
  return lines;
}

std::string withLfLineEnds(std::string text) {
  // Outside a string's line end, kelbo's form holds no CR or LF.
  std::string lf;
  for (size_t at = 0; at < text.size(); ++at) {
    // Drops a CR only when an LF follows it, so "A\\0\r\n" becomes "A\\0\n" while a lone CR stays.
    // The rendering escapes CR and LF inside strings, so only line ends change.
    if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
      lf += text[at];
    }
  }
  return lf;
}

int32_t sizeOf(const std::string& segment) {
  // Counts are int32_t, so sizes are narrowed here; every segment in these tests is small.
  return static_cast<int32_t>(segment.size());
}

std::string controlBytes() {
  std::string bytes;
  // Bytes 0x01 to 0x1F, then a zero: 31 + 1 = 32 bytes, one string, the count of its round-trip
  // case.
  for (int byte = 1; byte < 0x20; ++byte) {
    bytes += static_cast<char>(byte);
  }
  return bytes + '\0';
}

std::string highBytes() {
  std::string bytes;
  // Bytes 0x7F to 0xFF are 129; with a terminator and one spare zero the segment is 131 bytes with
  // room 1.
  for (int byte = 0x7F; byte < 0x100; ++byte) {
    bytes += static_cast<char>(byte);
  }
  return bytes + '\0' + '\0';
}

struct RoundTripCase {
  // Passed to SCOPED_TRACE, so a failure names the case.
  const char* label;
  std::string segment;
  int32_t count;
  // The zero bytes left over at the segment's end after its strings, as the decoder reports them.
  size_t room;
};

// What kelbo writes for a segment gives the segment back, with CR LF line ends as written and
// with LF line ends as an editor may save them (then line by line against the original), and
// with more at the end.
TEST(LanguageFile, KelbosRenderingGivesTheSegmentBack) {
  // Each segment is exactly count bytes long, or empty when the count is negative.
  const RoundTripCase cases[] = {
      {"backslash and t in a string", "a\\tb\0c\0\0\0"s, 9, 2},
      {"\\0 as text inside a string", "x\\0y\0"s, 5, 0},
      {"strings ending in a backslash", "ab\\\0\\\0"s, 6, 0},
      {"\\x as text", "\\x41\\X\\x4\\x\0"s, 12, 0},
      {"bytes 01 to 1F", controlBytes(), 32, 0},
      {"bytes 7F to FF", highBytes(), 131, 1},
      {"UTF-8", "Русский\0Deutsch\0\0"s, 24, 1},
      {"CR and LF bytes in a string", "a\nb\rc\r\n\0"s, 8, 0},
      {"empty strings between strings", "A\0\0\0B\0\0"s, 7, 1},
      {"a segment that ends inside a string", "A\0BC"s, 4, 0},
      {"a segment that ends inside a string after a backslash", "A\0B\\"s, 4, 0},
      {"a segment that ends inside a string in backslash, zero", "A\0B\\0"s, 5, 0},
      {"one string without a zero byte", "abc"s, 3, 0},
      {"no room", "A\0B\0"s, 4, 0},
      {"only zero bytes", "\0\0\0"s, 3, 3},
      {"count 0", ""s, 0, 0},
      {"a negative count", ""s, -7, 0},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Checks the table, not the decoder: std::max makes a negative count expect an empty segment.
    ASSERT_EQ(c.segment.size(), static_cast<size_t>(std::max(c.count, 0)));
    const std::string text = renderText(view(c.segment));
    // After a string's line end more empty lines may follow; after a segment that ends inside
    // a string, one line end.
    const bool endsInString = !c.segment.empty() && c.segment.back() != '\0';
    // Four files per case: the rendering as it is, with LF line ends, with LF line ends plus extra
    // lines, and as rendered plus one extra line in CR LF. The extra is a bare line end after an
    // unterminated string; otherwise it is empty "\0" lines.
    const std::string files[] = {text, withLfLineEnds(text),
                                 withLfLineEnds(text) + (endsInString ? "\n" : "\\0\n\\0\n"),
                                 text + (endsInString ? "\r\n" : "\\0\r\n")};
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      const LanguageDecoding decoded = decode(c.segment, c.count, file);
      // Asserting first stops the case before the bytes of a failed decoding are compared.
      ASSERT_EQ(shown(decoded.problems), std::vector<std::string>{});
      EXPECT_EQ(textOf(decoded.segment.bytes), c.segment);
      // Unedited text must count as no changed string, whichever line ends the file uses.
      EXPECT_EQ(decoded.segment.stringsChanged, 0u);
      // Checked for every variant, so the added empty lines must leave the room as it is.
      EXPECT_EQ(decoded.segment.room, c.room);
    }
  }
}

struct EditCase {
  const char* label;
  std::string original;
  int32_t count;
  std::string file;
  std::string segment;
  size_t changed;
  size_t room;
};

TEST(LanguageFile, EditsWithinTheSegment) {
  // Two strings and four zeros of room in 9 bytes: "ABC" makes 4 + 3 = 7 bytes and leaves 2 of
  // room, "A" leaves 4, and "ABCDE" uses all 9.
  const std::string twoStrings = "AB\0CD\0\0\0\0"s;
  // Decoded strings are packed from the start, and the rest of the count is filled with zeros. A
  // line whose text is what the original's string renders to keeps the original's bytes, so a
  // literal backslash-t stays two bytes; an edited line takes the escapes, so \t there becomes a
  // tab. Other escapes for the original's bytes, such as \x41 for A, count as no change.
  const EditCase cases[] = {
      {"a string grows into the room", twoStrings, 9, "ABC\\0\r\nCD\\0\r\n", "ABC\0CD\0\0\0"s, 1,
       2},
      {"a string shrinks", twoStrings, 9, "A\\0\r\nCD\\0\r\n", "A\0CD\0\0\0\0\0"s, 1, 4},
      {"all the room taken", twoStrings, 9, "ABCDE\\0\r\nCD\\0\r\n", "ABCDE\0CD\0"s, 1, 0},
      {"LF line ends", twoStrings, 9, "AB\\0\nXY\\0\n", "AB\0XY\0\0\0\0"s, 1, 3},
      {"mixed line ends, room lines dropped", twoStrings, 9, "AB\\0\r\nXY\\0\n\\0\r\n",
       "AB\0XY\0\0\0\0"s, 1, 3},
      {"every escape", "A\0"s + std::string(10, '\0'), 12, "\\t\\n\\r\\x1b\\xFF\\x7f\\q\\\\0\r\n",
       "\t\n\r\x1b\xff\x7f\\q\\\0\0\0"s, 1, 2},
      {"backslashes that start no escape", "A\0"s + std::string(11, '\0'), 13,
       "\\x4\\xG1\\0a\\\\0\r\n", "\\x4\\xG1\\0a\\\0\0"s, 1, 1},
      {"a hex escape right before the \\0", "ab\0\0"s, 4, "a\\x41\\0\n", "aA\0\0"s, 1, 1},
      {"an emptied string keeps its place", "A\0B\0C\0"s, 6, "A\\0\r\n\\0\r\nC\\0\r\n",
       "A\0\0C\0\0"s, 1, 1},
      {"the last string emptied", "A\0B\0"s, 4, "A\\0\r\n\\0\r\n", "A\0\0\0"s, 1, 1},
      {"a last line without \\0 gets its zero byte back", "A\0B\0\0"s, 5, "A\\0\r\nC", "A\0C\0\0"s,
       1, 1},
      {"... also before one CR LF at the end", "A\0B\0\0"s, 5, "A\\0\r\nC\r\n", "A\0C\0\0"s, 1, 1},
      {"... and one LF at the end", "A\0B\0\0"s, 5, "A\\0\nC\n", "A\0C\0\0"s, 1, 1},
      {"one line end after the last \\0", "A\0B\0\0"s, 5, "A\\0\nC\\0\n\n", "A\0C\0\0"s, 1, 1},
      {"empty lines past the room", "A\0\0"s, 3, "B\\0\n\\0\n\\0\n\\0\n\\0\n", "B\0\0"s, 1, 1},
      {"a segment that ends inside a string, edited", "A\0BC"s, 4, "A\\0\r\nBD", "A\0BD"s, 1, 0},
      {"a line as the original writes it keeps the original's bytes", "a\\tb\0x\0\0"s, 8,
       "a\\tb\\0\ny\\0\n", "a\\tb\0y\0\0"s, 1, 1},
      {"an edited line takes the escape", "aXYb\0x\0\0"s, 8, "a\\tc\\0\nx\\0\n", "a\tc\0x\0\0\0"s,
       1, 2},
      {"other escapes for the same bytes change nothing", "A\x1b\0"s, 3, "\\x41\\x1B\\0\n",
       "A\x1b\0"s, 0, 0},
      {"\\x00 ends a string inside a line", "A\0B\0\0"s, 5, "A\\x00B\\0\n", "A\0B\0\0"s, 0, 1},
      {"a negative count and empty lines", ""s, -1, "\\0\r\n\\0\n", ""s, 0, 0},
      {"only zero bytes and more empty lines", "\0\0"s, 2, "\\0\n\\0\n\\0\n", "\0\0"s, 0, 2},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The table's expected segment must be exactly count bytes, with no bytes expected for a
    // negative count.
    ASSERT_EQ(sizeOf(c.segment), std::max(c.count, 0));
    const LanguageDecoding decoded = decode(c.original, c.count, c.file);
    ASSERT_EQ(shown(decoded.problems), std::vector<std::string>{});
    EXPECT_EQ(textOf(decoded.segment.bytes), c.segment);
    // Counts strings whose bytes differ from the original's string of the same number, not lines
    // whose text differs.
    EXPECT_EQ(decoded.segment.stringsChanged, c.changed);
    EXPECT_EQ(decoded.segment.room, c.room);
  }
}

struct ProblemCase {
  const char* label;
  std::string original;
  int32_t count;
  std::string file;
  std::vector<std::string> problems;
};

TEST(LanguageFile, ReportsEveryProblemWithItsLine) {
  // Three strings filling all 6 bytes with no room, so any string that grows passes the end.
  const std::string threeStrings = "A\0B\0C\0"s;
  const ProblemCase cases[] = {
      {"a line break inside a string",
       threeStrings,
       6,
       "A\\0\r\nB\r\nC\\0\r\n",
       {"2: "s + kLineBreak, "0: the file holds 2 strings, the original 3"s + kShifts,
        "2: longer than the language by 1 byte: the strings need 7 bytes, the language holds 6; "
        "the strings that grew most: 2 (+3 bytes)"}},
      {"a line whose \\0 was deleted",
       threeStrings,
       6,
       "A\\0\nB\nC\\0\n",
       {"2: "s + kLineBreak, "0: the file holds 2 strings, the original 3"s + kShifts}},
      {"two line breaks in one string, counted as an editor counts lines",
       "A\0B\0"s + std::string(5, '\0'),
       9,
       "A\\0\nB\nC\nD\\0\n",
       {"2: "s + kLineBreak, "3: "s + kLineBreak}},
      {"a carriage return alone", "AB\0\0"s, 4, "A\rB\\0\n", {"1: "s + kCarriageReturn}},
      {"a carriage return before the last line end",
       "AB\0\0\0"s,
       5,
       "AB\\0\r\r\n",
       {"1: "s + kCarriageReturn,
        "1: longer than the language by 1 byte: the strings need 6 bytes, the language holds 5; "
        "the strings that grew most: 1 (+3 bytes)"}},
      {"a blank line at the end beyond the one line end allowed",
       "A\0B\0\0"s,
       5,
       "A\\0\nB\\0\n\n\n",
       {"3: "s + kLineBreak, "3: the file holds 3 strings, the original 2"s + kShifts}},
      {"a line added",
       "A\0B\0"s + std::string(4, '\0'),
       8,
       "A\\0\r\nX\\0\r\nB\\0\r\n",
       {"3: the file holds 3 strings, the original 2"s + kShifts}},
      {"a line removed",
       threeStrings,
       6,
       "A\\0\nC\\0\n",
       {"0: the file holds 2 strings, the original 3"s + kShifts}},
      {"one string of two",
       "A\0B\0"s,
       4,
       "A\\0\n",
       {"0: the file holds 1 string, the original 2"s + kShifts}},
      {"\\x00 inside a line adds a string",
       "AB\0\0\0"s,
       5,
       "A\\x00B\\0\n",
       {"1: the file holds 2 strings, the original 1"s + kShifts}},
      {"a raw zero byte inside a line is named at its line, and moves no string",
       "Alpha beta gamma delta\0Bravo charlie delta\0Charlie delta epsilon zeta\0"s,
       70,
       "Alpha beta gamma delta\\0\nBravo\0charlie delta\\0\nCharlie delta epsilon zeta\\0\n"s,
       {"2: "s + kZeroByteInString}},
      {"text in a segment of zero bytes",
       "\0\0\0\0"s,
       4,
       "Hi\\0\n",
       {"1: the file holds 1 string, the original 0"s + kShifts}},
      {"longer by one byte",
       "AB\0\0"s,
       4,
       "ABCD\\0\n",
       {"1: longer than the language by 1 byte: the strings need 5 bytes, the language holds 4; "
        "the strings that grew most: 1 (+2 bytes)"}},
      {"the strings that grew most, the most first",
       "A\0B\0C\0\0"s,
       7,
       "A\\0\r\nBBB\\0\r\nCCCC\\0\r\n",
       {"3: longer than the language by 4 bytes: the strings need 11 bytes, the language holds "
        "7; the strings that grew most: 3 (+3 bytes), 2 (+2 bytes)"}},
      {"at most three lines named",
       "A\0B\0C\0D\0E\0"s,
       10,
       "AA\\0\nBBBB\\0\nC\\0\nDDD\\0\nEEEEE\\0\n",
       {"5: longer than the language by 10 bytes: the strings need 20 bytes, the language holds "
        "10; the strings that grew most: 5 (+4 bytes), 2 (+3 bytes), 4 (+2 bytes)"}},
      {"no line grew: the line that passes the end",
       "AB\0CD\0"s,
       6,
       "AB\\0\nCD\\0\nE\\0\n",
       {"3: the file holds 3 strings, the original 2"s + kShifts,
        "3: longer than the language by 2 bytes: the strings need 8 bytes, the language holds 6 "
        "(this line passes its end)"}},
      {"no room, and the segment's unterminated string given a \\0",
       "A\0BC"s,
       4,
       "A\\0\nBC\\0\n",
       {"2: longer than the language by 1 byte: the strings need 5 bytes, the language holds 4; "
        "the strings that grew most: 2 (+1 byte)"}},
      {"count 0 with text",
       ""s,
       0,
       "x\\0\r\n",
       {"1: longer than the language by 2 bytes: the language holds no bytes (its logged count "
        "is 0)"}},
      {"a negative count, text after an empty line",
       ""s,
       -16,
       "\\0\nab",
       {"2: longer than the language by 3 bytes: the language holds no bytes (its logged count "
        "is -16)"}},
      {"a segment of another length than the count",
       "AB\0"s,
       4,
       "AB\\0\r\n",
       {"0: the original segment holds 3 bytes, the log gives 4"}},
      {"a segment for a count of 0 or less",
       "A"s,
       -1,
       "",
       {"0: the original segment holds 1 byte, the log gives -1"}},
      // C:\new\x41, written C:\new\x41\0, would come back as C:, a line feed, ew and A: an
      // edited line of a string with a backslash is decoded into nothing it did not show.
      {"an edited line of a string that holds a backslash",
       "A\0C:\\new\\x41\0\0"s,
       14,
       "A\\0\nD:\\new\\x41\\0\n",
       {"2: string 2 holds a backslash, which this text form cannot tell from an escape: edit "
        "the string in the language's PO file (kelbo --po writes it), where a backslash is "
        "\\\\"}},
      {"the same string emptied",
       "A\0C:\\new\\x41\0\0"s,
       14,
       "A\\0\n\\0\n",
       {"2: string 2 holds a backslash, which this text form cannot tell from an escape: edit "
        "the string in the language's PO file (kelbo --po writes it), where a backslash is "
        "\\\\"}},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.label);
    const LanguageDecoding decoded = decode(c.original, c.count, c.file);
    // Any problem makes the decoding not ok and leaves the segment empty, so nothing of a refused
    // file is packed.
    EXPECT_FALSE(decoded.ok());
    // Compared as a whole list in order, so a missing, extra or reordered problem fails the case.
    EXPECT_EQ(shown(decoded.problems), c.problems);
    EXPECT_TRUE(decoded.segment.bytes.empty());
  }
}

// Problems and warnings as "LINE:COLUMN: message".
std::vector<std::string> placed(const std::vector<LanguageProblem>& findings) {
  // Column 0 marks a finding about the whole file or a whole line; other columns count bytes from
  // 1, so the \q in "T\\qk" is at column 2.
  std::vector<std::string> lines;
  for (const LanguageProblem& finding : findings) {
    lines.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
                    finding.message);
  }
  return lines;
}

std::string utf16le(const std::string& ascii) {
  // Right only for ASCII: each character becomes its byte and then a zero. The cases pass ASCII
  // text only, such as MAR.
  std::string wide;
  for (char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

std::string utf16be(const std::string& ascii) {
  // Zero byte first, then the character; the caller adds the FE FF byte order mark itself.
  std::string wide;
  for (char c : ascii) {
    wide += '\0';
    wide += c;
  }
  return wide;
}

std::string utf32le(const std::string& ascii) {
  // Each character is followed by three zero bytes, UTF-32 little-endian for ASCII text.
  std::string wide;
  for (char c : ascii) {
    wide += c;
    wide += "\0\0\0"s;
  }
  return wide;
}

struct TextCase {
  const char* label;
  std::string original;
  std::string file;
  // Same "LINE:COLUMN: message" form; unlike problems, warnings do not stop the packing.
  std::vector<std::string> problems;  // "LINE:COLUMN: message"
  std::vector<std::string> warnings;
  // Compared only when no problem is expected, after being padded with zeros to the original's
  // size.
  std::string segment;  // the result, when there is no problem, without the zero bytes of room
};

// Tail of the warning for a backslash whose next character starts no escape, after the backslash
// and that character.
constexpr const char* kUnknownEscape =
    " is no escape: packed as the characters themselves (the escapes are \\t, \\n, \\r, \\xHH, "
    "and \\0 at a line's end)";
constexpr const char* kInnerZero =
    "\\0 before the line's end is packed as the two characters \\ and 0: only the \\0 at a "
    "line's end ends a string";
// Added to the UTF-16 and UTF-32 messages found by their zero bytes, but not to the one found by a
// big-endian byte order mark.
constexpr const char* kUtf8Advice = ", UTF-8 like the original: save it as UTF-8";

// What the text of a file is held to: its encoding, the escapes, the printf directives.
TEST(LanguageFile, HoldsTheTextToTheLanguagesBytes) {
  // german holds a two-byte UTF-8 character, so its lines are checked as UTF-8; ascii holds only
  // ASCII, so its lines are held to no encoding. Both end in zeros of room for strings that grow.
  const std::string german = "Deutsch\0M\xc3\x84R\0%d von %s\0\0\0\0\0\0"s;
  const std::string ascii = "Tak\0%s: %5d%%\0\0\0\0\0"s;
  const TextCase cases[] = {
      {"a UTF-8 byte order mark is dropped",
       german,
       "\xef\xbb\xbfSprache\\0\nM\xc3\x84R\\0\n%d von %s\\0\n",
       {},
       {"1:1: the UTF-8 byte order mark at the start is dropped: the language's bytes begin with "
        "none"},
       "Sprache\0M\xc3\x84R\0%d von %s\0\0\0\0\0"s},
      {"a byte order mark before kelbo's own text changes nothing",
       german,
       "\xef\xbb\xbf" + renderText(view(german)),
       {},
       {"1:1: the UTF-8 byte order mark at the start is dropped: the language's bytes begin with "
        "none"},
       german},
      {"a byte order mark the original begins with too is its bytes",
       "\xef\xbb\xbfX\0\0"s,
       "\xef\xbb\xbfY\\0\n",
       {},
       {},
       "\xef\xbb\xbfY\0\0"s},
      {"UTF-16, little-endian by its zero bytes",
       german,
       utf16le("Deutsch\\0\r\nMAR\\0\r\n%d von %s\\0\r\n"),
       {"0:0: the file is UTF-16 (little-endian, by its zero bytes); a language file holds the "
        "language's own bytes"s +
        kUtf8Advice},
       {},
       ""},
      {"UTF-16, big-endian by its byte order mark",
       ascii,
       "\xfe\xff"s + utf16be("Tak\\0\n"),
       {"0:0: the file is UTF-16 (big-endian, by its byte order mark); a language file holds the "
        "language's own bytes, as kelbo wrote them: save it in the original's encoding"},
       {},
       ""},
      {"UTF-32, little-endian by its zero bytes",
       german,
       utf32le("Deutsch\\0\r\nMAR\\0\r\n"),
       {"0:0: the file is UTF-32 (little-endian, by its zero bytes); a language file holds the "
        "language's own bytes"s +
        kUtf8Advice},
       {},
       ""},
      {"a line in cp1252 in a UTF-8 language",
       german,
       "Deutsch\\0\nM\xc4R\\0\n%d von %s\\0\n",
       {"2:2: the line is not UTF-8 like the rest of the language (the byte C4 here begins no "
        "UTF-8 character): save the file as UTF-8"},
       {},
       ""},
      {"a UTF-8 character cut short",
       german,
       "Deutsch\\0\nM\xc3R\\0\n%d von %s\\0\n",
       {"2:2: the line is not UTF-8 like the rest of the language (the byte C3 here begins no "
        "UTF-8 character): save the file as UTF-8"},
       {},
       ""},
      {"a language of ASCII holds its lines to no encoding",
       ascii,
       "T\xe5k\\0\n%s: %5d%%\\0\n",
       {},
       {},
       "T\xe5k\0%s: %5d%%\0\0\0\0\0"s},
      {"backslashes that start no escape",
       ascii,
       "T\\qk\\0\n%s: %5d%%\\0\n",
       {},
       {"1:2: \\q"s + kUnknownEscape},
       "T\\qk\0%s: %5d%%\0\0\0\0"s},
      {"\\x without two hex digits, and \\0 inside a line",
       ascii,
       "T\\x4k\\0\n%s:\\0 %5d%%\\0\n",
       {},
       {"1:2: \\x4k is no escape (\\x takes two hex digits): packed as the characters themselves",
        "2:4: "s + kInnerZero},
       "T\\x4k\0%s:\\0 %5d%%\0\0"s},
      {"a doubled backslash before a letter is judged by its second",
       ascii,
       "T\\\\ak\\0\n%s: %5d%%\\0\n",
       {},
       {"1:3: \\a"s + kUnknownEscape},
       "T\\\\ak\0%s: %5d%%\0\0"s},
      {"escapes kelbo writes, and a backslash at a string's end, are no warning",
       ascii,
       "\\t\\n\\r\\x41\\\\0\n%s: %5d%%\\0\n",
       {},
       {},
       "\t\n\rA\\\0%s: %5d%%\0"s},
      {"a directive of another type",
       ascii,
       "Tak\\0\n%s: %5s%%\\0\n",
       {"2:5: the printf directives are %s %5s, the original's %s %5d: the firmware passes the "
        "values of the original's, in their order"
        ", so the device would read values it is not given, or take one for another "
        "(--allow-format-change packs it all the same)"},
       {},
       ""},
      {"a directive dropped",
       ascii,
       "Tak\\0\n%s: 5\\0\n",
       {},
       {"2:0: the printf directives are %s, the original's %s %5d: the firmware passes the values "
        "of the original's, in their order"},
       "Tak\0%s: 5\0\0\0\0\0\0\0\0"s},
      {"directives swapped",
       ascii,
       "Tak\\0\n%d: %s\\0\n",
       {"2:1: the printf directives are %d %s, the original's %s %5d: the firmware passes the "
        "values of the original's, in their order"
        ", so the device would read values it is not given, or take one for another "
        "(--allow-format-change packs it all the same)"},
       {},
       ""},
      {"flags, width, %i for %d and %% are no difference",
       ascii,
       "Tak\\0\nW %-8s=%i%%\\0\n",
       {},
       {},
       "Tak\0W %-8s=%i%%\0"s},
      {"a directive added where the original has none",
       ascii,
       "Tak %u\\0\n%s: %5d%%\\0\n",
       {"1:5: the printf directives are %u, the original's none: the firmware passes the values of "
        "the original's, in their order"
        ", so the device would read values it is not given, or take one for another "
        "(--allow-format-change packs it all the same)"},
       {},
       ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The count is the original's own size, so no case trips the count check.
    const LanguageDecoding decoded = decode(c.original, sizeOf(c.original), c.file);
    EXPECT_EQ(placed(decoded.problems), c.problems);
    EXPECT_EQ(placed(decoded.warnings), c.warnings);
    if (c.problems.empty()) {
      std::string segment = c.segment;
      // Pads the expected strings with zeros to the original's length, the room the decoder fills.
      segment.resize(c.original.size(), '\0');
      EXPECT_EQ(textOf(decoded.segment.bytes), segment);
    }
  }
}

TEST(LanguageFile, ListsAtMostAHundredProblems) {
  std::string file;
  // 150 lines of "a" without \0, each a line break inside a string, then a final "\0".
  for (int line = 0; line < 150; ++line) {
    file += "a\n";
  }
  file += "\\0";
  const LanguageDecoding decoded = decode("A\0"s, 2, file);
  ASSERT_EQ(decoded.problems.size(), kMaxLanguageProblems + 1);
  EXPECT_EQ(decoded.problems[0].line, 1u);
  EXPECT_EQ(decoded.problems[kMaxLanguageProblems - 1].line, kMaxLanguageProblems);
  EXPECT_EQ(decoded.problems.back().line, 0u);
  // 150 lines that end without \\0 and one more problem found after them: 51 beyond the limit.
  EXPECT_EQ(decoded.problems.back().message,
            "51 more problems follow: only the first 100 are listed");
}

TEST(LanguageFile, ListsAtMostAHundredWarnings) {
  std::string original;
  std::string file;
  for (int line = 0; line < 150; ++line) {
    original += "AB"s + '\0';
    // Each line "\q" plus \0 packs into 3 bytes, the size of "AB" plus its zero. The file fits
    // exactly, and only the 150 warnings for \q arise.
    file += "\\q\\0\n";
  }
  const LanguageDecoding decoded = decode(original, sizeOf(original), file);
  ASSERT_TRUE(decoded.ok()) << shown(decoded.problems).front();
  ASSERT_EQ(decoded.warnings.size(), kMaxLanguageProblems + 1);
  EXPECT_EQ(decoded.warnings[kMaxLanguageProblems - 1].line, kMaxLanguageProblems);
  EXPECT_EQ(decoded.warnings.back().message,
            "50 more warnings follow: only the first 100 are listed");
  // Every string changed, since the backslash-q replaces AB; the limit on listed warnings does not
  // limit the packing.
  EXPECT_EQ(decoded.segment.stringsChanged, 150u);
}

// A random segment: strings of bytes drawn mostly from those that play a part in the escaped
// form, a random number of zero bytes after them, sometimes cut inside a string.
std::string randomSegment(std::mt19937& random, bool withBackslash) {
  // The backslash appears three times in the literal, so it is drawn three times as often as each
  // other byte.
  static const std::string kFormBytes = "\\\\\\0tnrxX09afAF\r\n\t\x01\x1f\x7f\x80\xff"s;
  std::uniform_int_distribution<int> pick(0, 99);
  std::string segment;
  // 0 to 7 strings, each 0 to 11 bytes before its zero.
  const int strings = pick(random) % 8;
  for (int s = 0; s < strings; ++s) {
    const int length = pick(random) % 12;
    for (int i = 0; i < length; ++i) {
      const int kind = pick(random);
      // Half the bytes come from kFormBytes, a tenth are zero bytes that split a string, and the
      // rest are odd values from 1 to 199.
      char byte = kind < 50   ? kFormBytes[static_cast<size_t>(pick(random)) % kFormBytes.size()]
                  : kind < 60 ? '\0'
                              : static_cast<char>(pick(random) * 2 + 1);
      if (!withBackslash && byte == '\\') {
        // Without a backslash, each line's text alone decodes exactly, which the random-edit test
        // needs.
        byte = '/';
      }
      segment += byte;
    }
    segment += '\0';
  }
  // 0 to 3 zeros of room after the strings.
  segment += std::string(static_cast<size_t>(pick(random) % 4), '\0');
  if (!segment.empty() && pick(random) < 20) {
    // One time in five, the segment is cut to a shorter length, possibly to nothing or inside a
    // string.
    segment.resize(static_cast<size_t>(pick(random)) % segment.size());
  }
  return segment;
}

TEST(LanguageFile, RandomSegmentsComeBackFromKelbosRendering) {
  // A fixed seed makes each run test the same 3000 segments, and the trace prints the failing one.
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    const std::string segment = randomSegment(random, true);
    SCOPED_TRACE(::testing::PrintToString(segment));
    const std::string text = renderText(view(segment));
    // Only the two unedited forms: the rendering as it is and with LF line ends.
    for (const std::string& file : {text, withLfLineEnds(text)}) {
      const LanguageDecoding decoded = decode(segment, sizeOf(segment), file);
      ASSERT_EQ(shown(decoded.problems), std::vector<std::string>{});
      ASSERT_EQ(textOf(decoded.segment.bytes), segment);
      ASSERT_EQ(decoded.segment.stringsChanged, 0u);
    }
  }
}

// Every string different from the original's of the same number: each line is decoded from its
// text alone, which is exact for text without a backslash.
TEST(LanguageFile, RandomEditsDecodeToTheEditedSegment) {
  std::mt19937 random(161226);
  for (int round = 0; round < 3000; ++round) {
    const std::string edited = randomSegment(random, false);
    std::string original = edited;
    size_t strings = 0;
    for (char& byte : original) {
      if (byte != '\0') {
        // ASCII, so that an edit is held to no encoding; each byte another, and no backslash,
        // whose string could be edited in the PO file only.
        byte = static_cast<char>(static_cast<uint8_t>(byte) % 127 + 1);
        if (byte == '\\') {
          // A backslash in the original would make the edited string a problem that only the PO
          // file can take.
          byte = '/';
        }
      } else {
        ++strings;
      }
    }
    if (!edited.empty() && edited.back() != '\0') {
      ++strings;
    }
    SCOPED_TRACE(::testing::PrintToString(edited));
    const std::string text = renderText(view(edited));
    for (const std::string& file : {text, withLfLineEnds(text)}) {
      // Random bytes make printf directives of their own: their judgement is not the point here.
      LanguageRules rules;
      // Random bytes such as 0x25 form printf directives, which would otherwise be refused as
      // changed.
      rules.allowFormatChange = true;
      const LanguageDecoding decoded =
          decodeLanguageFile(view(original), sizeOf(original), view(file), rules);
      ASSERT_EQ(shown(decoded.problems), std::vector<std::string>{});
      ASSERT_EQ(textOf(decoded.segment.bytes), edited);
      // A segment of only zero bytes has no text that could differ, so a changed string is
      // required only when some byte is non-zero.
      if (edited.find_first_not_of('\0') != std::string::npos) {
        ASSERT_GT(decoded.segment.stringsChanged, 0u);
      }
    }
  }
}

// The fuzz target's entry checks its own rules and aborts when one breaks.
TEST(LanguageFile, ProbeHoldsForRandomInputs) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    // 0 to 255 random bytes per round, from a fixed seed so every run gives the same inputs.
    std::vector<uint8_t> input(static_cast<size_t>(byte(random)));
    for (uint8_t& b : input) {
      b = static_cast<uint8_t>(byte(random));
    }
    // The probe aborts the process when one of its rules breaks, so returning is the whole check.
    probeLanguageFile(input);
  }
  const std::string segment = "A\0B\\tC\0\0\0"s;
  // A hand-made input that joins a three-byte prefix, a segment holding a literal backslash-t, and
  // two lines of text.
  const std::string input = "\x00\x09\x00"s + segment + "A\\0\nXY\\tC\\0\n";
  probeLanguageFile(view(input));
}

}  // namespace
}  // namespace kelbo
