// kelbo-pack with translators' PO files: lang_NNN.po, as the PO export writes it and a translator
// edits it, beside lang_NNN.txt or in its place, on the demo package, run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "forms/po_export.h"
#include "io/folder_record.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "package/discover_layout.h"
#include "package_builder/demo_package.h"
#include "support/filter_program.h"
#include "support/random_packages.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::ScratchDir;

// The PO files of `package`'s languages and strings.pot, written into `folder` as a run with
// --po --pot writes them (at a fixed date); the lines of what was not written go to `notWritten`.
std::vector<std::string> exportPo(const PackageReader& package, const fs::path& folder,
                                  std::vector<std::string>* notWritten = nullptr) {
  const std::optional<OutputFolder> out = OutputFolder::open(folder.string());
  if (!out) {
    return {};
  }
  PoFileWriter writer(package, *out,
                      {true, true, "pkg.bin", "2026-12-16 14:00+0000", folder.string()});
  replayLayout(discoverLayout(package, false), writer);
  writer.finish();
  out->placeNewFiles(package.identity());
  if (notWritten != nullptr) {
    *notWritten = writer.notWritten();
  }
  return writer.written();
}

// The demo package unpacked into out/, with every language's PO file beside the text files.
class PackPoTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("pkg.bin", build::buildDemoPackage());
    fs::create_directory(dir_ / "out");
    ASSERT_EQ(test::runKelbo(dir_ / "out", {"../pkg.bin"}).status, 0);
    std::optional<PackageReader> package = loadPackage((dir_ / "pkg.bin").string());
    ASSERT_TRUE(package);
    std::vector<std::string> notWritten;
    const std::vector<std::string> written = exportPo(*package, dir_ / "out", &notWritten);
    ASSERT_EQ(notWritten, std::vector<std::string>{});
    ASSERT_EQ(written.size(), 9u);  // eight languages and strings.pot
    // The PO files count as kelbo's, as those of a run with --po --pot: the record, which does
    // not name them, goes.
    fs::remove(dir_ / "out" / kRecordName);
    germanText_ = dir_.readText("out/lang_002.txt");
  }

  // Replaces `from` in out/NAME by `to`; it must be there.
  void edit(const std::string& name, const std::string& from, const std::string& to) {
    std::string text = dir_.readText("out/" + name);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    dir_.write("out/" + name, test::asBytes(text));
  }

  ProcessResult pack(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"pkg.bin", "out", "new.bin"});
    return test::runProgram(dir_.path(), KELBO_PACK_BINARY, args);
  }

  // lang_002.txt of the package kelbo-pack wrote, unpacked again.
  std::string germanOfNewPackage() {
    fs::create_directory(dir_ / "again");
    EXPECT_EQ(test::runKelbo(dir_ / "again", {"../new.bin"}).status, 0);
    return dir_.readText("again/lang_002.txt");
  }

  static constexpr const char* kVideos = "msgctxt \"22\"\nmsgid \"Videos\"\nmsgstr \"Videos\"\n";

  ScratchDir dir_;
  std::string germanText_;
};

// msgfmt --check takes every file of the demo's export, with one warning only: the language's
// code, which is left for the translator to fill in.
TEST_F(PackPoTest, GettextAcceptsTheExportOfTheDemo) {
  const std::optional<fs::path> msgfmt = test::findProgram("msgfmt");
  ASSERT_TRUE(msgfmt) << "msgfmt is not installed (Debian package gettext)";
  for (int number = 1; number <= 8; ++number) {
    const std::string name = "lang_00" + std::to_string(number) + ".po";
    const ProcessResult check = test::runProgram(dir_ / "out", msgfmt->string(),
                                                 {"--check", "--output-file=/dev/null", name});
    EXPECT_EQ(check.status, 0) << name << ": " << check.errors;
    EXPECT_EQ(std::count(check.errors.begin(), check.errors.end(), '\n'), 1) << check.errors;
    EXPECT_NE(check.errors.find("header field 'Language' still has the initial default value"),
              std::string::npos)
        << check.errors;
    EXPECT_NE(dir_.readText("out/" + name).find("\"Language: \\n\""), std::string::npos) << name;
  }
  const ProcessResult check = test::runProgram(
      dir_ / "out", msgfmt->string(), {"--check", "--output-file=/dev/null", "strings.pot"});
  EXPECT_EQ(check.status, 0) << check.errors;
}

