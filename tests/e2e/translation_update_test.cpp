// The way of a translation to a new firmware version, run with gettext's own tools as a
// translator runs them: the old package's PO file is merged with msgmerge into the template
// that kelbo --pot writes for the new package, and packed onto the new package. Between the two
// versions strings are inserted, removed and changed, so that the numbers of the strings after
// them move.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "package_builder/package_builder.h"
#include "package_builder/string_table.h"
#include "support/filter_program.h"
#include "support/run_kelbo.h"
#include "support/sample_packages.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::ScratchDir;

// A package with two languages: the first (the source) and the one a translator replaces, each
// with `room` zero bytes behind its strings.
build::Bytes packageOf(const std::vector<std::string>& source,
                       const std::vector<std::string>& language, size_t room) {
  const auto segment = [&](const std::vector<std::string>& strings) {
    build::Bytes bytes;
    for (const std::string& text : strings) {
      bytes.insert(bytes.end(), text.begin(), text.end());
      bytes.push_back(0);
    }
    bytes.insert(bytes.end(), room, 0);
    return bytes;
  };
  build::ByteImage fw(0x80, 0x11);
  build::LanguageLayout languages;
  languages.segments = {segment(source), segment(language)};
  build::putLanguages(fw, languages);
  fw.resize(fw.size() + 0x40, 0x11);
  return build::buildPackage(test::specWithP1(0x4100, fw.bytes()));
}

// Version 1 and version 2 of the firmware: "Radio" removed, "Podcasts" and "Timer" inserted,
// "Videos" changed to "Movies", and the number of every string after them moved.
const std::vector<std::string> kSource1{"English", "JAN",    "Music",    "Radio",
                                        "Videos",  "Photos", "%d songs", "Settings"};
const std::vector<std::string> kRussian1{"Русский", "ЯНВ",  "Музыка",   "Радио",
                                         "Видео",   "Фото", "%d песен", "Настройки"};
const std::vector<std::string> kSource2{"English", "JAN",   "Music",    "Podcasts", "Movies",
                                        "Photos",  "Timer", "%d songs", "Settings"};
const std::vector<std::string> kRussian2{"Русский", "ЯНВ",    "Музыка",   "Подкасты", "Фильмы",
                                         "Фото",    "Таймер", "%d песен", "Настройки"};
// The Polish translation of version 1, in place of Russian.
const std::vector<std::string> kPolish1{"Polski", "STY",     "Muzyka",     "Radio",
                                        "Wideo",  "Zdjęcia", "%d utworów", "Ustawienia"};

std::optional<fs::path> gettextTool(const std::string& name) {
  std::optional<fs::path> program = test::findProgram(name);
  EXPECT_TRUE(program) << name << " is not installed (Debian package gettext)";
  return program;
}

// Sets the msgstr of every entry of `po` whose msgid is source[i] to translation[i], as a
// translator does in a PO editor.
std::string translated(std::string po, const std::vector<std::string>& source,
                       const std::vector<std::string>& translation) {
  for (size_t i = 0; i < source.size(); ++i) {
    const std::string entry = "msgid \"" + source[i] + "\"\nmsgstr \"";
    const size_t at = po.find(entry);
    EXPECT_NE(at, std::string::npos) << source[i];
    const size_t start = at + entry.size();
    po.replace(start, po.find('"', start) - start, translation[i]);
  }
  return po;
}

