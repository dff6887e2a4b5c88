// The whole run on the demo package, in both font modes: standard output and extract.log byte for
// byte against the expected texts in tests/data, the set of files, and the raw pieces against
// the package.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "package/layout.h"
#include "package_builder/demo_package.h"
#include "support/ilbm_reader.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using test::asText;
using test::runKelbo;
using test::runProgram;
using test::ScratchDir;

std::string readData(const std::string& name) {
  std::ifstream in(std::string(KELBO_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing test data " << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The expected log is kept with plain line ends; the tool writes CR LF.
std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

struct LogLine {
  std::string name;
  uint32_t pos = 0;
  uint32_t count = 0;
};

// The pieces listed in a log (with plain line ends), in order.
std::vector<LogLine> logLines(const std::string& log) {
  std::vector<LogLine> lines;
  std::istringstream in(log);
  std::string line;
  std::getline(in, line);  // the header line
  while (std::getline(in, line)) {
    char name[64] = {};
    unsigned pos = 0;
    unsigned count = 0;
    if (std::sscanf(line.c_str(), "%63s %8X %8X", name, &pos, &count) == 3) {
      lines.push_back({name, pos, count});
    }
  }
  return lines;
}

// A language file: every string on a line of its own, in the escaped text form, ending in \0.
std::string escapedStrings(const std::vector<std::string>& strings) {
  std::string out;
  for (const std::string& text : strings) {
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '\t') {
        out += "\\t";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (byte < 0x20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        out += hex;
      } else {
        out += c;
      }
    }
    out += "\\0\r\n";
  }
  return out;
}

// The picture an ILBM file of kelbo holds, after checking its chunks: a FORM size that covers
// the file, a grey CMAP of 2^depth entries and a BODY of exactly the rows the BMHD asks for.
build::Picture readPicture(const build::Bytes& file) {
  const test::IlbmParts parts = test::splitIlbm(file);
  EXPECT_TRUE(parts.wellFormed);
  EXPECT_EQ(parts.formSize, file.size() - 8);
  const std::optional<build::Picture> picture = test::pictureOf(parts);
  if (!picture) {
    ADD_FAILURE() << "no picture in the file";
    return {};
  }
  const uint32_t entries = 1u << picture->depth;
  EXPECT_EQ(parts.cmapLength, 3 * entries);
  for (uint32_t i = 0; i < parts.palette.size(); ++i) {
    EXPECT_EQ(parts.palette[i], (i / 3) * 255 / (entries - 1));
  }
  const size_t rowBytes = 2 * ((picture->width + 15u) / 16u);
  EXPECT_EQ(parts.bodySize, rowBytes * picture->height * picture->depth);
  EXPECT_EQ(parts.body.size(), parts.bodySize);
  return *picture;
}

// The demo package, written once by the generator program.
class DemoPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ScratchDir;
    const test::ProcessResult made =
        runProgram(folder_->path(), KELBO_DEMO_GENERATOR, {(*folder_ / "package.bin").string()});
    ASSERT_EQ(made.status, 0);
    package_ = new build::Bytes(folder_->read("package.bin"));
  }
  static void TearDownTestSuite() {
    delete package_;
    delete folder_;
    package_ = nullptr;
    folder_ = nullptr;
  }

  static std::string packagePath() { return (*folder_ / "package.bin").string(); }

  static ScratchDir* folder_;
  static build::Bytes* package_;
};

ScratchDir* DemoPackage::folder_ = nullptr;
build::Bytes* DemoPackage::package_ = nullptr;

class DemoGolden : public DemoPackage, public ::testing::WithParamInterface<bool> {};
class DemoGoldenPackage : public DemoPackage {};

TEST_F(DemoGoldenPackage, GeneratorWritesTheLibrarysPackage) {
  EXPECT_TRUE(*package_ == build::buildDemoPackage());
  EXPECT_EQ(package_->size(), build::kDemoPackageSize);
}