// kelbo --po --pot -C DIR: the same files and extract.log as a plain run, and beside them the PO
// files, which msgfmt takes and which kelbo-pack packs as no change.
TEST_F(PackPoTest, KelboWritesThePoFilesBesideTheTextFiles) {
  const ProcessResult run = test::runKelbo(dir_.path(), {"--po", "--pot", "-C", "po", "pkg.bin"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const ProcessResult plain = test::runKelbo(dir_.path(), {"-C", "plain", "pkg.bin"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(run.output, plain.output);
  for (const auto& entry : fs::directory_iterator(dir_ / "plain")) {
    const std::string name = entry.path().filename().string();
    if (name == kRecordName) {
      continue;  // its times are the run's own, and it lists the PO files too
    }
    EXPECT_EQ(dir_.read("po/" + name), dir_.read("plain/" + name)) << name;
  }
  const std::optional<fs::path> msgfmt = test::findProgram("msgfmt");
  ASSERT_TRUE(msgfmt) << "msgfmt is not installed (Debian package gettext)";
  for (int number = 1; number <= 8; ++number) {
    const std::string name = "lang_00" + std::to_string(number) + ".po";
    ASSERT_TRUE(fs::exists(dir_ / "po" / name)) << name;
    const ProcessResult check = test::runProgram(dir_ / "po", msgfmt->string(),
                                                 {"--check", "--output-file=/dev/null", name});
    EXPECT_EQ(check.status, 0) << name << check.errors;
  }
  EXPECT_TRUE(fs::exists(dir_ / "po" / "strings.pot"));
  const ProcessResult packed =
      test::runProgram(dir_.path(), KELBO_PACK_BINARY, {"--check", "pkg.bin", "po", "new.bin"});
  EXPECT_EQ(packed.status, 0) << packed.errors;
  EXPECT_NE(packed.output.find("0 pieces changed"), std::string::npos) << packed.output;
}

// A language whose bytes are not UTF-8 gets no PO file, and a line on standard error names it
// and its first string that is not; the others are written.
TEST_F(PackPoTest, ALanguageThatIsNotUtf8GetsNoPoFile) {
  build::Bytes package = dir_.read("pkg.bin");
  // The name of the third language.
  const build::Bytes french{'F', 'r', 'a', 'n', 0xC3, 0xA7, 'a', 'i', 's'};
  const auto at = std::search(package.begin(), package.end(), french.begin(), french.end());
  ASSERT_NE(at, package.end());
  at[4] = 0xE7;  // its c cedilla in ISO-8859-1, and a space for the byte it no longer needs
  at[5] = ' ';
  dir_.write("latin.bin", package);
  const ProcessResult run = test::runKelbo(dir_.path(), {"--po", "-C", "latin", "latin.bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            "kelbo: lang_003.txt is not UTF-8 (string 1: \"Fran\xE7 ais\"): no lang_003.po "
            "written\n");
  EXPECT_FALSE(fs::exists(dir_ / "latin" / "lang_003.po"));
  EXPECT_TRUE(fs::exists(dir_ / "latin" / "lang_002.po"));
  EXPECT_TRUE(fs::exists(dir_ / "latin" / "lang_004.po"));
  EXPECT_FALSE(fs::exists(dir_ / "latin" / "strings.pot"));
}

// msgfmt --check takes every PO file that kelbo --po --pot writes for the suite's packages: the
// regression packages and generated ones, whose languages hold line breaks, control bytes and
// printf directives that differ from the first language's.
TEST(PoExportOfTheSuite, GettextAcceptsEveryFileKelboWrites) {
  const std::optional<fs::path> msgfmt = test::findProgram("msgfmt");
  ASSERT_TRUE(msgfmt) << "msgfmt is not installed (Debian package gettext)";
  std::vector<std::pair<std::string, build::Bytes>> packages;
  for (const auto& entry : fs::directory_iterator(fs::path(KELBO_TEST_DATA) / "regressions")) {
    if (entry.path().extension() == ".bin") {
      std::ifstream in(entry.path(), std::ios::binary);
      packages.emplace_back(entry.path().filename().string(),
                            build::Bytes(std::istreambuf_iterator<char>(in), {}));
    }
  }
  for (test::GeneratedPackage& generated : test::randomPackages(20261217, 150)) {
    packages.emplace_back(generated.label, std::move(generated.bytes));
  }
  size_t files = 0;
  for (const auto& [label, bytes] : packages) {
    SCOPED_TRACE(label);
    ScratchDir dir;
    dir.write("pkg.bin", bytes);
    test::runKelbo(dir.path(), {"--po", "--pot", "-C", "out", "pkg.bin"});
    if (!fs::exists(dir / "out")) {
      continue;
    }
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".po" && entry.path().extension() != ".pot") {
        continue;
      }
      ++files;
      const ProcessResult check = test::runProgram(dir / "out", msgfmt->string(),
                                                   {"--check", "--output-file=/dev/null", name});
      EXPECT_EQ(check.status, 0) << name << "\n" << check.errors;
    }
  }
  EXPECT_GT(files, 50u);
}

TEST_F(PackPoTest, AnExportThatCannotWriteOneFileSaysWhyAndWritesTheOthers) {
  std::optional<PackageReader> package = loadPackage((dir_ / "pkg.bin").string());
  ASSERT_TRUE(package);
  fs::create_directories(dir_ / "other/lang_002.po");
  std::vector<std::string> notWritten;
  const std::vector<std::string> written = exportPo(*package, dir_ / "other", &notWritten);
  EXPECT_EQ(written,
            (std::vector<std::string>{"lang_001.po", "lang_003.po", "lang_004.po", "lang_005.po",
                                      "lang_006.po", "lang_007.po", "lang_008.po", "strings.pot"}));
  EXPECT_EQ(notWritten,
            std::vector<std::string>{(dir_ / "other/lang_002.po").string() + ": Is a directory"});
  // kelbo names the file and fails; the pieces and the other PO files are written.
  fs::create_directories(dir_ / "run/lang_002.po");
  const ProcessResult run = test::runKelbo(dir_.path(), {"--po", "--pot", "-C", "run", "pkg.bin"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kelbo: run/lang_002.po: Is a directory\n");
  for (const char* name : {"lang_001.po", "lang_003.po", "lang_008.po", "strings.pot"}) {
    EXPECT_NE(dir_.readText(std::string("run/") + name).find("msgctxt \"1\""), std::string::npos)
        << name;
  }
  EXPECT_EQ(dir_.readText("run/lang_008.txt"), dir_.readText("out/lang_008.txt"));
}

TEST_F(PackPoTest, UnchangedPoFilesPackTheOriginal) {
  const ProcessResult result = pack({"--check"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_NE(result.output.find("0 pieces changed"), std::string::npos) << result.output;
}

TEST_F(PackPoTest, ATranslationInThePoFileIsPacked) {
  edit("lang_002.po", kVideos, "msgctxt \"22\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n");
  const ProcessResult result = pack();
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_NE(result.output.find("lang_002.txt         0003E9B8 1 string changed, 467 of 468 bytes, "
                               "1 left (from lang_002.po)\n"),
            std::string::npos)
      << result.output;
  std::string expected = germanText_;
  expected.replace(expected.find("\nVideos\\0"), 9, "\nFilme\\0");
  expected.replace(expected.rfind("\\0\r\n"), 4, "\\0\r\n\\0\r\n");  // the byte of room
  EXPECT_EQ(germanOfNewPackage(), expected);
}

// Through gettext's own tools: msgcat's rewrapping of every file packs as no change; a string
// changed with msgfilter packs, and kelbo unpacks the result to the translated text file; a
// %d turned into %s is refused by msgfmt --check and warned of by kelbo-pack.
TEST_F(PackPoTest, GettextsToolsEditTheFiles) {
  const auto gettext = [&](const std::string& tool, const std::vector<std::string>& args) {
    const std::optional<fs::path> program = test::findProgram(tool);
    EXPECT_TRUE(program) << tool << " is not installed (Debian package gettext)";
    return program ? test::runProgram(dir_ / "out", program->string(), args) : ProcessResult{};
  };
  for (int number = 1; number <= 8; ++number) {
    const std::string name = "lang_00" + std::to_string(number) + ".po";
    ASSERT_EQ(gettext("msgcat", {"--width=30", "--output-file=" + name, name}).status, 0) << name;
  }
  const ProcessResult unchanged = pack({"--check"});
  ASSERT_EQ(unchanged.status, 0) << unchanged.errors;
  EXPECT_NE(unchanged.output.find("0 pieces changed"), std::string::npos) << unchanged.output;

  ASSERT_EQ(gettext("msgfilter", {"--input=lang_002.po", "--output-file=lang_002.po", "sed", "-e",
                                  "s/^Videos$/Filme/"})
                .status,
            0);
  const ProcessResult packed = pack();
  ASSERT_EQ(packed.status, 0) << packed.errors;
  std::string expected = germanText_;
  expected.replace(expected.find("\nVideos\\0"), 9, "\nFilme\\0");
  expected.replace(expected.rfind("\\0\r\n"), 4, "\\0\r\n\\0\r\n");  // the byte of room
  EXPECT_EQ(germanOfNewPackage(), expected);

  edit("lang_002.po", "msgstr \"Freier Speicher: %d MB\"", "msgstr \"Frei: %s MB\"");
  EXPECT_NE(gettext("msgfmt", {"--check", "--output-file=/dev/null", "lang_002.po"}).status, 0);
  // msgfmt --check refuses it, and so does kelbo-pack, unless told to pack it all the same.
  const ProcessResult refused = pack({"--check", "--force"});
  EXPECT_EQ(refused.status, 1) << refused.errors;
  EXPECT_NE(refused.errors.find(": the printf directives are %s, the msgid's %d"),
            std::string::npos)
      << refused.errors;
  const ProcessResult warned = pack({"--check", "--force", "--allow-format-change"});
  EXPECT_EQ(warned.status, 0) << warned.errors;
  EXPECT_NE(warned.errors.find("warning: the printf directives are %s, the msgid's %d"),
            std::string::npos)
      << warned.errors;
}

TEST_F(PackPoTest, ThePoFileInPlaceOfTheTextFile) {
  fs::remove(dir_ / "out/lang_002.txt");
  edit("lang_002.po", kVideos, "msgctxt \"22\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n");
  const ProcessResult result = pack();
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(germanOfNewPackage().find("\nFilme\\0\r\n"), std::string::npos);
}

TEST_F(PackPoTest, BothFilesWithTheSameEditPack) {
  edit("lang_002.po", kVideos, "msgctxt \"22\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n");
  edit("lang_002.txt", "\nVideos\\0", "\nFilme\\0");
  const ProcessResult result = pack();
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.output.find("1 string changed"), std::string::npos);
}

TEST_F(PackPoTest, BothFilesWithOtherEditsAreAConflict) {
  edit("lang_002.po", kVideos, "msgctxt \"22\"\nmsgid \"Videos\"\nmsgstr \"Filme\"\n");
  edit("lang_002.txt", "\nFotos\\0", "\nBilder\\0");
  edit("lang_002.txt", "\nMusik\\0", "\nMusi\\0");
  const ProcessResult result = pack();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "out/lang_002.txt: differs from the original language, and so does out/lang_002.po, "
            "in other strings: keep the edit in one of them\n"
            "kelbo-pack: 1 problem, 0 warnings; nothing written\n");
  EXPECT_FALSE(dir_.exists("new.bin"));
  EXPECT_EQ(dir_.files(), (std::vector<std::string>{"out", "pkg.bin"}));  // no temporary file
}

// A PO file longer than any that could stand for the language is refused unread: 64 KiB and 256
// bytes a byte of the larger segment (the German 468 bytes, the English 397).
TEST_F(PackPoTest, APoFileTooLongForItsLanguageIsRefusedUnread) {
  const size_t limit = 65536 + 256 * 468;
  std::string text = dir_.readText("out/lang_002.po");
  text.append(limit - text.size(), '#');
  dir_.write("out/lang_002.po", test::asBytes(text));
  EXPECT_EQ(pack({"--check"}).status, 0);  // exactly the limit: read
  text += "#";
  dir_.write("out/lang_002.po", test::asBytes(text));
  const ProcessResult result = pack({"--check"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "out/lang_002.po: is 185345 bytes, more than this piece can take "
            "(185344)\nkelbo-pack: 1 problem, 0 warnings; nothing written\n");
}

struct PoEditCase {
  const char* name;
  std::string from;
  std::string to;
  int status;
  std::string errors;  // standard error, whole
};

class PackPoEditTest : public PackPoTest, public testing::WithParamInterface<PoEditCase> {};

TEST_P(PackPoEditTest, StatusAndMessages) {
  const PoEditCase& c = GetParam();
  edit("lang_002.po", c.from, c.to);
  // LINE in the messages: the line of the edited entry's msgstr, where msgfmt places its own.
  const std::string po = dir_.readText("out/lang_002.po");
  const size_t entry = po.find("msgstr", po.rfind("msgctxt", po.find(c.to) + c.to.size()));
  const std::string line = std::to_string(
      std::count(po.begin(), po.begin() + static_cast<std::ptrdiff_t>(entry), '\n') + 1);
  std::string errors = c.errors;
  for (size_t at = errors.find("LINE"); at != std::string::npos; at = errors.find("LINE")) {
    errors.replace(at, 4, line);
  }
  const ProcessResult result = pack({"--check"});
  EXPECT_EQ(result.status, c.status) << result.output;
  EXPECT_EQ(result.errors, errors);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, PackPoEditTest,
    testing::Values(
        PoEditCase{"LongerThanTheLanguage", "msgstr \"Videos\"", "msgstr \"Videofilme\"", 1,
                   "out/lang_002.po:LINE: longer than the language by 4 bytes: the strings need "
                   "472 bytes, the "
                   "language holds 468; the strings that grew most: 22 (+4 bytes)\n"
                   "kelbo-pack: 1 problem, 0 warnings; nothing written\n"},
        PoEditCase{"MsgidChanged", "msgid \"Videos\"\nmsgstr \"Videos\"",
                   "msgid \"Video\"\nmsgstr \"Filme\"", 1,
                   "out/lang_002.po:LINE: the msgid of string 22 is \"Video\", but the first "
                   "language's string 22 is \"Videos\": the entry belongs to another package, or "
                   "was moved\nkelbo-pack: 1 problem, 0 warnings; nothing written\n"},
        PoEditCase{"Fuzzy", "msgctxt \"22\"", "#, fuzzy\nmsgctxt \"22\"", 0,
                   "out/lang_002.po:LINE: warning: the entry of string 22 is fuzzy: its string is "
                   "kept as it stands (remove the fuzzy flag to take the translation)\n"},
        PoEditCase{"PrintfDirectiveOfAnotherType", "msgstr \"Freier Speicher: %d MB\"",
                   "msgstr \"Frei: %s MB\"", 1,
                   "out/lang_002.po:LINE: the printf directives are %s, the msgid's %d: the "
                   "firmware passes the values of the msgid's, in their order, so the device "
                   "would read values it is not given, or take one for another "
                   "(--allow-format-change packs it all the same)\n"
                   "kelbo-pack: 1 problem, 0 warnings; nothing written\n"},
        PoEditCase{"PrintfDirectiveAdded", "msgstr \"Firmware-Version %s\"",
                   "msgstr \"Version %s (%s)\"", 1,
                   "out/lang_002.po:LINE: the printf directives are %s %s, the msgid's %s: the "
                   "firmware passes the values of the msgid's, in their order, so the device "
                   "would read values it is not given, or take one for another "
                   "(--allow-format-change packs it all the same)\n"
                   "kelbo-pack: 1 problem, 0 warnings; nothing written\n"},
        PoEditCase{"PrintfDirectiveDropped", "msgstr \"Firmware-Version %s\"",
                   "msgstr \"Firmware\"", 0,
                   "out/lang_002.po:LINE: warning: the printf directives are none, the msgid's "
                   "%s: the firmware passes the values of the msgid's, in their order\n"},
        PoEditCase{"Untranslated", "msgid \"Videos\"\nmsgstr \"Videos\"",
                   "msgid \"Videos\"\nmsgstr \"\"", 0,
                   "out/lang_002.po:LINE: warning: 1 untranslated entry (an empty msgstr) packs "
                   "the first language's string, its msgid, as gettext shows an untranslated "
                   "entry: line LINE\n"}),
    [](const testing::TestParamInfo<PoEditCase>& info) { return info.param.name; });

// A Python 3 that has polib: the one on the PATH, or Debian's.
std::optional<std::string> pythonWithPolib() {
  std::vector<std::string> candidates;
  if (const std::optional<fs::path> python = test::findProgram("python3")) {
    candidates.push_back(python->string());
  }
  candidates.push_back("/usr/bin/python3");
  for (const std::string& python : candidates) {
    if (fs::exists(python) &&
        test::runProgram(fs::current_path(), python, {"-c", "import polib"}).status == 0) {
      return python;
    }
  }
  return std::nullopt;
}

// Every reader of PO files reads kelbo's alike: polib (and with it Python's PO tools) reads a
// control byte as kelbo writes it, as msgcat writes it, and its rewrite of every file packs as
// no change.
TEST_F(PackPoTest, FilesRewrittenByPolibOrMsgcatPackAsNoChange) {
  const std::string po = dir_.readText("out/lang_001.po");
  EXPECT_NE(po.find("msgid \"\"\n\"\x01 Battery low\\n\"\n"), std::string::npos) << po;
  const std::optional<fs::path> msgcat = test::findProgram("msgcat");
  ASSERT_TRUE(msgcat) << "msgcat is not installed (Debian package gettext)";
  for (int number = 1; number <= 8; ++number) {
    const std::string name = "lang_00" + std::to_string(number) + ".po";
    const ProcessResult cat =
        test::runProgram(dir_ / "out", msgcat->string(), {"--output-file=cat-" + name, name});
    ASSERT_EQ(cat.status, 0) << cat.errors;
    EXPECT_EQ(dir_.readText("out/cat-" + name), dir_.readText("out/" + name)) << name;
    fs::remove(dir_ / "out" / ("cat-" + name));
  }
  const std::optional<std::string> python = pythonWithPolib();
  ASSERT_TRUE(python) << "polib is not installed (Debian package python3-polib)";
  std::vector<std::string> args{"-c",
                                "import polib, sys\n"
                                "for name in sys.argv[1:]:\n"
                                "    polib.pofile(name, wrapwidth=30).save(name)\n"};
  for (int number = 1; number <= 8; ++number) {
    args.push_back("lang_00" + std::to_string(number) + ".po");
  }
  const ProcessResult rewrite = test::runProgram(dir_ / "out", *python, args);
  ASSERT_EQ(rewrite.status, 0) << rewrite.errors;
  EXPECT_NE(dir_.readText("out/lang_001.po"), po);  // rewrapped
  const ProcessResult result = pack({"--check"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_NE(result.output.find("0 pieces changed"), std::string::npos) << result.output;
}

// A new language in place of an old one, as msginit starts it from strings.pot: the entries
// left untranslated show the first language's strings, as gettext shows them, and are counted
// as msgfmt --statistics counts them.
TEST_F(PackPoTest, AnUntranslatedEntryOfMsginitsFileShowsTheSource) {
  const auto gettext = [&](const std::string& tool, const std::vector<std::string>& args) {
    const std::optional<fs::path> program = test::findProgram(tool);
    EXPECT_TRUE(program) << tool << " is not installed (Debian package gettext)";
    return program ? test::runProgram(dir_ / "out", program->string(), args) : ProcessResult{};
  };
  ASSERT_EQ(gettext("msginit", {"--no-translator", "--locale=pl", "--input=strings.pot",
                                "--output-file=pl.po"})
                .status,
            0);
  // The translator's work, here the English strings marked as Polish: every entry but two.
  ASSERT_EQ(gettext("msgen", {"--output-file=pl.po", "pl.po"}).status, 0);
  ASSERT_EQ(gettext("msgfilter", {"--input=pl.po", "--output-file=pl.po", "sed", "-e", "s/^/PL /"})
                .status,
            0);
  fs::rename(dir_ / "out/pl.po", dir_ / "out/lang_008.po");
  edit("lang_008.po", "msgstr \"PL Videos\"", "msgstr \"\"");
  edit("lang_008.po", "msgstr \"PL Power off\"", "msgstr \"\"");
  const ProcessResult statistics =
      gettext("msgfmt", {"--statistics", "--output-file=/dev/null", "lang_008.po"});
  EXPECT_NE(statistics.errors.find("44 translated messages, 2 untranslated messages."),
            std::string::npos)
      << statistics.errors;

  const ProcessResult result = pack();
  ASSERT_EQ(result.status, 0) << result.errors;
  const std::string po = dir_.readText("out/lang_008.po");
  // The line of the msgstr of the entry whose msgid is `id`.
  const auto lineOf = [&](const std::string& id) {
    const size_t at = po.find("msgid \"" + id + "\"\nmsgstr");
    EXPECT_NE(at, std::string::npos) << id;
    return std::to_string(
        std::count(po.begin(), po.begin() + static_cast<std::ptrdiff_t>(std::min(at, po.size())),
                   '\n') +
        2);
  };
  EXPECT_EQ(result.errors, "out/lang_008.po:" + lineOf("Videos") +
                               ": warning: 2 untranslated entries (an empty msgstr) pack the first "
                               "language's string, its msgid, as gettext shows an untranslated "
                               "entry: lines " +
                               lineOf("Videos") + ", " + lineOf("Power off") + "\n");
  fs::create_directory(dir_ / "again");
  ASSERT_EQ(test::runKelbo(dir_ / "again", {"../new.bin"}).status, 0);
  const std::string polish = dir_.readText("again/lang_008.txt");
  EXPECT_TRUE(polish.starts_with("PL English\\0\r\nPL JAN\\0\r\n")) << polish;
  EXPECT_NE(polish.find("\r\nPL Music\\0\r\nVideos\\0\r\nPL Photos\\0\r\n"), std::string::npos)
      << polish;
  EXPECT_NE(polish.find("\r\nPL Sleep timer\\0\r\nPower off\\0\r\n"), std::string::npos) << polish;
}

// A PO file that holds no entry (what a failed `msgconv ... > lang_008.po` leaves) is refused,
// not packed as no change.
TEST_F(PackPoTest, AnEmptyPoFileIsAProblem) {
  dir_.write("out/lang_008.po", {});
  const ProcessResult result = pack({"--check"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "out/lang_008.po: holds no entry (an empty file, or a header alone): nothing in it "
            "could be packed; write the translation's entries, or delete the file\n"
            "kelbo-pack: 1 problem, 0 warnings; nothing written\n");
}

// A string with backslashes of its own, packed from a PO file (where it is unambiguous), comes
// back in lang_008.txt as C:\new\x41\0. An edit of that line cannot be decoded into what it
// shows (\n and \x41 read as escapes): it is refused, naming the PO file; the line left as it
// is packs as no change.
TEST_F(PackPoTest, AnEditedLineOfAStringWithABackslashIsRefused) {
  edit("lang_008.po", "msgstr \"Таймер сна\"", "msgstr \"C:\\\\new\\\\x41\"");
  ASSERT_EQ(pack().status, 0);
  fs::create_directory(dir_ / "again");
  ASSERT_EQ(test::runKelbo(dir_ / "again", {"../new.bin"}).status, 0);
  std::string text = dir_.readText("again/lang_008.txt");
  const size_t line = text.find("\r\nC:\\new\\x41\\0\r\n");
  ASSERT_NE(line, std::string::npos) << text;
  ASSERT_EQ(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(line), '\n'), 33);
  const ProcessResult unchanged =
      test::runProgram(dir_.path(), KELBO_PACK_BINARY, {"--check", "new.bin", "again", "x.bin"});
  EXPECT_EQ(unchanged.status, 0) << unchanged.errors;
  EXPECT_NE(unchanged.output.find("0 pieces changed"), std::string::npos) << unchanged.output;

  text.replace(line + 2, 2, "D:");  // sed -i '35s/^C:/D:/'
  dir_.write("again/lang_008.txt", test::asBytes(text));
  const ProcessResult refused =
      test::runProgram(dir_.path(), KELBO_PACK_BINARY, {"--check", "new.bin", "again", "x.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors,
            "again/lang_008.txt:35: string 35 holds a backslash, which this text form cannot "
            "tell from an escape: edit the string in lang_008.po (kelbo --po writes it), where a "
            "backslash is \\\\\n"
            "kelbo-pack: 1 problem, 0 warnings; nothing written\n");
}

}  // namespace
}  // namespace kelbo
