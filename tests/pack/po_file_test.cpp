// The languages as PO files: what kelbo's export writes is judged by gettext's own programs
// (msgfmt --check accepts it; msgcat, which rewraps every literal, gives a file that reads back
// to the same strings), and the reader is held to PO files as translators' tools leave them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "forms/po_export.h"
#include "pack/po_reader.h"
#include "support/filter_program.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using test::ScratchDir;

// Copies the characters byte for byte with no change of encoding, so the non-UTF-8 cases reach the
// export as they are.
PoString bytesOf(const std::string& text) {
  return PoString(text.begin(), text.end());
}

// Builds a segment as the export sees it: `used` counts each string with its terminating zero, and
// `bytes` adds the spare room. For {"English", "JAN", "Videos"} with room 3, used is 8 + 4 + 7 =
// 19 and bytes is 22.
SegmentStrings stringsOf(const std::vector<std::string>& texts, size_t room) {
  SegmentStrings strings;
  for (const std::string& text : texts) {
    strings.strings.push_back(bytesOf(text));
    strings.used += text.size() + 1;
  }
  strings.bytes = strings.used + room;
  return strings;
}

// The source's strings, in the form readPoFile takes for checking each msgid.
std::vector<std::vector<uint8_t>> sourceOf(const SegmentStrings& strings) {
  return strings.strings;
}

// The three fields appear in the output as the Project-Id-Version, the PO-Revision-Date, and the
// file named in each "#:" reference and in the byte-04 comments, as the tests below check.
const PoHeader kHeader{"firmware.bin", "2026-12-16 14:00+0000", "lang_002.txt"};

// Runs a gettext program on `file` in `dir`; gives its status and standard error.
test::ProcessResult gettext(const ScratchDir& dir, const std::string& program,
                            const std::vector<std::string>& args) {
  const std::optional<std::filesystem::path> path = test::findProgram(program);
  // ADD_FAILURE marks the test failed but lets it go on, so a missing program is reported at each
  // call rather than ending the test.
  if (!path) {
    ADD_FAILURE() << program << " is not installed (Debian package gettext)";
    return {};
  }
  // The program runs in the scratch directory, so the bare file names in `args` resolve there.
  return test::runProgram(dir.path(), path->string(), args);
}

// `source` holds the first language's strings, `language` the translation exported against it, and
// `room` the spare bytes of the language's segment.
struct ExportCase {
  const char* name;
  std::vector<std::string> source;
  std::vector<std::string> language;
  size_t room;
};

class PoExportTest : public testing::TestWithParam<ExportCase> {};