TEST_P(DemoGolden, WholeRunMatchesTheExpectedOutput) {
  const bool old = GetParam();
  const std::string suffix = old ? "_old" : "";
  const std::string expectedLog = readData("demo_extract_log" + suffix + ".txt");
  ScratchDir run;
  std::vector<std::string> args{packagePath()};
  if (old) {
    args.push_back("/old");
  }
  const test::ProcessResult result = runKelbo(run.path(), args);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, readData("demo_stdout" + suffix + ".txt"));
  EXPECT_EQ(run.readText("extract.log"), withCrLf(expectedLog));

  const std::vector<LogLine> pieces = logLines(expectedLog);
  std::set<std::string> expectedFiles{"extract.log", "extract.record"};
  for (const LogLine& piece : pieces) {
    expectedFiles.insert(piece.name);
  }
  const std::vector<std::string> files = run.files();
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expectedFiles);

  // The raw pieces are the package's bytes; fw_all.bin only has its checksum byte corrected,
  // so that all its bytes add up to 0.
  for (const LogLine& piece : pieces) {
    const std::string& name = piece.name;
    if (name.ends_with(".txt") || name.ends_with(".lbm")) {
      continue;
    }
    SCOPED_TRACE(name);
    const build::Bytes file = run.read(name);
    ASSERT_EQ(file.size(), piece.count);
    const build::Bytes expected(package_->begin() + piece.pos,
                                package_->begin() + piece.pos + piece.count);
    if (name == "fw_all.bin") {
      EXPECT_TRUE(std::equal(file.begin(), file.end() - 1, expected.begin()));
      EXPECT_NE(file.back(), expected.back());
      uint8_t sum = 0;
      for (uint8_t b : file) {
        sum = static_cast<uint8_t>(sum + b);
      }
      EXPECT_EQ(sum, 0);
    } else {
      EXPECT_TRUE(file == expected);
    }
  }

  // Each language file holds exactly that language's strings, and each image is its icon.
  const std::vector<std::vector<std::string>> languages = build::demoLanguageStrings();
  for (size_t i = 0; i < languages.size(); ++i) {
    const std::string name = numberedName("lang_%03d.txt", static_cast<int>(i + 1));
    EXPECT_EQ(run.readText(name), escapedStrings(languages[i])) << name;
  }
  EXPECT_TRUE(run.readText("lang_001.txt").starts_with("English\\0\r\nJAN\\0\r\n"));
  const std::vector<build::Picture> icons = build::demoIcons();
  for (size_t i = 0; i < icons.size(); ++i) {
    const std::string name = numberedName("image%03d.lbm", static_cast<int>(i + 1));
    SCOPED_TRACE(name);
    const build::Picture picture = readPicture(run.read(name));
    EXPECT_EQ(picture.width, icons[i].width);
    EXPECT_EQ(picture.height, icons[i].height);
    EXPECT_EQ(picture.depth, icons[i].depth);
    EXPECT_EQ(picture.values, icons[i].values);
  }
}

INSTANTIATE_TEST_SUITE_P(FontModes, DemoGolden, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OldFonts" : "Default";
                         });

// Padding the firmware to a given size adds code-like filler and nothing kelbo would find: the
// run writes the same files, and every resource file is the same as from the small package.
TEST_F(DemoGoldenPackage, PaddedPackageYieldsTheSameResources) {
  ScratchDir big;
  const std::string bigPath = (big / "big.bin").string();
  ASSERT_EQ(runProgram(big.path(), KELBO_DEMO_GENERATOR, {bigPath, "3"}).status, 0);
  EXPECT_EQ(std::filesystem::file_size(bigPath), 3u << 20);

  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "/old" : "default");
    ScratchDir small;
    ScratchDir padded;
    std::vector<std::string> smallArgs{packagePath()};
    std::vector<std::string> paddedArgs{bigPath};
    if (old) {
      smallArgs.push_back("/old");
      paddedArgs.push_back("/old");
    }
    ASSERT_EQ(runKelbo(small.path(), smallArgs).status, 0);
    ASSERT_EQ(runKelbo(padded.path(), paddedArgs).status, 0);
    ASSERT_EQ(small.files(), padded.files());
    for (const std::string& name : small.files()) {
      if (name.starts_with("lang_") || name.starts_with("image") || name.starts_with("font")) {
        EXPECT_TRUE(small.read(name) == padded.read(name)) << name;
      }
    }
  }
}

TEST_F(DemoGoldenPackage, GeneratorRefusesABadSize) {
  for (const char* size : {"0", "2048", "x", "12abc", "-3"}) {
    SCOPED_TRACE(size);
    ScratchDir dir;
    EXPECT_EQ(runProgram(dir.path(), KELBO_DEMO_GENERATOR, {(dir / "p.bin").string(), size}).status,
              1);
    EXPECT_FALSE(dir.exists("p.bin"));
  }
}

