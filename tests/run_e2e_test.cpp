/*
 * End-to-end tests of the kelbo binary. Each test builds a package in memory, writes it as pkg.bin
 * into a fresh ScratchDir and runs kelbo there through runKelbo. It then compares the exit status,
 * standard output, the sorted list of files in the folder, extract.log and each written file with
 * what it expects. Table-driven tests loop over case arrays under SCOPED_TRACE, so a failed
 * expectation names its case. Every case gets its own folder, so no run sees another's files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/phase_io.h"
#include "support/run_kelbo.h"
#include "support/sample_packages.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::Bytes;
using build::PackageSpec;
using test::logWith;
using test::runKelbo;
using test::ScratchDir;
using test::slice;
using test::specWithP1;
using Names = std::vector<std::string>;

// The expected output when no package path is given; the cases that print it expect status 0.
const std::string kUsage =
    "Usage: kelbo in_file [/old]\n"
    "/old option - for search old style font.\n";

TEST(RunWorkedExample, SplitsTheFourRegions) {
  // The log below shows how the regions follow from these sizes. The 0x34000 payload splits into a
  // 0x30000 loader and a 0x4000 boot segment after the 0x3C header. The firmware starts 0xF bytes
  // after the boot segment ends: 0x3C + 0x34000 + 0xF = 0x3404B.
  PackageSpec spec = specWithP1(0x34000, test::plainFirmware(0x1F0000));
  // Bytes after the firmware image; fw_all.bin must equal spec.firmware alone, so they belong to
  // no region file.
  spec.trailer = {0xEE, 0xEE};
  const Bytes package = build::buildPackage(spec);
  ScratchDir dir;
  dir.write("pkg.bin", package);

  const test::ProcessResult result = runKelbo(dir.path(), {"pkg.bin"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, std::string("Firmware image at 0003404Bh\n") + test::kNoResourcesOutput);
  // extract.record is expected to exist, but this test does not check its content.
  EXPECT_EQ(dir.files(), (Names{"bootseg.bin", "extract.log", "extract.record", "fw_all.bin",
                                "header.bin", "loader.bin", "pkg.bin"}));
  EXPECT_EQ(dir.readText("extract.log"), logWith({"header.bin           00000000 0000003C FF",
                                                  "loader.bin           0000003C 00030000 FF",
                                                  "bootseg.bin          0003003C 00004000 FF",
                                                  "fw_all.bin           0003404B 001F0000 FF"}));
  EXPECT_EQ(dir.read("header.bin"), slice(package, 0, 0x3C));
  EXPECT_EQ(dir.read("loader.bin"), spec.loader);
  EXPECT_EQ(dir.read("bootseg.bin"), spec.bootSegment);
  EXPECT_EQ(dir.read("fw_all.bin"), spec.firmware);
  // The run only reads the package; pkg.bin must be left byte for byte as written.
  EXPECT_EQ(dir.read("pkg.bin"), package);
}

TEST(RunChecksum, FirmwareImageIsCorrectedAndThePackageKept) {
  // Worked checksum: 01 + 02 + 03 = 06, and the last byte must make the sum 0 modulo 256, so 0x9C
  // becomes 0x100 - 6 = 0xFA.
  const Bytes package = build::buildPackage(specWithP1(0x4010, {0x01, 0x02, 0x03, 0x9C}));
  ScratchDir dir;
  dir.write("pkg.bin", package);

  const test::ProcessResult result = runKelbo(dir.path(), {"pkg.bin"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            std::string("CRC corrected from 9C to FA\nFirmware image at 0000405Bh\n") +
                test::kNoResourcesOutput);
  // Only the copy in fw_all.bin carries the corrected byte; the next check shows pkg.bin still
  // holds 0x9C.
  EXPECT_EQ(dir.read("fw_all.bin"), (Bytes{0x01, 0x02, 0x03, 0xFA}));
  EXPECT_EQ(dir.read("pkg.bin"), package);
}

// One failing or usage run. A case with no package writes no pkg.bin. A case with no log skips the
// extract.log check. status defaults to 1 and only the usage cases give 0.
struct FailureCase {
  const char* label;
  std::optional<Bytes> package;  // written as pkg.bin
  std::vector<std::string> args;
  std::string output;
  Names files;
  std::optional<std::string> log;  // extract.log, when the run creates it
  int status = 1;                  // not unpacked
};

// Builds the shared 0x4010/16-byte package after `change` edits one field. Captureless lambdas
// convert to this function pointer.
Bytes packageWith(void (*change)(PackageSpec&)) {
  PackageSpec spec = specWithP1(0x4010, test::plainFirmware(16));
  change(spec);
  return build::buildPackage(spec);
}

// A failure ends with status 1: the package was not unpacked. No argument prints the usage
// lines and is no failure.
TEST(RunFailure, EveryReportedFailureEndsWithStatus1) {
  const Bytes good = packageWith([](PackageSpec&) {});
  // Runs that cannot open the package leave no log at all. Magic and first-record failures leave
  // only the log header. The magic check is case-sensitive. With a lone argument, "/old" is taken
  // as the package path. "second record missing" cuts the good package at 0x404C = 0x3C + 0x10 +
  // 0x4000, right after the boot segment, so the three earlier region files are still written.
  const FailureCase cases[] = {
      {"no argument", std::nullopt, {}, kUsage, {}, std::nullopt, 0},
      {"no argument, a package in the folder", good, {}, kUsage, {"pkg.bin"}, std::nullopt, 0},
      {"/old alone is the package path",
       good,
       {"/old"},
       "Unable to open\n",
       {"pkg.bin"},
       std::nullopt},
      {"package missing", std::nullopt, {"missing.bin"}, "Unable to open\n", {}, std::nullopt},
      {"empty package path", good, {""}, "Unable to open\n", {"pkg.bin"}, std::nullopt},
      {"package missing, /old given",
       std::nullopt,
       {"missing.bin", "/old"},
       "Unable to open\n",
       {},
       std::nullopt},
      {"magic in lower case",
       packageWith([](PackageSpec& s) { s.magic = "kpgr"; }),
       {"pkg.bin"},
       "Invalid magic\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"empty package",
       Bytes{},
       {"pkg.bin"},
       "Invalid magic\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"three bytes",
       Bytes{'K', 'p', 'G'},
       {"pkg.bin"},
       "Invalid magic\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"magic alone",
       Bytes{'K', 'p', 'G', 'r'},
       {"pkg.bin"},
       "Size's Mismatch\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"first record mismatch",
       packageWith([](PackageSpec& s) { s.firstBlockSize = 0x4010; }),
       {"pkg.bin"},
       "Size's Mismatch\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"second record mismatch",
       packageWith([](PackageSpec& s) { s.secondBlockSize = 16; }),
       {"pkg.bin"},
       "Size's Mismatch\n",
       {"bootseg.bin", "extract.log", "extract.record", "header.bin", "loader.bin", "pkg.bin"},
       logWith({"header.bin           00000000 0000003C FF",
                "loader.bin           0000003C 00000010 FF",
                "bootseg.bin          0000004C 00004000 FF"})},
      {"second record missing",
       Bytes(good.begin(), good.begin() + 0x404C),
       {"pkg.bin"},
       "Size's Mismatch\n",
       {"bootseg.bin", "extract.log", "extract.record", "header.bin", "loader.bin", "pkg.bin"},
       logWith({"header.bin           00000000 0000003C FF",
                "loader.bin           0000003C 00000010 FF",
                "bootseg.bin          0000004C 00004000 FF"})},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    // Only a case that writes a package can check below that the package was left unchanged.
    if (c.package) {
      dir.write("pkg.bin", *c.package);
    }
    const test::ProcessResult result = runKelbo(dir.path(), c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(dir.files(), c.files);
    if (c.log) {
      EXPECT_EQ(dir.readText("extract.log"), *c.log);
    }
    if (c.package) {
      EXPECT_EQ(dir.read("pkg.bin"), *c.package);
    }
  }
}

// An existing CR LF log must survive a package that cannot be opened. A missing path and ".", a
// directory, both fail before the log is touched.
TEST(RunFailure, UnopenablePackageLeavesAnEarlierLogUntouched) {
  const std::string earlier = "; an earlier run\r\nheader.bin           00000000 0000003C FF\r\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"missing.bin"}, std::vector<std::string>{"."}}) {
    ScratchDir dir;
    dir.write("extract.log", test::asBytes(earlier));
    const test::ProcessResult result = runKelbo(dir.path(), args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Unable to open\n");
    EXPECT_EQ(dir.files(), Names{"extract.log"});
    EXPECT_EQ(dir.readText("extract.log"), earlier);
  }
}

TEST(RunFailure, LogThatCannotBeCreated) {
  ScratchDir dir;
  dir.write("pkg.bin", packageWith([](PackageSpec&) {}));
  // A directory in the log's place makes creating extract.log fail. kelbo reports this on stdout
  // and stderr and writes no region file.
  std::filesystem::create_directory(dir / "extract.log");
  const test::ProcessResult result = runKelbo(dir.path(), {"pkg.bin"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Unable to open log\n");
  EXPECT_EQ(result.errors, "kelbo: extract.log: Is a directory\n");
  EXPECT_EQ(dir.files(), (Names{"extract.log", "pkg.bin"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "extract.log"));
}

// As the other logs show, the loader count is the first payload less 0x4000. Here 0x100 - 0x4000 =
// -0x3F00, logged as FFFFC100. The seek target 0x3C + FFFFC100 wraps to FFFFC13C. That seek fails,
// so loader.bin stays empty and the run stops with status 2.
TEST(RunSeekFailure, FirstPayloadOf0x100EndsWithStatus2AfterTheLoaderLine) {
  const Bytes package = build::buildPackage(specWithP1(0x100, test::plainFirmware(16)));
  ScratchDir dir;
  dir.write("pkg.bin", package);

  const test::ProcessResult result = runKelbo(dir.path(), {"pkg.bin"});

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "fseek Error at pos FFFFC13Ch\n");
  EXPECT_EQ(dir.files(),
            (Names{"extract.log", "extract.record", "header.bin", "loader.bin", "pkg.bin"}));
  EXPECT_EQ(dir.readText("extract.log"), logWith({"header.bin           00000000 0000003C FF",
                                                  "loader.bin           0000003C FFFFC100 FF"}));
  EXPECT_EQ(dir.read("header.bin"), slice(package, 0, 0x3C));
  EXPECT_EQ(dir.read("loader.bin"), Bytes{});
}

struct OptionCase {
  std::vector<std::string> args;
  bool oldFontMode;
};

TEST(RunOption, OnlyTheExactSecondArgumentSlashOldSetsOldFontMode) {
  // An old font sign 8 bytes into the firmware image: only the /old scan reports it.
  Bytes firmware = test::plainFirmware(64);
  // Without /old this sign is not reported. Changing these bytes breaks the checksum, so the next
  // line restores it; otherwise a CRC correction line would appear in every case.
  firmware[8] = 0x20;
  firmware[9] = 0x00;
  firmware[10] = 0x00;
  build::fixChecksum(firmware);
  const Bytes package = build::buildPackage(specWithP1(0x4010, firmware));
  const std::string common =
      std::string("Firmware image at 0000405Bh\n") + test::kNoResourcesOutput;

  const OptionCase cases[] = {
      {{"pkg.bin"}, false},
      {{"pkg.bin", "/old"}, true},
      {{"pkg.bin", "/old", "more"}, true},
      {{"pkg.bin", "/OLD"}, false},
      {{"pkg.bin", "/Old"}, false},
      {{"pkg.bin", "/old2"}, false},
      {{"pkg.bin", "/old "}, false},
      {{"pkg.bin", "old"}, false},
      {{"pkg.bin", "x", "/old"}, false},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ScratchDir dir;
    dir.write("pkg.bin", package);
    const test::ProcessResult result = runKelbo(dir.path(), c.args);
    EXPECT_EQ(result.status, 0);
    // The /old candidate is reported 8 bytes into the image: 0x405B + 8 = 0x4063.
    EXPECT_EQ(result.output, c.oldFontMode ? common + "Found: 00004063h\n" : common);
  }
}

}  // namespace
}  // namespace kelbo
