// The way of a translation to a new firmware version, run with gettext's own tools as a
// translator runs them: the old package's PO file is merged with msgmerge into the template
// that kelbo --pot writes for the new package, and packed onto the new package. Between the two
// versions strings are inserted, removed and changed, so that the numbers of the strings after
// them move.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "io/package_reader.h"
#include "pack/po_reader.h"
#include "package/discover_layout.h"
#include "package_builder/demo_package.h"
#include "package_builder/package_builder.h"
#include "package_builder/string_table.h"
#include "resources/languages.h"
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
  return build::buildPackage(test::recipeWithP1(0x4100, fw.bytes()));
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
  // Polish letters that no language of the package holds: most likely no glyph on the device.
  EXPECT_EQ(first.errors,
            "old/lang_002.po:53: warning: the character U+0119 (ę) stands in no string of the "
            "package's UTF-8 languages: most likely the device's fonts have no glyph for it\n"
            "old/lang_002.po:60: warning: the character U+00F3 (ó) stands in no string of the "
            "package's UTF-8 languages: most likely the device's fonts have no glyph for it\n");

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
  // likeness comes back fuzzy and, as gettext takes it, shows the source's string, as a string
  // new in version 2 without a translation does, each kind with a warning.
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
      string = kSource2[i];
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
            "Timer\\0\r\n%d songs\\0\r\nSettings\\0\r\n");
  EXPECT_NE(packed.errors.find(": warning: 2 fuzzy entries pack the first language's string, its "
                               "msgid, as gettext shows a fuzzy entry (check each translation "
                               "and remove its fuzzy flag, or pack them with --use-fuzzy): lines "),
            std::string::npos)
      << packed.errors;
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

// ----- Three versions of the demo firmware, one Polish translation carried through them -----

using Strings = std::vector<std::string>;

// The strings of the language file `name` of the package at `path`, as the firmware holds them.
Strings languageOf(const fs::path& path, const std::string& name) {
  const std::optional<PackageReader> package = loadPackage(path.string());
  EXPECT_TRUE(package) << path;
  if (!package) {
    return {};
  }
  const Layout layout = discoverLayout(*package, false);
  for (const LayoutEntry& entry : layout.steps) {
    if (const auto* piece = std::get_if<Piece>(&entry); piece && piece->name == name) {
      const std::vector<uint8_t> bytes =
          package->bytesAt(piece->pos, static_cast<size_t>(std::max(piece->count, 0)));
      Strings strings;
      for (const std::span<const uint8_t> string : splitLanguageSegment(bytes).strings) {
        strings.emplace_back(string.begin(), string.end());
      }
      return strings;
    }
  }
  ADD_FAILURE() << name << " is not in " << path;
  return {};
}

// What gettext's rule packs from the PO file `po` onto `language` (the strings in the package),
// whose source is `source`: a translated entry its msgstr; an untranslated one, and a fuzzy one
// (unless `useFuzzy`, or unless its msgstr is the language's own string), its msgid; a string
// without an entry stays.
Strings expectedFrom(const std::string& po, const Strings& source, const Strings& language,
                     bool useFuzzy) {
  std::vector<std::vector<uint8_t>> ids;
  for (const std::string& text : source) {
    ids.emplace_back(text.begin(), text.end());
  }
  const PoReading reading = readPoFile(test::asBytes(po), ids, language.size());
  EXPECT_TRUE(reading.ok());
  Strings expected = language;
  for (size_t i = 0; i < language.size() && i < reading.translations.size(); ++i) {
    const std::optional<PoTranslation>& entry = reading.translations[i];
    if (!entry) {
      continue;
    }
    const std::string text(entry->text.begin(), entry->text.end());
    if (entry->untranslated || (entry->fuzzy && !useFuzzy && text != language[i])) {
      expected[i] = language[i].empty() ? "" : source[i];
    } else {
      expected[i] = text;
    }
  }
  return expected;
}