// The firmware's later versions: make_demo_package --release N writes what the library builds;
// kelbo finds in each every language with its strings (two of them swapped from release 2 on,
// and room behind each), the same icons, and the same fonts, elsewhere; release 1 is the
// demo as it always was.
TEST_F(DemoGoldenPackage, EveryReleaseUnpacksToItsStrings) {
  for (int release = 1; release <= build::kDemoReleases; ++release) {
    SCOPED_TRACE(release);
    ScratchDir dir;
    const std::string path = (dir / "p.bin").string();
    ASSERT_EQ(
        runProgram(dir.path(), KELBO_DEMO_GENERATOR, {"--release", std::to_string(release), path})
            .status,
        0);
    const build::Bytes package = dir.read("p.bin");
    EXPECT_TRUE(package == build::buildDemoPackage(build::kDemoPackageSize,
                                                   build::DemoCode::Instructions, release));
    if (release == 1) {
      EXPECT_TRUE(package == build::buildDemoPackage());
    }
    ASSERT_EQ(runKelbo(dir.path(), {"p.bin"}).status, 0);
    const std::vector<std::vector<std::string>> languages = build::demoLanguageStrings(release);
    const size_t room = release == 1 ? 0 : release == 2 ? 24 : 40;
    for (size_t i = 0; i < languages.size(); ++i) {
      const std::string name = numberedName("lang_%03d.txt", static_cast<int>(i + 1));
      std::string expected = escapedStrings(languages[i]);
      for (size_t b = 0; b < room; ++b) {
        expected += "\\0\r\n";
      }
      EXPECT_EQ(dir.readText(name), expected) << name;
    }
    EXPECT_EQ(languages[release == 1 ? 7 : 6][0], "Русский");
    EXPECT_EQ(languages[0].size(), release == 3 ? 47u : 46u);
    for (const char* name : {"image013.lbm", "font001.bin", "font002.bin"}) {
      EXPECT_TRUE(dir.exists(name)) << name;
    }
    // --list counts the strings in use and shows the room and the first string apart, so the
    // swap of two languages shows at a glance.
    const test::ProcessResult list = runKelbo(dir.path(), {"--list", "p.bin"});
    const std::string left = std::to_string(room);
    const std::string strings = release == 3 ? "47 strings, " : "46 strings, ";
    for (const auto& [name, first] :
         {std::pair<std::string, std::string>{"lang_001.txt", "English"},
          {"lang_007.txt", release == 1 ? "Português" : "Русский"},
          {"lang_008.txt", release == 1 ? "Русский" : "Português"}}) {
      const size_t line = list.output.find("\n" + name + " ");
      ASSERT_NE(line, std::string::npos) << list.output;
      const std::string text = list.output.substr(line, list.output.find('\n', line + 1) - line);
      EXPECT_NE(text.find("  " + strings), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with(" bytes, " + left + " left, \"" + first + "\"")) << text;
    }
  }
  ScratchDir dir;
  for (const char* bad : {"0", "4", "x"}) {
    EXPECT_EQ(
        runProgram(dir.path(), KELBO_DEMO_GENERATOR, {"--release", bad, (dir / "p.bin").string()})
            .status,
        1);
    EXPECT_FALSE(dir.exists("p.bin"));
  }
}

// One count of a language's strings, its room apart: kelbo --list and --json, kelbo-pack
// --room, the PO export and kelbo-diff say the same of the demo's next version, whose languages
// have 24 bytes of room (strings up to the last non-empty one; --json's strings stay the lines
// of the file, one for each zero byte).
TEST(StringCount, EveryProgramCountsTheSame) {
  ScratchDir dir;
  dir.write("v1.bin", build::buildDemoPackage());
  dir.write("v2.bin",
            build::buildDemoPackage(build::kDemoPackageSize, build::DemoCode::Instructions, 2));
  ASSERT_EQ(runKelbo(dir.path(), {"--po", "-C", "out", "v2.bin"}).status, 0);
  const std::string list = runKelbo(dir.path(), {"--list", "v2.bin"}).output;
  EXPECT_NE(list.find("  46 strings, 749 of 773 bytes, 24 left, \"Русский\"\n"), std::string::npos)
      << list;
  // The language's object of --json, wherever it stands among the pieces.
  const nlohmann::json layout =
      nlohmann::json::parse(runKelbo(dir.path(), {"--json", "v2.bin"}).output);
  nlohmann::json language;
  for (const nlohmann::json& piece : layout["pieces"]) {
    if (piece["name"] == "lang_007.txt") {
      language = piece["language"];
    }
  }
  EXPECT_EQ(language["strings"], 70);
  EXPECT_EQ(language["bytes"], 773);
  EXPECT_EQ(language["stringsInUse"], 46);
  EXPECT_EQ(language["room"], 24);
  const std::string room =
      runProgram(dir.path(), KELBO_PACK_BINARY, {"--room", "v2.bin", "out"}).output;
  EXPECT_NE(room.find("lang_007.txt         0003F227 46 strings, 749 of 773 bytes, 24 left;"),
            std::string::npos)
      << room;
  const std::string po = dir.readText("out/lang_007.po");
  size_t entries = 0;
  for (size_t at = po.find("\nmsgctxt "); at != std::string::npos;
       at = po.find("\nmsgctxt ", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 46u);
  const nlohmann::json diff = nlohmann::json::parse(
      runProgram(dir.path(), KELBO_DIFF_BINARY, {"--json", "v1.bin", "v2.bin"}).output);
  EXPECT_EQ(diff["languages"], nlohmann::json::parse(R"([
              {"name": "lang_008.txt", "change": "moved", "from": "lang_007.txt", "strings": 46},
              {"name": "lang_007.txt", "change": "moved", "from": "lang_008.txt", "strings": 46}])"));
}

}  // namespace
}  // namespace kelbo
