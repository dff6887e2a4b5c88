// kelbo against the plain twin of its discovery: on thousands of generated packages, in both font
// modes, a whole run in process prints and logs exactly what the twin's layout says, with the
// status it says. The twin searches every sign with a simple loop, afresh in every pass, so a
// fault of the fast scans (a sign at a block or window border, one skipped after another) shows
// here as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "io/console.h"
#include "main/run.h"
#include "support/expected_layout.h"
#include "support/plain_discovery.h"
#include "support/random_packages.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using test::GeneratedPackage;
using test::ScratchDir;

constexpr uint64_t kSeed = 20261216;
constexpr size_t kPackageCount = 2500;

const std::vector<GeneratedPackage>& generated() {
  static const std::vector<GeneratedPackage> packages = test::randomPackages(kSeed, kPackageCount);
  return packages;
}

struct RunResult {
  int status = 0;
  std::string output;
  std::string log;
};

// kelbo in process, in `dir`, on the package written there as pkg.bin.
RunResult runIn(const ScratchDir& dir, bool oldFontMode) {
  Console console;
  RunResult result;
  const std::optional<OutputFolder> folder = OutputFolder::open(dir.path().string());
  if (!folder) {
    ADD_FAILURE() << "cannot open the scratch folder";
    return result;
  }
  // Standard error (the padding line of a cut package) is not compared here.
  static std::FILE* const quiet = std::fopen("/dev/null", "w");
  result.status = unpack((dir / "pkg.bin").string(), oldFontMode, *folder, console,
                         quiet != nullptr ? quiet : stderr);
  result.output = console.text();
  result.log = dir.readText("extract.log");
  return result;
}

// The first line in which two texts differ, both sides, for the report.
std::string firstDifference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
    ++at;
  }
  const size_t lineStart = at == 0 ? 0 : expected.rfind('\n', at - 1) + 1;
  const auto lineOf = [lineStart](const std::string& text) {
    if (lineStart >= text.size()) {
      return std::string("(end)");
    }
    const size_t end = text.find('\n', lineStart);
    return text.substr(lineStart, end == std::string::npos ? std::string::npos : end - lineStart);
  };
  return "line at byte " + std::to_string(lineStart) + ": expected \"" + lineOf(expected) +
         "\", got \"" + lineOf(actual) + "\"";
}

struct Mode {
  const char* name;
  bool oldFontMode;
};

void PrintTo(const Mode& mode, std::ostream* os) {
  *os << mode.name;
}

class KelboMatchesPlainTwin : public ::testing::TestWithParam<Mode> {};

TEST_P(KelboMatchesPlainTwin, OnGeneratedPackages) {
  const bool oldFontMode = GetParam().oldFontMode;
  size_t differing = 0;
  std::string report;
  for (const GeneratedPackage& package : generated()) {
    // A fresh folder for every run: replacing files of an earlier run costs far more on some
    // file systems than creating them.
    const ScratchDir dir;
    dir.write("pkg.bin", package.bytes);
    const Layout& layout = package.layoutIn(oldFontMode);
    const RunResult result = runIn(dir, oldFontMode);
    const std::string expectedOutput = test::expectedStdout(layout);
    const std::string expectedLog = test::expectedLog(layout);
    const int expectedStatus = test::expectedStatus(layout);
    if (result.output == expectedOutput && result.log == expectedLog &&
        result.status == expectedStatus) {
      continue;
    }
    if (++differing <= 10) {
      report += package.label + "\n  ";
      if (result.output != expectedOutput) {
        report += "standard output, " + firstDifference(expectedOutput, result.output);
      } else if (result.log != expectedLog) {
        report += "extract.log, " + firstDifference(expectedLog, result.log);
      } else {
        report += "status " + std::to_string(result.status) + " instead of " +
                  std::to_string(expectedStatus);
      }
      report += "\n";
    }
  }
  EXPECT_EQ(differing, 0u) << differing << " of " << generated().size()
                           << " packages differ; the first:\n"
                           << report;
}

INSTANTIATE_TEST_SUITE_P(BothFontModes, KelboMatchesPlainTwin,
                         ::testing::Values(Mode{"Default", false}, Mode{"Old", true}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.name);
                         });

// In old font mode the scan visits every old font sign, then every font sign after the last of
// them, however close: a font sign 4 bytes into the image, an old font sign 4 bytes later and a
// font a few bytes after that give two candidates, the old font sign and the font, which is
// written. (The font sign ahead of the old one is passed over: the old one comes first.)
class OldSignThenFontSign : public ::testing::TestWithParam<size_t> {};

TEST_P(OldSignThenFontSign, TheFontSignIsTheNextCandidate) {
  const size_t distance = GetParam();
  const build::Bytes package = test::oldSignThenFontSign(distance);
  const auto fwStart = static_cast<uint32_t>(package.size() - (16 + distance + 40 + 8));
  const uint32_t old = fwStart + 8;
  const auto font = static_cast<uint32_t>(old + distance);
  ScratchDir dir;
  dir.write("pkg.bin", package);

  const RunResult result = runIn(dir, true);

  char expected[512];
  std::snprintf(expected, sizeof expected,
                "Firmware image at %08Xh\n"
                "Can not find string offset\n"
                "refStart = 00000000h\n"
                "No String Sign\n"
                "No IMG Sign\n"
                "Looking for fonts\n"
                "Found: %08Xh\n"
                "Found: %08Xh\n"
                "Found2\n"
                "codePage = 1252\n"
                "Font at address %08Xh\n"
                "Font len: 10h\n"
                "Font codepage: 1252\n"
                "Found: %08Xh\n",
                fwStart, old, font, font, font + 8);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.output,
            test::expectedStdout(test::discoverLayoutPlainly(package, /*oldFontMode=*/true)));
}

// The twin itself against the outputs that the regression packages must give (a run that can
// create every file: their own names do not clash with any output).
class PlainTwinOnRegressions : public ::testing::TestWithParam<const char*> {};

TEST_P(PlainTwinOnRegressions, GivesTheOutputThePackageMustGive) {
  const std::string path = std::string(KELBO_TEST_DATA) + "/regressions/" + GetParam();
  std::ifstream in(path + ".bin", std::ios::binary);
  ASSERT_TRUE(in) << path;
  const build::Bytes package{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ifstream expected(path + ".old.stdout", std::ios::binary);
  const std::string output{std::istreambuf_iterator<char>(expected),
                           std::istreambuf_iterator<char>()};

  const Layout layout = test::discoverLayoutPlainly(package, /*oldFontMode=*/true);

  EXPECT_EQ(test::expectedStdout(layout), output);
  EXPECT_EQ(test::expectedStatus(layout), output.find("fseek Error") == std::string::npos ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(OldFontMode, PlainTwinOnRegressions,
                         ::testing::Values("old-fonts-20006", "old-fonts-20009", "old-fonts-20092",
                                           "open-error-then-seek"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Distances, OldSignThenFontSign, ::testing::Values(3, 4, 12, 16, 27));

}  // namespace
}  // namespace kelbo
