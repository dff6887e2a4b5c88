/*
 * Runs the built kelbo as a process in a scratch folder on packages built from recipes, and checks
 * its exit status, standard output, the files it leaves and their bytes. The cases split a package
 * into its regions, show a firmware checksum byte corrected in the extracted image while the
 * package stays unchanged, and pin down which command lines turn on the old font scan.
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
using build::PackageRecipe;
using test::logWith;
using test::recipeWithP1;
using test::runKelbo;
using test::ScratchDir;
using test::slice;
using Names = std::vector<std::string>;

TEST(RunWorkedExample, SplitsTheFourRegions) {
  PackageRecipe recipe = recipeWithP1(0x34000, test::plainFirmware(0x1F0000));
  // The trailer follows the firmware image, yet fw_all.bin must still equal recipe.firmware alone.
  recipe.trailer = {0xEE, 0xEE};
  const Bytes package = build::buildPackage(recipe);
  ScratchDir dir;
  dir.write("pkg.bin", package);

  const test::ProcessResult result = runKelbo(dir.path(), {"pkg.bin"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, std::string("Firmware image at 0003404Bh\n") + test::kNoResourcesOutput);
  EXPECT_EQ(dir.files(), (Names{"bootseg.bin", "extract.log", "extract.record", "fw_all.bin",
                                "header.bin", "loader.bin", "pkg.bin"}));
  // Boot segment ends at 0x3003C + 0x4000 = 0x3403C; the firmware image starts 0xF bytes later, at
  // 0x3404B, matching the standard output line.
  EXPECT_EQ(dir.readText("extract.log"), logWith({"header.bin           00000000 0000003C FF",
                                                  "loader.bin           0000003C 00030000 FF",
                                                  "bootseg.bin          0003003C 00004000 FF",
                                                  "fw_all.bin           0003404B 001F0000 FF"}));
  EXPECT_EQ(dir.read("header.bin"), slice(package, 0, 0x3C));
  EXPECT_EQ(dir.read("loader.bin"), recipe.loader);
  EXPECT_EQ(dir.read("bootseg.bin"), recipe.bootSegment);
  EXPECT_EQ(dir.read("fw_all.bin"), recipe.firmware);
  EXPECT_EQ(dir.read("pkg.bin"), package);
}

TEST(RunChecksum, FirmwareImageIsCorrectedAndThePackageKept) {
  const Bytes package = build::buildPackage(recipeWithP1(0x4010, {0x01, 0x02, 0x03, 0x9C}));
  ScratchDir dir;
  dir.write("pkg.bin", package);

  const test::ProcessResult result = runKelbo(dir.path(), {"pkg.bin"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            std::string("CRC corrected from 9C to FA\nFirmware image at 0000405Bh\n") +
                test::kNoResourcesOutput);
  // Only the last byte changes, 9C to FA, as the output reports; pkg.bin stays byte for byte as
  // written.
  EXPECT_EQ(dir.read("fw_all.bin"), (Bytes{0x01, 0x02, 0x03, 0xFA}));
  EXPECT_EQ(dir.read("pkg.bin"), package);
}

struct OptionCase {
  std::vector<std::string> args;
  bool oldFontMode;
};

TEST(RunOption, OnlyTheExactSecondArgumentSlashOldSetsOldFontMode) {
  // An old font sign 8 bytes into the firmware image: only the /old scan reports it.
  Bytes firmware = test::plainFirmware(64);
  firmware[8] = 0x20;
  firmware[9] = 0x00;
  firmware[10] = 0x00;
  // Restores a valid checksum after the edit, so no correction line joins the expected output.
  build::fixChecksum(firmware);
  const Bytes package = build::buildPackage(recipeWithP1(0x4010, firmware));
  const std::string common =
      std::string("Firmware image at 0000405Bh\n") + test::kNoResourcesOutput;

  // Only an exact, case-sensitive /old as the second argument counts; arguments after it are
  // ignored.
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
    // The sign sits 8 bytes into the image at 0x405B, so the scan reports 0x405B + 8 = 0x4063.
    EXPECT_EQ(result.output, c.oldFontMode ? common + "Found: 00004063h\n" : common);
  }
}

}  // namespace
}  // namespace kelbo