// Each string of the language comes back from the PO file, and from msgcat's rewrapping of it,
// as the same bytes; each msgid is the source's string (the reader refuses any other).
TEST_P(PoExportTest, GettextAcceptsItAndItReadsBackToTheSameStrings) {
  const ExportCase& c = GetParam();
  const SegmentStrings source = stringsOf(c.source, 0);
  const SegmentStrings language = stringsOf(c.language, c.room);
  ScratchDir dir;
  // The translation and the template share one header; the template is written from the source
  // alone.
  dir.write("lang_002.po", test::asBytes(writePoText(source, language, kHeader)));
  dir.write("strings.pot", test::asBytes(writePotText(source, kHeader)));
  // Each file is first checked by msgfmt and rewrapped by msgcat, because the read-back loops
  // below need the cat- files this loop writes.
  for (const char* file : {"lang_002.po", "strings.pot"}) {
    const test::ProcessResult check =
        gettext(dir, "msgfmt", {"--check", "--output-file=/dev/null", file});
    EXPECT_EQ(check.status, 0) << file << ": " << check.errors << "\n" << dir.readText(file);
    const test::ProcessResult cat =
        gettext(dir, "msgcat", {"--width=30", "--output-file=cat-" + std::string(file), file});
    EXPECT_EQ(cat.status, 0) << file << ": " << cat.errors;
  }
  for (const char* file : {"lang_002.po", "cat-lang_002.po"}) {
    // The reader gets the file's bytes, the source strings each msgid must equal, and how many
    // strings the language has, which bounds the msgctxt numbers.
    const PoReading read = readPoFile(dir.read(file), sourceOf(source), language.strings.size());
    // front() is reached only when the assertion fails, that is, when there is at least one
    // problem.
    ASSERT_TRUE(read.problems.empty()) << file << ": " << read.problems.front().message;
    EXPECT_TRUE(read.warnings.empty());
    for (size_t i = 0; i < language.strings.size(); ++i) {
      // An empty language string is exported as an untranslated entry, and it must come back
      // flagged as such rather than as the msgid's text.
      if (language.strings[i].empty()) {
        // Untranslated, which keeps a string that is empty in the language empty.
        ASSERT_TRUE(read.translations[i]) << file << " string " << i + 1;
        EXPECT_TRUE(read.translations[i]->untranslated) << file << " string " << i + 1;
      } else {
        ASSERT_TRUE(read.translations[i]) << file << " string " << i + 1;
        EXPECT_EQ(read.translations[i]->text, language.strings[i]) << file << " string " << i + 1;
      }
    }
  }
  // The template: every msgid, untranslated.
  for (const char* file : {"strings.pot", "cat-strings.pot"}) {
    // The template is read against the source's own count. Each entry must come back flagged
    // untranslated, with its msgid as its text.
    const PoReading read = readPoFile(dir.read(file), sourceOf(source), source.strings.size());
    ASSERT_TRUE(read.problems.empty()) << file << ": " << read.problems.front().message;
    for (size_t i = 0; i < read.translations.size(); ++i) {
      ASSERT_TRUE(read.translations[i]);
      EXPECT_TRUE(read.translations[i]->untranslated);
      EXPECT_EQ(read.translations[i]->text, source.strings[i]);
    }
  }
  // Rewritten by msgcat as it stands, the file is the same bytes: its control bytes are written
  // as msgcat writes them.
  const test::ProcessResult same =
      gettext(dir, "msgcat", {"--output-file=same-lang_002.po", "lang_002.po"});
  EXPECT_EQ(same.status, 0) << same.errors;
  EXPECT_EQ(dir.readText("same-lang_002.po"), dir.readText("lang_002.po"));
}

// The C++ literals are split where a hex escape would swallow the next character: "\x01" "7" keeps
// 7 a byte of its own, as "\xE7" "ais" keeps 'a', since a hex escape takes every hex digit that
// follows. LanguageLongerThanTheSource gives the language a third string with no source string to
// match. EmptyStringsKeepTheirNumber reads each index back separately, so an empty string must not
// shift the strings after it.
INSTANTIATE_TEST_SUITE_P(
    Strings, PoExportTest,
    testing::Values(
        ExportCase{"Plain", {"English", "JAN", "Videos"}, {"Deutsch", "JAN", "Filme"}, 3},
        ExportCase{"Escapes",
                   {"a\\b", "say \"hi\"", "tab\there", "cr\rhere", "bell\a\b\f\v"},
                   {"a\\tb", "sag \"hallo\"", "\t", "x\ry", "\a\b\f\v"},
                   0},
        ExportCase{"ControlBytesAsTheyAre",
                   {"\x01 battery", "del\x7F", "esc\x1B[0m",
                    "\x01"
                    "7"},
                   {"\x01 Batterie", "\x7F", "\x1B\x1B",
                    "\x01"
                    "7"},
                   1},
        ExportCase{"LineFeedsWrapTheLiterals",
                   {"line one\nline two\nthree\n", "\n", "a\n\nb"},
                   {"Zeile eins\nZeile zwei\n", "\n", "x\n\ny"},
                   2},
        ExportCase{
            "EmptyStringsKeepTheirNumber", {"One", "", "Three", ""}, {"Eins", "", "", ""}, 0},
        ExportCase{"PrintfDirectives",
                   {"%d files", "%s of %s", "100%%", "%-5.2lu left", "50 %"},
                   {"%d Dateien", "%s von %s", "100%%", "noch %-5.2lu", "50 %"},
                   0},
        ExportCase{
            "Utf8Letters", {"English", "Settings", "Ω"}, {"Русский", "Настройки", "Ωμέγα ✓ 😀"}, 4},
        ExportCase{"BytesThatAreNotUtf8",  // ISO-8859-1, byte for byte
                   {"English", "Caf\xE9"},
                   {"Fran\xE7"
                    "ais",
                    "\xFF\x80\xA0"},
                   0},
        ExportCase{
            "LanguageLongerThanTheSource", {"English", "JAN"}, {"Deutsch", "JAN", "mehr"}, 0},
        ExportCase{"SourceOfOneString", {"English"}, {"Deutsch"}, 0}),
    [](const testing::TestParamInfo<ExportCase>& info) { return info.param.name; });