TEST(TranslationUpdate, MsgmergeIntoTheNewTemplatePacksOntoTheNewPackage) {
  const std::optional<fs::path> msgmerge = gettextTool("msgmerge");
  const std::optional<fs::path> msgfmt = gettextTool("msgfmt");
  ASSERT_TRUE(msgmerge && msgfmt);
  ScratchDir dir;
  dir.write("v1.bin", packageOf(kSource1, kRussian1, 16));
  dir.write("v2.bin", packageOf(kSource2, kRussian2, 16));

  // The translation, made on version 1 and packed there.
  ASSERT_EQ(test::runKelbo(dir.path(), {"--po", "-C", "old", "v1.bin"}).status, 0);
  dir.write("old/lang_002.po",
            test::asBytes(translated(dir.readText("old/lang_002.po"), kSource1, kPolish1)));
  const ProcessResult first =
      test::runProgram(dir.path(), KELBO_PACK_BINARY, {"v1.bin", "old", "v1-pl.bin"});
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.errors, "");

  // Version 2: its template, and the translation merged into it.
  ASSERT_EQ(test::runKelbo(dir.path(), {"--pot", "-C", "new", "v2.bin"}).status, 0);
  const ProcessResult merged = test::runProgram(
      dir.path(), msgmerge->string(),
      {"--quiet", "--output-file=new/lang_002.po", "old/lang_002.po", "new/strings.pot"});
  ASSERT_EQ(merged.status, 0) << merged.errors;
  const std::string po = dir.readText("new/lang_002.po");
  // The entries of strings that left the package are obsolete; msgfmt passes over them.
  EXPECT_NE(po.find("#~ msgid \"Radio\""), std::string::npos) << po;
  const ProcessResult check = test::runProgram(
      dir.path(), msgfmt->string(), {"--check", "--output-file=/dev/null", "new/lang_002.po"});
  EXPECT_EQ(check.status, 0) << check.errors;

  const ProcessResult packed =
      test::runProgram(dir.path(), KELBO_PACK_BINARY, {"v2.bin", "new", "v2-pl.bin"});
  ASSERT_EQ(packed.status, 0) << packed.errors;
  ASSERT_EQ(test::runKelbo(dir.path(), {"-C", "again", "v2-pl.bin"}).status, 0);
  const std::string text = dir.readText("again/lang_002.txt");

  // Every string whose entry kept its msgid packs exactly; an entry that msgmerge matched by
  // likeness comes back fuzzy and keeps the new package's string, with a warning; a string new
  // in version 2 has no translation and shows the source's string, with a warning.
  std::vector<std::string> fuzzy;
  std::vector<std::string> untranslated;
  std::string expected;
  for (size_t i = 0; i < kSource2.size(); ++i) {
    std::string string = kRussian2[i];
    for (size_t j = 0; j < kSource1.size(); ++j) {
      if (kSource1[j] == kSource2[i]) {
        string = kPolish1[j];
      }
    }
    const std::string number = std::to_string(i + 1);
    const size_t entry = po.find("msgctxt \"" + number + "\"\n");
    ASSERT_NE(entry, std::string::npos) << number;
    const bool isFuzzy = po.rfind("#, fuzzy", entry) != std::string::npos &&
                         po.rfind("#, fuzzy", entry) > po.rfind("\n\n", entry);
    const bool isEmpty = po.find("msgstr \"\"\n", entry) < po.find("\n\n", entry);
    if (isFuzzy) {
      fuzzy.push_back(number);
      string = kRussian2[i];
    } else if (isEmpty) {
      untranslated.push_back(number);
      string = kSource2[i];
    }
    expected += string + "\\0\r\n";
  }
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // The strings after the removed "Radio" and the inserted "Timer" moved: msgmerge matched them
  // by likeness, as fuzzy. "Videos" became "Movies": its entry is obsolete, and "Movies" is new.
  EXPECT_EQ(fuzzy, (std::vector<std::string>{"8", "9"})) << po;
  EXPECT_EQ(untranslated, (std::vector<std::string>{"4", "5", "7"})) << po;
  EXPECT_EQ(expected,
            "Polski\\0\r\nSTY\\0\r\nMuzyka\\0\r\nPodcasts\\0\r\nMovies\\0\r\nZdjęcia\\0\r\n"
            "Timer\\0\r\n%d песен\\0\r\nНастройки\\0\r\n");
  for (const std::string& number : fuzzy) {
    EXPECT_NE(packed.errors.find("warning: the entry of string " + number + " is fuzzy"),
              std::string::npos)
        << packed.errors;
  }
  EXPECT_NE(packed.errors.find(": warning: 3 untranslated entries (an empty msgstr) pack the "
                               "first language's string, its msgid, as gettext shows an "
                               "untranslated entry: lines "),
            std::string::npos)
      << packed.errors;
  EXPECT_NE(packed.output.find("(from lang_002.po)"), std::string::npos) << packed.output;

  // The translator looks at the fuzzy entries and takes them all, and drops the obsolete ones:
  // msgattrib. The moved strings then pack their translation, without a warning of them.
  const std::optional<fs::path> msgattrib = gettextTool("msgattrib");
  ASSERT_TRUE(msgattrib);
  const ProcessResult cleared = test::runProgram(
      dir.path(), msgattrib->string(),
      {"--clear-fuzzy", "--no-obsolete", "--output-file=new/lang_002.po", "new/lang_002.po"});
  ASSERT_EQ(cleared.status, 0) << cleared.errors;
  const ProcessResult repacked =
      test::runProgram(dir.path(), KELBO_PACK_BINARY, {"--force", "v2.bin", "new", "v2-pl.bin"});
  ASSERT_EQ(repacked.status, 0) << repacked.errors;
  EXPECT_EQ(repacked.errors.find("fuzzy"), std::string::npos) << repacked.errors;
  fs::remove_all(dir / "again");
  ASSERT_EQ(test::runKelbo(dir.path(), {"-C", "again", "v2-pl.bin"}).status, 0);
  EXPECT_TRUE(dir.readText("again/lang_002.txt")
                  .starts_with("Polski\\0\r\nSTY\\0\r\nMuzyka\\0\r\nPodcasts\\0\r\nMovies\\0\r\n"
                               "Zdjęcia\\0\r\nTimer\\0\r\n%d utworów\\0\r\nUstawienia\\0\r\n"));
}

}  // namespace
}  // namespace kelbo
