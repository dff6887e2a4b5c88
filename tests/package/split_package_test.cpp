/*
 * Tests splitPackage, which reads a package through a PhaseIo double, writes header.bin,
 * loader.bin, bootseg.bin and fw_all.bin plus extract.log, and prints its messages to the phase's
 * console. Each case builds a package from a PackageRecipe, runs the split once, then checks the
 * returned split, the printed text, the log lines and every written file's bytes. Accepted layouts
 * share one rule: the 60-byte header comes first, the loader follows at 0x3C, the 0x4000-byte boot
 * segment starts at 0x3C + P1 − 0x4000, and the image starts 15 bytes after the boot segment ends.
 * Rejected packages are checked for how far writing got before the failure.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <string>
#include <vector>

#include "package/split_package.h"
#include "support/phase_io.h"
#include "support/sample_packages.h"

namespace kelbo {
namespace {

using build::Bytes;
using build::PackageRecipe;
using test::logWith;
using test::PhaseIo;
using test::recipeWithP1;
using test::slice;

// One accepted layout: the region lines it must log, where the image and the boot segment start in
// the package, and what loader.bin and fw_all.bin must hold.
struct RegionCase {
  const char* label;
  PackageRecipe recipe;
  std::vector<std::string> logLines;  // the four region lines
  int32_t fwStart;
  Bytes loader;  // empty: the package's bytes from 60 on
  int32_t bootStart;
  Bytes firmware;
  std::string printed;
};

// Appends three 0xEE bytes after the image, so the case shows that bytes past the image go into no
// file and change neither fw_all.bin's size nor the file list.
RegionCase withTrailer(RegionCase c) {
  c.recipe.trailer = {0xEE, 0xEE, 0xEE};
  return c;
}

TEST(SplitRegions, WritesTheFourRegionsWhereTheRecordsPutThem) {
  const Bytes firmware = test::plainFirmware(32);
  // With P1 = 0x4010 the loader is 0x10 bytes at 0x3C, the boot segment runs from 0x4C to 0x404C,
  // the 15-byte second record ends at 0x405B and the image starts there; each lower P1 moves both
  // starts down by the same amount, so 0x3FC4 gives bootStart 0 and fwStart 0x400F.
  const RegionCase cases[] = {
      withTrailer({"loader of 16 bytes, bytes after the image not split off",
                   recipeWithP1(0x4010, firmware),
                   {"header.bin           00000000 0000003C FF",
                    "loader.bin           0000003C 00000010 FF",
                    "bootseg.bin          0000004C 00004000 FF",
                    "fw_all.bin           0000405B 00000020 FF"},
                   0x405B,
                   {},
                   0x4C,
                   firmware,
                   "Firmware image at 0000405Bh\n"}),
      {"P1 = 0x4000: a one-byte loader",
       recipeWithP1(0x4000, firmware),
       {"header.bin           00000000 0000003C FF", "loader.bin           0000003C 00000000 FF",
        "bootseg.bin          0000003C 00004000 FF", "fw_all.bin           0000404B 00000020 FF"},
       0x404B,
       {0x80},
       0x3C,
       firmware,
       "Firmware image at 0000404Bh\n"},
      {"P1 = 0x3FF0: the boot segment begins inside the header",
       recipeWithP1(0x3FF0, firmware),
       {"header.bin           00000000 0000003C FF", "loader.bin           0000003C FFFFFFF0 FF",
        "bootseg.bin          0000002C 00004000 FF", "fw_all.bin           0000403B 00000020 FF"},
       0x403B,
       {0x80},
       0x2C,
       firmware,
       "Firmware image at 0000403Bh\n"},
      {"P1 = 0x3FC4: the boot segment begins at offset 0",
       recipeWithP1(0x3FC4, firmware),
       {"header.bin           00000000 0000003C FF", "loader.bin           0000003C FFFFFFC4 FF",
        "bootseg.bin          00000000 00004000 FF", "fw_all.bin           0000400F 00000020 FF"},
       0x400F,
       {0x80},
       0,
       firmware,
       "Firmware image at 0000400Fh\n"},
      {"firmware image shorter than P2 is padded",
       [] {
         // A one-byte image with P2 = 4: fw_all.bin is P2 bytes long, padded with FF, and its last
         // byte, a pad byte, is replaced by the corrected check byte 01, which is printed.
         PackageRecipe recipe = recipeWithP1(0x4010, {0x01});
         recipe.secondPayloadSize = 4;
         return recipe;
       }(),
       {"header.bin           00000000 0000003C FF", "loader.bin           0000003C 00000010 FF",
        "bootseg.bin          0000004C 00004000 FF", "fw_all.bin           0000405B 00000004 FF"},
       0x405B,
       {},
       0x4C,
       {0x01, 0xFF, 0xFF, 0x01},
       "CRC corrected from FF to 01\nFirmware image at 0000405Bh\n"},
      {"P2 = -1 with blockSize 9: a one-byte image",
       [] {
         // P2 = -1 is logged as length FFFFFFFF, yet fw_all.bin holds one byte, which the
         // correction changes from the first image byte 07 to 00.
         PackageRecipe recipe = recipeWithP1(0x4010, {0x07, 0x11});
         recipe.secondPayloadSize = -1;
         return recipe;
       }(),
       {"header.bin           00000000 0000003C FF", "loader.bin           0000003C 00000010 FF",
        "bootseg.bin          0000004C 00004000 FF", "fw_all.bin           0000405B FFFFFFFF FF"},
       0x405B,
       {},
       0x4C,
       {0x00},
       "CRC corrected from 07 to 00\nFirmware image at 0000405Bh\n"},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes package = build::buildPackage(c.recipe);
    PhaseIo phase(package);
    const std::optional<PackageSplit> split = splitPackage(phase.package(), phase.writer());
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->fwStart, c.fwStart);
    // The pass over the image surveyed it from fwStart.
    EXPECT_EQ(split->survey.imageStart, c.fwStart);
    EXPECT_EQ(phase.printed(), c.printed);
    EXPECT_EQ(phase.logText(),
              logWith({c.logLines[0], c.logLines[1], c.logLines[2], c.logLines[3]}));
    // The list is sorted by name and includes extract.log, so any extra file, such as one for the
    // trailer, would fail the case.
    EXPECT_EQ(phase.dir().files(),
              (std::vector<std::string>{"bootseg.bin", "extract.log", "fw_all.bin", "header.bin",
                                        "loader.bin"}));
    EXPECT_EQ(phase.dir().read("header.bin"), slice(package, 0, 60));
    // An empty loader in the case means loader.bin must equal the recipe's loader; the cases with
    // P1 at or below 0x4000 expect the single byte 0x80 instead, although their logged length is 0
    // or negative.
    EXPECT_EQ(phase.dir().read("loader.bin"), c.loader.empty() ? c.recipe.loader : c.loader);
    EXPECT_EQ(phase.dir().read("bootseg.bin"), slice(package, c.bootStart, 0x4000));
    EXPECT_EQ(phase.dir().read("fw_all.bin"), c.firmware);
  }
}

// With P1 = 0x4010 and a one-byte image the regions are 0..0x3C, 0x3C..0x4C, 0x4C..0x404C and
// 0x405B to the end, so joining the four files yields the package minus only the 15-byte second
// record.
TEST(SplitRegions, SecondRecordIsInNoFile) {
  PackageRecipe recipe = recipeWithP1(0x4010, {0x00});
  const Bytes package = build::buildPackage(recipe);
  PhaseIo phase(package);
  ASSERT_TRUE(splitPackage(phase.package(), phase.writer()));
  Bytes written;
  for (const char* name : {"header.bin", "loader.bin", "bootseg.bin", "fw_all.bin"}) {
    const Bytes part = phase.dir().read(name);
    written.insert(written.end(), part.begin(), part.end());
  }
  Bytes expected = package;
  expected.erase(expected.begin() + 0x404C, expected.begin() + 0x405B);  // the second record
  EXPECT_EQ(written, expected);
}

struct RejectCase {
  const char* label;
  Bytes package;
  std::string printed;
  std::vector<std::string> files;
  std::vector<std::string> logLines;
};

// A package whose only flaw is its magic; both kpgr and KPGR are refused, so the comparison is
// case-sensitive.
Bytes withMagic(const std::string& magic) {
  PackageRecipe recipe = recipeWithP1(0x4010, {0x00});
  recipe.magic = magic;
  return build::buildPackage(recipe);
}

Bytes truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Faults in the magic or the first record are found before any region is written, so only
// extract.log exists and it has no region lines; faults in the second record come after
// header.bin, loader.bin and bootseg.bin have been written and logged.
TEST(SplitReject, WrongMagicOrRecordEndsWithItsMessage) {
  const std::vector<std::string> logOnly{"extract.log"};
  const std::vector<std::string> threeRegions{"bootseg.bin", "extract.log", "header.bin",
                                              "loader.bin"};
  const std::vector<std::string> threeLines{"header.bin           00000000 0000003C FF",
                                            "loader.bin           0000003C 00000010 FF",
                                            "bootseg.bin          0000004C 00004000 FF"};
  // P1 = 0x4010 gives the record bytes 1A 40 00 00 ... 10 40 00 00: its top byte is 0, so a
  // record cut short inside that byte would still pass if missing bytes were taken as 0.
  const Bytes good = build::buildPackage(recipeWithP1(0x4010, {0x00}));
  // The first record takes bytes 45 to 59, so cutting the package at 45 or 59 drops all or one
  // byte of it; its blockSize must be 0x401A here, and the cases one above and one below it
  // bracket that value.
  const RejectCase cases[] = {
      {"empty package", {}, "Invalid magic\n", logOnly, {}},
      {"three bytes of the magic", {'K', 'p', 'G'}, "Invalid magic\n", logOnly, {}},
      {"magic in lower case", withMagic("kpgr"), "Invalid magic\n", logOnly, {}},
      {"magic in upper case", withMagic("KPGR"), "Invalid magic\n", logOnly, {}},
      {"magic alone", {'K', 'p', 'G', 'r'}, "Size's Mismatch\n", logOnly, {}},
      {"header without first record", truncated(good, 45), "Size's Mismatch\n", logOnly, {}},
      {"first record one byte short", truncated(good, 59), "Size's Mismatch\n", logOnly, {}},
      {"first blockSize one too small",
       [] {
         PackageRecipe recipe = recipeWithP1(0x4010, {0x00});
         recipe.firstBlockSize = 0x4019;
         return build::buildPackage(recipe);
       }(),
       "Size's Mismatch\n",
       logOnly,
       {}},
      {"first blockSize one too large",
       [] {
         PackageRecipe recipe = recipeWithP1(0x4010, {0x00});
         recipe.firstBlockSize = 0x401B;
         return build::buildPackage(recipe);
       }(),
       "Size's Mismatch\n",
       logOnly,
       {}},
      {"second blockSize wrong",
       [] {
         PackageRecipe recipe = recipeWithP1(0x4010, {0x00});
         recipe.secondBlockSize = 0x0A;
         return build::buildPackage(recipe);
       }(),
       "Size's Mismatch\n", threeRegions, threeLines},
      {"package ends after the boot segment", truncated(good, 0x404C), "Size's Mismatch\n",
       threeRegions, threeLines},
      {"second record one byte short", truncated(good, 0x405A), "Size's Mismatch\n", threeRegions,
       threeLines},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.label);
    PhaseIo phase(c.package);
    EXPECT_FALSE(splitPackage(phase.package(), phase.writer()).has_value());
    EXPECT_EQ(phase.printed(), c.printed);
    EXPECT_EQ(phase.dir().files(), c.files);
    // The expected log is the fixed log header followed by each region line ended by CR LF.
    std::string log = test::kLogHeader;
    for (const std::string& line : c.logLines) {
      log += line + "\r\n";
    }
    EXPECT_EQ(phase.logText(), log);
  }
}

struct ShortLoaderCase {
  int32_t p1;
  int32_t failedAt;
  std::string loaderLine;
};

// For P1 = 0x100 the boot segment would start at 0x3C + 0x100 − 0x4000 = −0x3EC4, seen as
// FFFFC13C; 0x3FC3 gives −1 and 0 gives FFFFC03C. The seek fails after header.bin and an empty
// loader.bin exist, so bootseg.bin is never made and the log stops at the loader line.
TEST(SplitSeek, FirstPayloadBelow0x3FC4FailsAtTheLoader) {
  const ShortLoaderCase cases[] = {
      {0x100, static_cast<int32_t>(0xFFFFC13Cu), "loader.bin           0000003C FFFFC100 FF"},
      {0x3FC3, -1, "loader.bin           0000003C FFFFFFC3 FF"},
      {0, static_cast<int32_t>(0xFFFFC03Cu), "loader.bin           0000003C FFFFC000 FF"},
  };
  for (const ShortLoaderCase& c : cases) {
    SCOPED_TRACE(c.p1);
    const Bytes package = build::buildPackage(recipeWithP1(static_cast<size_t>(c.p1), {0x00}));
    PhaseIo phase(package);
    EXPECT_FALSE(splitPackage(phase.package(), phase.writer()).has_value());
    EXPECT_EQ(phase.writer().seekFailure(), c.failedAt);
    char printed[64];
    // The offset is printed as unsigned hex, so −1 reads FFFFFFFFh.
    std::snprintf(printed, sizeof printed, "fseek Error at pos %Xh\n",
                  static_cast<unsigned>(c.failedAt));
    EXPECT_EQ(phase.printed(), printed);
    EXPECT_EQ(phase.dir().files(),
              (std::vector<std::string>{"extract.log", "header.bin", "loader.bin"}));
    EXPECT_EQ(phase.dir().read("header.bin"), slice(package, 0, 60));
    EXPECT_EQ(phase.dir().read("loader.bin"), Bytes{});
    EXPECT_EQ(phase.logText(),
              logWith({"header.bin           00000000 0000003C FF", c.loaderLine}));
  }
}

}  // namespace
}  // namespace kelbo