TEST(PoExport, EntriesSayTheNumberLineLengthAndRoom) {
  // "%d files" is 8 bytes. The language uses 8 + 11 = 19 bytes, which with 5 bytes of room makes
  // 24.
  const SegmentStrings source = stringsOf({"English", "%d files"}, 0);
  const SegmentStrings language = stringsOf({"Deutsch", "%d Dateien"}, 5);
  const std::string text = writePoText(source, language, kHeader);
  EXPECT_NE(text.find("\n#. 10 bytes; the language has 5 bytes of room: this string can take 15 "
                      "bytes\n#: lang_002.txt:2\n#, c-format\nmsgctxt \"2\"\nmsgid \"%d files\"\n"
                      "msgstr \"%d Dateien\"\n"),
            std::string::npos)
      << text;
  // The Language field is written empty.
  EXPECT_NE(text.find("\"Language: \\n\""), std::string::npos);  // for the translator
  EXPECT_NE(text.find("charset=UTF-8"), std::string::npos);
  EXPECT_NE(text.find("\"Project-Id-Version: firmware.bin\\n\""), std::string::npos);
  EXPECT_NE(text.find("\"PO-Revision-Date: 2026-12-16 14:00+0000\\n\""), std::string::npos);
}

// gettext refuses the byte 04 (its context separator) in any string: such a string gets no
// entry, only a comment, and the file stays one that gettext reads.
TEST(PoExport, AStringWithTheByte04HasNoEntry) {
  // The byte 04 sits in the source's string 2 and in the language's string 3, so both sides are
  // exercised.
  const SegmentStrings source = stringsOf({"English", "a\x04z", "Videos"}, 0);
  const SegmentStrings language = stringsOf({"Deutsch", "b", "Fil\x04me"}, 0);
  ScratchDir dir;
  dir.write("lang_002.po", test::asBytes(writePoText(source, language, kHeader)));
  dir.write("strings.pot", test::asBytes(writePotText(source, kHeader)));
  for (const char* file : {"lang_002.po", "strings.pot"}) {
    const test::ProcessResult check =
        gettext(dir, "msgfmt", {"--check", "--output-file=/dev/null", file});
    EXPECT_EQ(check.status, 0) << file << ": " << check.errors;
  }
  const std::string text = dir.readText("lang_002.po");
  // The comment numbers the string from 1 and points to the same line number of lang_002.txt.
  EXPECT_NE(text.find("\n# String 2 holds the byte 04, which a PO file cannot carry: edit it in "
                      "lang_002.txt, line 2.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n# String 3 holds the byte 04"), std::string::npos);
  // With no entry, strings 2 and 3 read back as no translation, which leaves them as they are;
  // string 1 still has its entry.
  const PoReading read = readPoFile(dir.read("lang_002.po"), sourceOf(source), 3);
  EXPECT_TRUE(read.problems.empty());
  ASSERT_TRUE(read.translations[0]);
  EXPECT_FALSE(read.translations[1]);
  EXPECT_FALSE(read.translations[2]);
}