// The lines of kelbo-diff's report that name a difference (not the strings' texts, nor the
// summary).
Strings differenceLines(const std::string& report) {
  Strings lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("  ") && !line.ends_with(" differences") &&
        line.find(" differences: ") == std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

// A translator's team carries a Polish translation (in place of Russian) across the demo
// firmware's three versions with gettext's own tools: msgmerge into each new template, fuzzy
// entries reviewed or packed as gettext takes them, kelbo-pack onto each version, and kelbo-diff
// showing only the strings of the translation changed.
TEST(TranslationUpdate, ThreeFirmwareVersionsWithMsgmerge) {
  const std::optional<fs::path> msgmerge = gettextTool("msgmerge");
  const std::optional<fs::path> msgfmt = gettextTool("msgfmt");
  const std::optional<fs::path> msgattrib = gettextTool("msgattrib");
  ASSERT_TRUE(msgmerge && msgfmt && msgattrib);
  ScratchDir dir;
  for (int release = 1; release <= build::kDemoReleases; ++release) {
    dir.write(
        "v" + std::to_string(release) + ".bin",
        build::buildDemoPackage(build::kDemoPackageSize, build::DemoCode::Instructions, release));
  }
  const auto pack = [&](const std::vector<std::string>& args) {
    return test::runProgram(dir.path(), KELBO_PACK_BINARY, args);
  };
  const auto diff = [&](const std::string& a, const std::string& b) {
    return test::runProgram(dir.path(), KELBO_DIFF_BINARY, {a, b});
  };
  const auto gettext = [&](const fs::path& tool, const std::vector<std::string>& args) {
    const ProcessResult result = test::runProgram(dir.path(), tool.string(), args);
    EXPECT_EQ(result.status, 0) << tool << ": " << result.errors;
    return result;
  };

  // Version 1: Russian is lang_008; the Polish translation is made in its PO file.
  ASSERT_EQ(test::runKelbo(dir.path(), {"--po", "-C", "v1", "v1.bin"}).status, 0);
  const Strings english1 = build::demoLanguageStrings(1)[0];
  const Strings polish{"Polski", "STY",     "LUT",      "MAR",      "KWI",       "MAJ", "CZE",
                       "LIP",    "SIE",     "WRZ",      "PAŹ",      "LIS",       "GRU", "Pon",
                       "Wt",     "Śr",      "Czw",      "Pt",       "Sob",       "Nd",  "Muzyka",
                       "Wideo",  "Zdjęcia", "Radio FM", "Nagrania", "Ustawienia"};
  std::string po = dir.readText("v1/lang_008.po");
  for (size_t i = 0; i < polish.size(); ++i) {
    const std::string entry =
        "msgctxt \"" + std::to_string(i + 1) + "\"\nmsgid \"" + english1[i] + "\"\nmsgstr \"";
    const size_t at = po.find(entry);
    ASSERT_NE(at, std::string::npos) << entry;
    const size_t start = at + entry.size();
    po.replace(start, po.find('"', start) - start, polish[i]);
  }
  dir.write("v1/lang_008.po", test::asBytes(po));
  gettext(*msgfmt, {"--check", "--output-file=/dev/null", "v1/lang_008.po"});
  const ProcessResult first = pack({"v1.bin", "v1", "v1-pl.bin"});
  ASSERT_EQ(first.status, 0) << first.errors;
  // Polish letters that no language of the demo holds: most likely no glyph on the device.
  EXPECT_NE(first.errors.find("the character U+0179 (Ź) stands in no string"), std::string::npos)
      << first.errors;
  Strings expected1 = build::demoLanguageStrings(1)[7];
  std::copy(polish.begin(), polish.end(), expected1.begin());
  EXPECT_EQ(languageOf(dir / "v1-pl.bin", "lang_008.txt"), expected1);
  const ProcessResult packed1 = diff("v1.bin", "v1-pl.bin");
  EXPECT_EQ(packed1.status, 1);
  for (const std::string& line : differenceLines(packed1.output)) {
    EXPECT_TRUE(line.starts_with("lang_008.txt: string ") ||
                line.starts_with("fw_all.bin: checksum byte"))
        << line;
  }

  // Version 2: kelbo-diff says where Russian went; the translation follows it there.
  const ProcessResult moved = diff("v1.bin", "v2.bin");
  EXPECT_EQ(moved.status, 1);
  EXPECT_NE(moved.output.find("\nlang_008.txt is now lang_007.txt\n"), std::string::npos)
      << moved.output;
  EXPECT_NE(moved.output.find("\nlang_007.txt is now lang_008.txt\n"), std::string::npos)
      << moved.output;
  ASSERT_EQ(test::runKelbo(dir.path(), {"--pot", "-C", "v2", "v2.bin"}).status, 0);
  gettext(*msgmerge,
          {"--quiet", "--output-file=v2/lang_007.po", "v1/lang_008.po", "v2/strings.pot"});
  const std::string merged2 = dir.readText("v2/lang_007.po");
  EXPECT_NE(merged2.find("#, fuzzy"), std::string::npos) << merged2;
  gettext(*msgfmt, {"--check", "--output-file=/dev/null", "v2/lang_007.po"});
  const ProcessResult second = pack({"v2.bin", "v2", "v2-pl.bin"});
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_NE(second.errors.find(" fuzzy entr"), std::string::npos) << second.errors;
  const Strings english2 = build::demoLanguageStrings(2)[0];
  const Strings russian2 = build::demoLanguageStrings(2)[6];
  const Strings expected2 = expectedFrom(merged2, english2, russian2, false);
  const Strings packed2 = languageOf(dir / "v2-pl.bin", "lang_007.txt");
  EXPECT_EQ(packed2, expected2);
  // No string of the replaced language where the translation has an entry.
  EXPECT_EQ(std::count(packed2.begin(), packed2.end(), "Музыка"), 0);
  const ProcessResult changes2 = diff("v2.bin", "v2-pl.bin");
  size_t changed = 0;
  for (const std::string& line : differenceLines(changes2.output)) {
    EXPECT_TRUE(line.starts_with("lang_007.txt: string ") ||
                line.starts_with("fw_all.bin: checksum byte"))
        << line;
    changed += line.starts_with("lang_007.txt: string ") ? 1 : 0;
  }
  size_t differing = 0;
  for (size_t i = 0; i < russian2.size(); ++i) {
    differing += russian2[i] != expected2[i] ? 1 : 0;
  }
  EXPECT_EQ(changed, differing) << changes2.output;

  // The translator reviews the fuzzy entries and drops the obsolete ones: every translation
  // packs.
  gettext(*msgattrib,
          {"--clear-fuzzy", "--no-obsolete", "--output-file=v2/lang_007.po", "v2/lang_007.po"});
  ASSERT_EQ(pack({"--force", "v2.bin", "v2", "v2-pl.bin"}).status, 0);
  const Strings reviewed2 = languageOf(dir / "v2-pl.bin", "lang_007.txt");
  ASSERT_GE(reviewed2.size(), 21u);
  EXPECT_EQ(std::vector<std::string>(reviewed2.begin(), reviewed2.begin() + 21),
            std::vector<std::string>(polish.begin(), polish.begin() + 21));

  // Version 3: no languages move; msgmerge again, and the fuzzy guesses taken as they stand
  // with --use-fuzzy, as msgfmt --check --use-fuzzy takes them.
  const ProcessResult same = diff("v2.bin", "v3.bin");
  EXPECT_EQ(same.output.find(" is now "), std::string::npos) << same.output;
  ASSERT_EQ(test::runKelbo(dir.path(), {"--pot", "-C", "v3", "v3.bin"}).status, 0);
  gettext(*msgmerge,
          {"--quiet", "--output-file=v3/lang_007.po", "v2/lang_007.po", "v3/strings.pot"});
  const std::string merged3 = dir.readText("v3/lang_007.po");
  gettext(*msgfmt, {"--check", "--use-fuzzy", "--output-file=/dev/null", "v3/lang_007.po"});
  const ProcessResult third = pack({"--use-fuzzy", "v3.bin", "v3", "v3-pl.bin"});
  ASSERT_EQ(third.status, 0) << third.errors;
  EXPECT_EQ(third.errors.find("fuzzy entr"), std::string::npos) << third.errors;
  const Strings expected3 = expectedFrom(merged3, build::demoLanguageStrings(3)[0],
                                         build::demoLanguageStrings(3)[6], true);
  EXPECT_EQ(languageOf(dir / "v3-pl.bin", "lang_007.txt"), expected3);
  for (const std::string& line : differenceLines(diff("v3.bin", "v3-pl.bin").output)) {
    EXPECT_TRUE(line.starts_with("lang_007.txt: string ") ||
                line.starts_with("fw_all.bin: checksum byte"))
        << line;
  }
}

}  // namespace
}  // namespace kelbo