TEST(PoExport, SplitSegmentKeepsEmptyStringsAndCountsTheRoom) {
  // Zeros after the last string are room, not empty strings, while the zero between 'a' and 'b' is
  // an empty string. "a", "" and "b" use 2 + 1 + 2 = 5 bytes, leaving 2 of the 7.
  const std::vector<uint8_t> segment{'a', 0, 0, 'b', 0, 0, 0};
  const SegmentStrings strings = splitSegment(segment);
  EXPECT_EQ(strings.strings, (std::vector<PoString>{bytesOf("a"), {}, bytesOf("b")}));
  EXPECT_EQ(strings.used, 5u);
  EXPECT_EQ(strings.room(), 2u);
  // A segment that ends inside its last string.
  const std::vector<uint8_t> cut{'a', 0, 'b', 'c'};
  EXPECT_EQ(splitSegment(cut).strings, (std::vector<PoString>{bytesOf("a"), bytesOf("bc")}));
  EXPECT_EQ(splitSegment(cut).room(), 0u);
  // A segment of nothing but zeros is all room.
  EXPECT_TRUE(splitSegment(std::vector<uint8_t>(4, 0)).strings.empty());
}

// ----- The reader, over PO files as translators' tools leave them -----

const std::vector<std::vector<uint8_t>> kSource{bytesOf("English"), bytesOf("JAN"),
                                                bytesOf("Videos"), bytesOf("%d files")};

std::string header(const std::string& charset = "UTF-8") {
  return "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: firmware.bin\\n\"\n"
         "\"Content-Type: text/plain; charset=" +
         charset + "\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n\n";
}

struct ReadCase {
  const char* name;
  std::string file;
  // What each number gives: the new text, or "=" to keep the string.
  std::vector<std::string> expected;
  std::vector<std::string> problems;  // "LINE: part of the message"
  std::vector<std::string> warnings;
};

class PoReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(PoReadTest, GivesTheStringsAndTheFindings) {
  const ReadCase& c = GetParam();
  // The file goes in as raw bytes, zero bytes included.
  const PoReading read = readPoFile(std::vector<uint8_t>(c.file.begin(), c.file.end()), kSource, 4);
  // Turns each finding into "LINE: message", for comparing and for the failure output.
  const auto shown = [](const std::vector<LanguageProblem>& list) {
    std::vector<std::string> lines;
    for (const LanguageProblem& item : list) {
      lines.push_back(std::to_string(item.line) + ": " + item.message);
    }
    return lines;
  };
  const auto matches = [&](const std::vector<LanguageProblem>& found,
                           const std::vector<std::string>& wanted, const char* what) {
    const std::vector<std::string> lines = shown(found);
    ASSERT_EQ(lines.size(), wanted.size()) << what << ":\n" << testing::PrintToString(lines);
    for (size_t i = 0; i < wanted.size(); ++i) {
      const std::string number = wanted[i].substr(0, wanted[i].find(':'));
      EXPECT_TRUE(lines[i].starts_with(number + ":") &&
                  lines[i].find(wanted[i].substr(number.size() + 2)) != std::string::npos)
          << what << " " << i << ": " << lines[i] << "\nwanted: " << wanted[i];
    }
  };
  matches(read.problems, c.problems, "problems");
  matches(read.warnings, c.warnings, "warnings");
  // When problems are expected, the translations are not checked.
  if (!c.problems.empty()) {
    return;
  }
  ASSERT_EQ(read.translations.size(), c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    // "=" stands for no translation, so the language's string is left unchanged.
    if (c.expected[i] == "=") {
      EXPECT_FALSE(read.translations[i]) << "string " << i + 1;
    } else {
      ASSERT_TRUE(read.translations[i]) << "string " << i + 1;
      const std::string text(read.translations[i]->text.begin(), read.translations[i]->text.end());
      // An untranslated entry is compared as "untranslated " followed by its text, which here is
      // the msgid.
      EXPECT_EQ(read.translations[i]->untranslated ? "untranslated " + text : text, c.expected[i])
          << "string " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PoReadTest,
    testing::Values(
        ReadCase{"OneEntry",
                 header() + "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n",
                 {"=", "=", "Filme", "="},
                 {},
                 {}},
        ReadCase{"WrappedAndConcatenatedLiterals",
                 header() + "msgctxt \"3\"\nmsgid \"\"\n\"Vid\"\n  \"eos\"\nmsgstr \"Fi\" \"lme\"\n"
                            "\"\" \"!\"\n",
                 {"=", "=", "Filme!", "="},
                 {},
                 {}},
        ReadCase{"EveryEscapeGettextTakes",
                 header() +
                     "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"\\n\\t\\b\\r\\f\\v\\a\\\\\\\""
                     "\\101\\x42\\7\\0017\"\n",
                 {"=", "=",
                  "\n\t\b\r\f\v\a\\\"AB\a\x01"
                  "7",
                  "="},
                 {},
                 {}},
        // A zero byte would end the string in gettext's reader without a word: refused, at its
        // line, as the text form refuses it; an escape in a comment is no string's.
        ReadCase{"ZeroByteEscapes",
                 header() +
                     "# a note: \\000\nmsgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Fil\\000me\"\n"
                     "\nmsgctxt \"2\"\nmsgid \"JAN\"\nmsgstr \"J\" \"\\x00\"\n"
                     "\nmsgctxt \"1\"\nmsgid \"English\"\nmsgstr \"\"\n\"D\\0\"\n",
                 {},
                 {"10: a zero byte inside a string", "14: a zero byte inside a string",
                  "19: a zero byte inside a string"},
                 {}},
        ReadCase{"ARawZeroByte",
                 header() + "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Fil" + std::string(1, '\0') +
                     "me\"\n",
                 {},
                 {"9: a zero byte inside a string"},
                 {}},
        ReadCase{"CrLfLineEnds",
                 "msgid \"\"\r\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\r\n\r\n"
                 "msgctxt \"1\"\r\nmsgid \"English\"\r\nmsgstr \"Deutsch\"\r\n",
                 {"Deutsch", "=", "=", "="},
                 {},
                 {}},
        ReadCase{"ByteOrderMarkIsDropped",
                 "\xEF\xBB\xBF" + header() + "msgctxt \"2\"\nmsgid \"JAN\"\nmsgstr \"Jän\"\n",
                 {"=", "Jän", "=", "="},
                 {},
                 {}},
        ReadCase{
            "PreviousMsgidCommentsAndHeaderFieldsInAnyOrder",
            "msgid \"\"\nmsgstr \"\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n\"Language: de\\n\"\n"
            "\"Content-Type: text/plain; charset=utf-8\\n\"\n\"X-Generator: Poedit 3.2\\n\"\n\n"
            "# translator's note\n#. 6 bytes\n#: lang_002.txt:3\n#| msgctxt \"3\"\n"
            "#| msgid \"Video\"\nmsgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n",
            {"=", "=", "Filme", "="},
            {},
            {}},
        ReadCase{"EmptyMsgstrStandsForTheMsgid",
                 header() + "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"\"\n",
                 {"=", "=", "untranslated Videos", "="},
                 {},
                 {}},
        ReadCase{"FuzzyEntryIsKeptWithAWarning",
                 header() +
                     "#, fuzzy\nmsgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n"
                     "\n#, fuzzy, c-format\nmsgctxt \"4\"\nmsgid \"%d files\"\nmsgstr \"\"\n",
                 {"=", "=", "=", "="},
                 {},
                 {"10: the entry of string 3 is fuzzy"}},
        ReadCase{"MsgidOfAnotherString",
                 header() + "msgctxt \"3\"\nmsgid \"Video\"\nmsgstr \"Filme\"\n",
                 {},
                 {"9: the msgid of string 3 is \"Video\", but the first language's string 3 is "
                  "\"Videos\""},
                 {}},
        // As msgfmt, which compiles none of them: msgmerge leaves the entries of strings that
        // left the package so.
        ReadCase{"ObsoleteEntriesArePassedOver",
                 header() + "msgctxt \"2\"\nmsgid \"JAN\"\nmsgstr \"Jan\"\n\n"
                            "#~ msgctxt \"3\"\n#~ msgid \"Videos\"\n#~ msgstr \"Filme\"\n\n"
                            "#~ msgctxt \"9\"\n#~ msgid \"Gone\"\n#~ msgstr \"Weg\"\n",
                 {"=", "Jan", "=", "="},
                 {},
                 {}},
        ReadCase{"OnlyObsoleteEntries",
                 header() + "#~ msgctxt \"3\"\n#~ msgid \"Videos\"\n#~ msgstr \"Filme\"\n",
                 {},
                 {"0: holds no entry (an empty file, or a header alone)"},
                 {}},
        ReadCase{"HeaderAlone", header(), {}, {"0: holds no entry"}, {}},
        ReadCase{"EmptyFile", "", {}, {"0: holds no entry"}, {}},
        ReadCase{"NumberTheLanguageLacks",
                 header() + "msgctxt \"5\"\nmsgid \"more\"\nmsgstr \"mehr\"\n\nmsgctxt \"03\"\n"
                            "msgid \"Videos\"\nmsgstr \"Filme\"\n\nmsgctxt \"x\"\nmsgid \"a\"\n"
                            "msgstr \"b\"\n",
                 {},
                 {"9: msgctxt \"5\" is no number of the language's strings (1 to 4)",
                  "13: msgctxt \"03\" is no number", "17: msgctxt \"x\" is no number"},
                 {}},
        ReadCase{"EntryWithoutMsgctxt",
                 header() + "msgid \"Videos\"\nmsgstr \"Filme\"\n",
                 {},
                 {"8: an entry without msgctxt"},
                 {}},
        ReadCase{"PluralForms",
                 header() + "msgctxt \"4\"\nmsgid \"%d files\"\nmsgid_plural \"%d files\"\n"
                            "msgstr[0] \"%d Datei\"\nmsgstr[1] \"%d Dateien\"\n",
                 {},
                 {"10: an entry with plural forms"},
                 {}},
        ReadCase{"TwoEntriesOfOneNumber",
                 header() + "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n\n"
                            "msgctxt \"3\"\nmsgid \"Video\"\nmsgstr \"Videos\"\n",
                 {},
                 {"13: a second entry of string 3 (the first is at line 9)"},
                 {}},
        ReadCase{"TwoEntriesOfOneNumberAndMsgidAsGettextSeesThem",
                 header() + "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n\n"
                            "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Videos\"\n",
                 {},
                 {"12: gettext: duplicate message definition"},
                 {}},
        ReadCase{"SyntaxErrorsOfGettextWithTheirLines",
                 header() + "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Fil\\qme\"\nbad line\n",
                 {},
                 {"9: gettext: invalid control sequence", "10: gettext: keyword \"bad\" unknown",
                  "10: gettext: syntax error", "10: gettext: keyword \"line\" unknown"},
                 {}},
        ReadCase{"AnotherCharset",
                 header("KOI8-R") + "msgctxt \"3\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n",
                 {},
                 {"2: the header names the charset koi8-r"},
                 {}},
        ReadCase{"Utf16",
                 std::string("\xFF\xFEm\0s\0g\0", 8),
                 {},
                 {"0: the file is UTF-16 or UTF-32"},
                 {}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// ----- PO strings made into a segment: the rules of a language file -----

struct SegmentCase {
  const char* name;
  // One element per string, in order; nullopt leaves that string as it is.
  std::vector<std::optional<StringEdit>> edits;
  // Compared only when no problems are expected.
  std::string segment;  // the new segment's bytes, when it packs
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

class PoSegmentTest : public testing::TestWithParam<SegmentCase> {};

// The original: "Größe\0%d files\0Ende\0\0" (24 bytes, UTF-8 beyond ASCII, 2 bytes of room).
TEST_P(PoSegmentTest, HoldsTheStringsToTheLanguageFileRules) {
  const SegmentCase& c = GetParam();
  // "Größe" takes 7 bytes, so with terminators the three strings take 8 + 9 + 5 = 22 bytes, plus 2
  // zeros of room for 24. The literal is split after \x9F because 'e' is a hex digit.
  const std::string original(
      "Gr\xC3\xB6\xC3\x9F"
      "e\0%d files\0Ende\0\0\0",
      24);
  const std::vector<uint8_t> bytes(original.begin(), original.end());
  // 24 is the size the language holds, and the new strings must fit within it.
  const LanguageDecoding decoded = applyStringEdits(bytes, 24, c.edits);
  std::vector<std::string> problems;
  for (const LanguageProblem& p : decoded.problems) {
    problems.push_back(std::to_string(p.line) + ": " + p.message);
  }
  std::vector<std::string> warnings;
  for (const LanguageProblem& w : decoded.warnings) {
    // Warnings also carry a column, which every case below expects to be 0.
    warnings.push_back(std::to_string(w.line) + ":" + std::to_string(w.column) + ": " + w.message);
  }
  EXPECT_EQ(problems, c.problems);
  EXPECT_EQ(warnings, c.warnings);
  if (c.problems.empty()) {
    EXPECT_EQ(std::string(decoded.segment.bytes.begin(), decoded.segment.bytes.end()), c.segment);
  }
}

// The bytes of a string literal, zero bytes included, without the literal's own last one.
template <size_t N>
std::string raw(const char (&literal)[N]) {
  // N counts the literal's own terminator, which is dropped; embedded zeros stay because the
  // length is given.
  return std::string(literal, N - 1);
}

// An edit without a msgid; the cases below check its directives against the original string.
StringEdit edit(const std::string& text, size_t line) {
  StringEdit made;
  made.text.assign(text.begin(), text.end());
  made.line = line;
  return made;
}

// An entry whose msgid is `source`.
StringEdit translation(const std::string& text, const std::string& source, size_t line) {
  StringEdit made = edit(text, line);
  // Only entries made here carry a msgid; the optional is built from the bytes of `source`.
  made.source.emplace(source.begin(), source.end());
  return made;
}

// An untranslated entry (an empty msgstr) of the msgid `source`.
StringEdit untranslated(const std::string& source, size_t line) {
  // Text and msgid are both the source, as an empty msgstr reads back from a PO file.
  StringEdit made = translation(source, source, line);
  made.untranslated = true;
  return made;
}

// IntoTheRoom: "Enden" needs 6 bytes to "Ende"'s 5, taking one of the 2 room bytes. Shorter: "X"
// frees 6 bytes, so the strings close up and zeros fill the rest to 24. PastTheEnd: "Größer" grows
// by 1 and "Endende" by 3, giving 9 + 9 + 8 = 26 bytes against 24. NotUtf8: F6 is byte 3 of the
// string, counted from 1. PrintfSameArgumentOtherSpelling: "%-4i Dat." takes 10 bytes, one from
// the room. UntranslatedTakesTheMsgid packs 5 + 9 + 4 = 18 bytes, then zero-pads to 24.
INSTANTIATE_TEST_SUITE_P(
    Edits, PoSegmentTest,
    testing::Values(
        SegmentCase{"NoneKeepsTheSegment",
                    {},
                    raw("Gr\xC3\xB6\xC3\x9F"
                        "e\0%d files\0Ende\0\0\0"),
                    {},
                    {}},
        SegmentCase{"IntoTheRoom",
                    {std::nullopt, std::nullopt, edit("Enden", 14)},
                    raw("Gr\xC3\xB6\xC3\x9F"
                        "e\0%d files\0Enden\0\0"),
                    {},
                    {}},
        SegmentCase{"Shorter", {edit("X", 6)}, raw("X\0%d files\0Ende\0\0\0\0\0\0\0\0\0"), {}, {}},
        SegmentCase{"PastTheEnd",
                    {edit("Gr\xC3\xB6\xC3\x9F"
                          "er",
                          6),
                     std::nullopt, edit("Endende", 14)},
                    "",
                    {"14: longer than the language by 2 bytes: the strings need 26 bytes, the "
                     "language holds 24; the strings that grew most: 3 (+3 bytes), 1 (+1 byte)"},
                    {}},
        SegmentCase{"NotUtf8",
                    {edit("Gr\xF6\xDF"
                          "e",
                          6)},
                    "",
                    {"6: the string is not UTF-8 like the rest of the language (the byte F6 at its "
                     "byte 3 begins no UTF-8 character): save the file as UTF-8"},
                    {}},
        SegmentCase{"PrintfConversionDiffers",
                    {std::nullopt, edit("%s Dateien", 10)},
                    "",
                    {"10: the printf directives are %s, the original's %d: the firmware passes "
                     "the values of the original's, in their order, so the device would read "
                     "values it is not given, or take one for another (--allow-format-change "
                     "packs it all the same)"},
                    {}},
        SegmentCase{"PrintfMoreDirectives",
                    {std::nullopt, edit("%d %d", 10)},
                    "",
                    {"10: the printf directives are %d %d, the original's %d: the firmware passes "
                     "the values of the original's, in their order, so the device would read "
                     "values it is not given, or take one for another (--allow-format-change "
                     "packs it all the same)"},
                    {}},
        SegmentCase{"PrintfFewerDirectivesWarn",
                    {std::nullopt, edit("Dateien", 10)},
                    raw("Gr\xC3\xB6\xC3\x9F"
                        "e\0Dateien\0Ende\0\0\0\0"),
                    {},
                    {"10:0: the printf directives are none, the original's %d: the firmware "
                     "passes the values of the original's, in their order"}},
        // gettext's c-format check: %u and %x take the same argument, flags and width do not
        // count.
        SegmentCase{"PrintfSameArgumentOtherSpelling",
                    {std::nullopt, translation("%-4i Dat.", "%d files", 10)},
                    raw("Gr\xC3\xB6\xC3\x9F"
                        "e\0%-4i Dat.\0Ende\0\0"),
                    {},
                    {}},
        // The msgid is the source whose values the firmware passes.
        SegmentCase{"PrintfAgainstTheMsgid",
                    {std::nullopt, translation("%s Dat.", "%s files", 10)},
                    raw("Gr\xC3\xB6\xC3\x9F"
                        "e\0%s Dat.\0Ende\0\0\0\0"),
                    {},
                    {}},
        SegmentCase{"UntranslatedTakesTheMsgid",
                    {untranslated("Size", 6), std::nullopt, untranslated("End", 14)},
                    raw("Size\0%d files\0End\0\0\0\0\0\0\0"),
                    {},
                    {"6:0: 2 untranslated entries (an empty msgstr) pack the first language's "
                     "string, its msgid, as gettext shows an untranslated entry: lines 6, 14"}}),
    [](const testing::TestParamInfo<SegmentCase>& info) { return info.param.name; });

// A string that is empty in the language stays empty when its entry is untranslated: an
// unedited export of such a language packs as no change, without a warning.
TEST(PoSegment, UntranslatedEntryOfAnEmptyStringKeepsItEmpty) {
  // The strings "Start", "" and "Stop", with one zero of room, in 13 bytes. String 2's entry is
  // untranslated, with the msgid "Pause".
  const std::string original("Start\0\0Stop\0\0", 13);
  const std::vector<uint8_t> bytes(original.begin(), original.end());
  const std::vector<std::optional<StringEdit>> edits{std::nullopt, untranslated("Pause", 9)};
  const LanguageDecoding decoded = applyStringEdits(bytes, 13, edits);
  EXPECT_TRUE(decoded.problems.empty());
  EXPECT_TRUE(decoded.warnings.empty());
  // Unchanged bytes and a stringsChanged of 0 show that the msgid "Pause" was not packed.
  EXPECT_EQ(decoded.segment.bytes, bytes);
  EXPECT_EQ(decoded.segment.stringsChanged, 0u);
}

// --allow-format-change packs a string whose directives differ, with a warning.
TEST(PoSegment, AllowedFormatChangeIsAWarning) {
  const std::string original("%d files\0", 9);
  const std::vector<uint8_t> bytes(original.begin(), original.end());
  // "%s f" takes 5 bytes of the 9, so four zeros follow its terminator.
  const std::vector<std::optional<StringEdit>> edits{edit("%s f", 7)};
  LanguageRules rules;
  // Without this flag, the differing directive is a problem, as in PrintfConversionDiffers.
  rules.allowFormatChange = true;
  const LanguageDecoding decoded = applyStringEdits(bytes, 9, edits, rules);
  EXPECT_TRUE(decoded.problems.empty());
  ASSERT_EQ(decoded.warnings.size(), 1u);
  EXPECT_EQ(decoded.warnings[0].message,
            "the printf directives are %s, the original's %d: the firmware passes the values of "
            "the original's, in their order");
  // The expected string is built with a length of 9, so its zero bytes take part in the
  // comparison.
  EXPECT_EQ(std::string(decoded.segment.bytes.begin(), decoded.segment.bytes.end()),
            std::string("%s f\0\0\0\0\0", 9));
}

}  // namespace
}  // namespace kelbo
