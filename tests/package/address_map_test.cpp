/*
 * Checks the address map built from a package: runMap feeds buildAddressMap a firmware survey and
 * gathers the text of every message it reports. A table of synthetic byte ranges pins down which
 * reference-marker pair is taken. A second table builds whole packages through MapPackage and
 * predicts every field and printed line with complete, noPairCase and noSignCase. A last table
 * runs the binary on a written package and expects the map's lines between the split output and
 * the later phases. All predicted values assume the firmware starts at kF.
 */
#include "package/address_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "package/firmware_pass.h"
#include "package/layout.h"
#include "package_builder/package_builder.h"
#include "package_builder/string_table.h"
#include "support/expected_run.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::ByteImage;
using build::Bytes;

// The address map over `package` with the firmware image at `fwStart`, and what it reports.
struct MapRun {
  // buildAddressMap's result, or a default-built AddressMap when it returns none.
  AddressMap map;
  std::string printed;
};

// The survey is taken with an image length of 0, so it sums no bytes; the map is built from its
// sign and pair results.
MapRun runMap(const PackageReader& package, int32_t fwStart) {
  LayoutCollector collector;
  MapRun run;
  run.map = buildAddressMap(package, fwStart, surveyFirmware(package, fwStart, 0), collector)
                .value_or(AddressMap{});
  // std::get throws when a step holds anything but a Message, so an unexpected layout step fails
  // the test rather than being skipped.
  for (const LayoutEntry& step : collector.layout.steps) {
    run.printed += std::get<Message>(step).text;
  }
  return run;
}

// The value is cast to unsigned 32 bits before printing, so a negative value such as -0x100 prints
// as FFFFFF00 under a %08X format.
std::string hexLine(const char* format, int32_t value) {
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<uint32_t>(value));
  return line;
}

// ---------------------------------------------------------------------------------------------
// The reference-marker pair.

constexpr int32_t kStart = 0x40;
// Each word gets this plus its offset from kStart in 32-bit unsigned arithmetic, so a word before
// kStart, at offset -4, holds 0x9FFFFFFC.
constexpr uint32_t kWordBase = 0xA0000000;

struct PairCase {
  std::string name;
  std::vector<int32_t> markers;  // offsets from kStart; negative ones lie before it
  int32_t rangeSize;             // end - start: the package ends there
  int32_t packageSize;           // unused: 0
  int32_t expectedRefStart;      // from kStart; -1: no pair
};

// Lets gtest show a failing parameter by its case name.
void PrintTo(const PairCase& c, std::ostream* os) {
  *os << c.name;
}

// Every word of the range, seen from kStart, holds kWordBase plus its own offset, so that the
// word returned tells where it was read.
const std::vector<PairCase> kPairCases = {
    {"FourAndTwelve", {4, 12}, 0x40, 0, 4},
    {"MostRecentMarkerCounts", {4, 8, 16}, 0x40, 0, 8},
    {"TwelveApartNoPair", {4, 16}, 0x40, 0, -1},
    {"FourApartNoPair", {4, 8}, 0x40, 0, -1},
    {"ThreeFourApartNoPair", {4, 8, 12}, 0x40, 0, -1},
    {"TwoPairsNearerWins", {0x20, 0x28, 0x10, 0x18}, 0x40, 0, 0x10},
    {"FirstPairInScanOrderWins", {0, 8, 16}, 0x40, 0, 0},
    {"NotOnAFourByteStep", {2, 10}, 0x40, 0, -1},
    {"OddStepsNotSeen", {5, 13, 0x21, 0x29}, 0x40, 0, -1},
    {"PairBeforeStartIgnored", {-12, -4}, 0x40, 0, -1},
    {"PairStraddlingStartIgnored", {-4, 4}, 0x40, 0, -1},
    {"PairAtStartRecognised", {0, 8}, 0x40, 0, 0},
    {"PairEndingOnLastWord", {0x34, 0x3C}, 0x40, 0, 0x34},
    {"MarkerInIncompleteLastWord", {0x34, 0x3C}, 0x3F, 0, -1},
    {"MarkerBeyondEnd", {0x34, 0x3C}, 0x3C, 0, -1},
    {"NoMarkers", {}, 0x40, 0, -1},
};

class AddressMapPair : public ::testing::TestWithParam<PairCase> {};

// Each case checks which marker pair is taken, if any, and that the word after the pair's first
// marker becomes strSegAddr.
TEST_P(AddressMapPair, FindsThePairTheScanFinds) {
  const PairCase& c = GetParam();
  const int32_t size = kStart + c.rangeSize;
  // The image is made 4 bytes longer than the range so that the fill loop writes whole words and a
  // marker at the last offset fits; the resize below then cuts it to size.
  ByteImage image(static_cast<size_t>(size + 4), 0x77);
  // Runs from image offset 0 (offset -kStart) to the last whole word of the longer image.
  for (int32_t offset = -kStart; offset + 4 <= size + 4 - kStart; offset += 4) {
    image.putLe32(static_cast<size_t>(kStart + offset), kWordBase + static_cast<uint32_t>(offset));
  }
  for (int32_t marker : c.markers) {
    // A marker overwrites the word at its own offset, so the word after a marker at m still holds
    // kWordBase + m + 4.
    image.put(static_cast<size_t>(kStart + marker), build::referenceMarker());
  }
  // Drops the extra 4 bytes: in MarkerBeyondEnd the size is 0x7C and the marker written at 0x7C
  // vanishes; in MarkerInIncompleteLastWord only three of its bytes stay.
  image.resize(static_cast<size_t>(size));
  PackageReader package(image.bytes());
  const MapRun run = runMap(package, kStart);
  if (c.expectedRefStart < 0) {
    EXPECT_EQ(run.map.strSegAddr, 0);
    EXPECT_EQ(run.map.refStart, 0);
    // rfind at position 0 checks that the output begins with this line.
    EXPECT_EQ(run.printed.rfind("Can not find string offset\n", 0), 0u) << run.printed;
  } else {
    EXPECT_EQ(run.map.refStart, kStart + c.expectedRefStart);
    // FourAndTwelve: markers at 4 and 12, so refStart is 0x44 and the word at 8 gives strSegAddr
    // 0xA0000008.
    EXPECT_EQ(static_cast<uint32_t>(run.map.strSegAddr),
              kWordBase + static_cast<uint32_t>(c.expectedRefStart + 4));
    EXPECT_EQ(run.printed.find("Can not find string offset"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AddressMapPair, ::testing::ValuesIn(kPairCases),
                         [](const auto& info) { return info.param.name; });

// The pair lies at 0x40 of a 0x80-byte package, but each start is at or beyond the end, up to one
// near the int32 maximum, so nothing is found and exactly three lines are printed.
TEST(AddressMapPairRange, ImageAtOrPastTheEndHoldsNoPair) {
  ByteImage image(0x80);
  build::putReferencePair(image, 0x40, 0x12345678);
  PackageReader package(image.bytes());
  for (const int32_t start : {0x80, 0x90, 0x7FFFFFF0}) {
    const MapRun run = runMap(package, start);
    EXPECT_EQ(run.map.refStart, 0);
    EXPECT_EQ(run.map.strSegAddr, 0);
    EXPECT_EQ(run.printed, "Can not find string offset\nrefStart = 00000000h\nNo String Sign\n");
  }
}

// ---------------------------------------------------------------------------------------------
// The address map's outcomes, in process.

const int32_t kF = static_cast<int32_t>(build::firmwareStart(build::PackageRecipe{}));  // 0x405B
constexpr size_t kFirmwareSize = 0x400;
constexpr size_t kPair = 0x20;  // image offset of the pair
// Image offset of the string sign by default; package offset kF + 0x100.
constexpr size_t kSign = 0x100;

// The built package bytes and the package offset where its firmware image begins.
struct Built {
  Bytes package;
  int32_t fwStart;
};

// A package with a firmware image filled with 0xEE. `pairWord` set: a pair at image offset
// `pair`; `signAt` set: the string sign at that image offset.
struct MapPackage {
  // The word stored in the pair; the boot-segment pair also takes it when set.
  std::optional<uint32_t> pairWord;
  size_t pair = kPair;
  std::optional<size_t> signAt = kSign;
  // Puts 12 bytes of the sign into the boot segment at 0x100, ahead of the firmware image.
  bool signInBootSegment = false;
  // Puts a pair into the boot segment at 0x200, ahead of the firmware image.
  bool pairInBootSegment = false;
  bool noZeroRuns = false;  // no four zero bytes anywhere in the header and records
  // Bytes placed after the firmware image, at the package's end, in the cases below.
  Bytes trailer;
  size_t firmwareSize = kFirmwareSize;

  Built build() const {
    build::PackageRecipe recipe;
    ByteImage firmware(firmwareSize, 0xEE);
    if (pairWord) {
      build::putReferencePair(firmware, pair, *pairWord);
    }
    if (signAt) {
      firmware.put(*signAt, build::stringSign());
    }
    if (signInBootSegment) {
      std::copy_n(build::stringSign().begin(), 12, recipe.bootSegment.begin() + 0x100);
    }
    if (pairInBootSegment) {
      // Starts empty so that only the pair's own bytes are copied into the boot segment.
      ByteImage boot(0);
      build::putReferencePair(boot, 0, pairWord.value_or(0x10000100));
      std::copy(boot.bytes().begin(), boot.bytes().end(), recipe.bootSegment.begin() + 0x200);
    }
    recipe.firmware = firmware.bytes();
    // Keeps the firmware at exactly firmwareSize whatever the puts above wrote.
    recipe.firmware.resize(firmwareSize);
    recipe.trailer = trailer;
    if (noZeroRuns) {
      // Fills the header after its first 4 bytes with 0x48 so it holds no run of four zero bytes.
      recipe.headerRest.assign(build::kHeaderSize - 4, 0x48);
    }
    Bytes bytes = build::buildPackage(recipe);
    if (noZeroRuns) {
      // The seven uninterpreted bytes of each segment record.
      const size_t records[] = {build::kHeaderSize,
                                build::firmwareStart(recipe) - build::kRecordSize};
      for (size_t record : records) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(record + 4), 7, 0x55);
      }
    }
    // The outcome test asserts this equals kF, on which every prediction rests.
    return {bytes, static_cast<int32_t>(build::firmwareStart(recipe))};
  }
};

struct OutcomeCase {
  std::string name;
  MapPackage package;
  AddressMap expected;
  std::vector<std::string> printed;  // lines in order
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

// Predicts a Complete map: addrDelta = sign - word turns an address into its package offset, and
// fwOffset = word + kF - sign is the firmware's first address. With word 0x10000100 and sign kF +
// 0x100, fwOffset is 0x10000000 and addrDelta kF - 0x10000000.
AddressMap complete(int32_t refStart, uint32_t word, int32_t sign, int32_t strRef) {
  AddressMap map;
  map.outcome = AddressMapOutcome::Complete;
  map.refStart = refStart;
  map.strSegAddr = static_cast<int32_t>(word);
  map.strSegOffset = sign;
  // Unsigned arithmetic so that results below zero wrap instead of overflowing int32.
  map.fwOffset = static_cast<int32_t>(word + static_cast<uint32_t>(kF - sign));
  map.addrDelta = static_cast<int32_t>(static_cast<uint32_t>(sign) - word);
  map.strRefOffset = strRef;
  return map;
}

// The lines in the order the map prints them; the last gives the reference's address as offset
// minus addrDelta in 32 bits.
std::vector<std::string> completeLines(const AddressMap& m) {
  return {hexLine("refStart = %08Xh\n", m.refStart),
          hexLine("fwOffset = %08Xh\n", m.fwOffset),
          hexLine("String Segment at offset %08Xh\n", m.strSegOffset),
          hexLine("String Segment at segment %08Xh\n", m.strSegAddr),
          hexLine("String Reference at offset %08Xh\n", m.strRefOffset),
          hexLine("String Reference at address %08Xh\n",
                  static_cast<int32_t>(static_cast<uint32_t>(m.strRefOffset) -
                                       static_cast<uint32_t>(m.addrDelta)))};
}

// refOffset is where the string reference lies from refStart; 4 is the word right after the first
// marker, where the pair's word is written.
OutcomeCase completeCase(std::string name, uint32_t word, size_t pair, int32_t refOffset) {
  MapPackage p;
  p.pairWord = word;
  p.pair = pair;
  const int32_t refStart = kF + static_cast<int32_t>(pair);
  const AddressMap m =
      complete(refStart, word, kF + static_cast<int32_t>(kSign), refStart + refOffset);
  return {std::move(name), p, m, completeLines(m)};
}

// No pair but the string sign: addrDelta is the sign's offset, and the string reference is the
// first run of four zero bytes in the package, searched from 0.
OutcomeCase noPairCase(std::string name, MapPackage p, int32_t zeros) {
  const int32_t sign = kF + static_cast<int32_t>(kSign);
  AddressMap m;
  // zeros of 0 means no run is found, which leaves the map without a string reference.
  m.outcome = zeros > 0 ? AddressMapOutcome::Complete : AddressMapOutcome::NoStringReference;
  m.strSegOffset = sign;
  // complete's formulas with word 0: fwOffset is -0x100 and prints FFFFFF00.
  m.fwOffset = kF - sign;
  m.addrDelta = sign;
  m.strRefOffset = zeros > 0 ? zeros : 0;
  std::vector<std::string> lines = {"Can not find string offset\n", "refStart = 00000000h\n",
                                    hexLine("fwOffset = %08Xh\n", kF - sign),
                                    hexLine("String Segment at offset %08Xh\n", sign),
                                    "String Segment at segment 00000000h\n"};
  if (zeros > 0) {
    lines.push_back(hexLine("String Reference at offset %08Xh\n", zeros));
    // With zeros 4 the address is 4 - (kF + 0x100), printed as 32 bits.
    lines.push_back(hexLine("String Reference at address %08Xh\n", zeros - sign));
  } else {
    lines.push_back("No String Reference\n");
  }
  return {std::move(name), p, m, lines};
}

OutcomeCase noSignCase(std::string name, MapPackage p) {
  // The package built for the case carries no sign in its firmware.
  p.signAt.reset();
  AddressMap m;  // outcome NoStringSign, addrDelta 0
  std::vector<std::string> lines;
  // A pair in the firmware is still found without a sign; one only in the boot segment lies before
  // fwStart and is not.
  if (p.pairWord && !p.pairInBootSegment) {
    m.refStart = kF + static_cast<int32_t>(p.pair);
    m.strSegAddr = static_cast<int32_t>(*p.pairWord);
  } else {
    lines.push_back("Can not find string offset\n");
  }
  lines.push_back(hexLine("refStart = %08Xh\n", m.refStart));
  lines.push_back("No String Sign\n");
  return {std::move(name), p, m, lines};
}

// A default MapPackage with one change applied, so a table entry can set a few fields in a lambda.
MapPackage with(std::function<void(MapPackage&)> change) {
  MapPackage p;
  change(p);
  return p;
}

std::vector<OutcomeCase> outcomeCases() {
  std::vector<OutcomeCase> cases = {
      completeCase("Complete", 0x10000100, kPair, 4),
      // Firmware addresses below their package offsets: negative values print as 32 bits.
      completeCase("CompleteNegativeLoadAddress", 0x00000050, kPair, 4),
      completeCase("PairAtFirmwareStart", 0x10000100, 0, 4),
      // The pair's word overlapping its first marker: the reference is found there first.
      completeCase("ReferenceAtPlusOne", 0x0004E400, kPair, 1),
      completeCase("ReferenceAtPlusTwo", 0x04E404E4, kPair, 2),
      completeCase("ReferenceAtPlusThree", 0x04040404, kPair, 3),
      noPairCase("NoPairButSign", {}, 4),
      noPairCase("PairOffTheFourByteStep", with([](MapPackage& p) {
                   p.pairWord = 0x10000100;
                   // Two bytes off the four-byte step, so the scan passes over the pair.
                   p.pair = 0x22;
                 }),
                 4),
      noPairCase("PairOnlyInBootSegment", with([](MapPackage& p) { p.pairInBootSegment = true; }),
                 4),
      noPairCase("NoPairNoZeroRun", with([](MapPackage& p) { p.noZeroRuns = true; }), 0),
      noPairCase("NoPairZeroRunOnLastBytes", with([](MapPackage& p) {
                   p.noZeroRuns = true;
                   // The run fills the last four bytes of the package and, like a sign ending
                   // there, is not found.
                   p.trailer = {0, 0, 0, 0};
                 }),
                 0),
      noSignCase("PairNoSign", with([](MapPackage& p) { p.pairWord = 0x10000100; })),
      noSignCase("NoPairNoSign", {}),
      noSignCase("SignOnlyInBootSegment", with([](MapPackage& p) {
                   p.pairWord = 0x10000100;
                   p.signInBootSegment = true;
                 })),
      noSignCase("EmptyFirmwareImage", with([](MapPackage& p) { p.firmwareSize = 0; })),
  };
  // The zero run that ends one byte before the package does is found.
  MapPackage zerosBeforeEnd;
  zerosBeforeEnd.noZeroRuns = true;
  zerosBeforeEnd.trailer = {0, 0, 0, 0, 0x11};
  // The trailer follows the firmware, so the zero run starts at kF + kFirmwareSize and is found
  // because one byte follows it.
  const auto endRun = static_cast<int32_t>(kF + kFirmwareSize);
  cases.push_back(noPairCase("NoPairZeroRunBeforeLastByte", zerosBeforeEnd, endRun));
  // The sign whose last byte is the package's last byte is not found.
  MapPackage signAtEnd;
  signAtEnd.pairWord = 0x10000100;
  // The sign's 12 bytes end on the firmware's last byte, which is the package's last byte with no
  // trailer.
  signAtEnd.signAt = kFirmwareSize - 12;
  OutcomeCase atEnd = noSignCase("SignEndingOnLastByte", signAtEnd);
  // noSignCase cleared signAt, so it is set again; the expected lines stay those of a package
  // without a sign.
  atEnd.package.signAt = kFirmwareSize - 12;
  cases.push_back(atEnd);
  return cases;
}

class AddressMapOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(AddressMapOutcomes, PrintsItsLinesAndLeavesItsValues) {
  const OutcomeCase& c = GetParam();
  const Built built = c.package.build();
  // Stops the case, since its expected values are all computed from kF.
  ASSERT_EQ(built.fwStart, kF);
  PackageReader package(built.package);
  const MapRun run = runMap(package, built.fwStart);
  const AddressMap& map = run.map;
  std::string printed;
  for (const std::string& line : c.printed) {
    printed += line;
  }
  EXPECT_EQ(run.printed, printed);
  EXPECT_EQ(map.outcome, c.expected.outcome);
  EXPECT_EQ(map.refStart, c.expected.refStart);
  EXPECT_EQ(map.strSegAddr, c.expected.strSegAddr);
  // strSegOffset and fwOffset are compared only when a sign was found.
  if (map.outcome != AddressMapOutcome::NoStringSign) {
    EXPECT_EQ(map.strSegOffset, c.expected.strSegOffset);
    EXPECT_EQ(map.fwOffset, c.expected.fwOffset);
  }
  EXPECT_EQ(map.addrDelta, c.expected.addrDelta);
  // strRefOffset is compared only when a string reference was found.
  if (map.outcome == AddressMapOutcome::Complete) {
    EXPECT_EQ(map.strRefOffset, c.expected.strRefOffset);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AddressMapOutcomes, ::testing::ValuesIn(outcomeCases()),
                         [](const auto& info) { return info.param.name; });

TEST(AddressMapRange, FirmwareStartBeyondThePackage) {
  MapPackage p;
  p.pairWord = 0x10000100;
  const Built built = p.build();
  PackageReader package(built.package);
  // A firmware start 0x10 past the end: the pair in the package is not looked at.
  const MapRun run = runMap(package, package.size() + 0x10);
  const AddressMap& map = run.map;
  EXPECT_EQ(run.printed, "Can not find string offset\nrefStart = 00000000h\nNo String Sign\n");
  EXPECT_EQ(map.outcome, AddressMapOutcome::NoStringSign);
  EXPECT_EQ(map.refStart, 0);
  EXPECT_EQ(map.strSegAddr, 0);
  EXPECT_EQ(map.addrDelta, 0);
}

// ---------------------------------------------------------------------------------------------
// Whole runs of the binary.

// The package must hold no font sign (24 00 00) and no image sign, so that the later phases
// print only their "not found" lines.
bool holdsFontSign(const Bytes& bytes) {
  // Checks every 3-byte window, the one ending on the last byte included.
  for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if (bytes[i] == 0x24 && bytes[i + 1] == 0 && bytes[i + 2] == 0) {
      return true;
    }
  }
  return false;
}

// pairWord absent means no pair is written; sign says whether the string sign goes at kSign.
struct RunCase {
  std::string name;
  std::optional<uint32_t> pairWord;
  bool sign;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

class AddressMapRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(AddressMapRun, PrintsTheMapBetweenTheSplitAndTheLaterPhases) {
  const RunCase& c = GetParam();
  build::PackageRecipe recipe;
  ByteImage firmware(kFirmwareSize, 0xEE);
  if (c.pairWord) {
    build::putReferencePair(firmware, kPair, *c.pairWord);
  }
  if (c.sign) {
    firmware.put(kSign, build::stringSign());
  }
  recipe.firmware = firmware.bytes();
  build::fixChecksum(recipe.firmware);
  const Bytes bytes = build::buildPackage(recipe);
  ASSERT_FALSE(holdsFontSign(bytes));
  test::ScratchDir dir;
  dir.write("package.bin", bytes);

  // Starts from what the binary prints up to and including the split of this package.
  test::ExpectedRun expected = test::ExpectedRun::afterSplit(recipe, bytes);
  const int32_t sign = kF + static_cast<int32_t>(kSign);
  std::vector<std::string> lines;
  if (!c.sign) {
    MapPackage p;
    p.pairWord = c.pairWord;
    // MapPackage's default pair offset is kPair, the one used here, so noSignCase's refStart line
    // fits this package; only its lines are used.
    lines = noSignCase("", p).printed;
  } else if (c.pairWord) {
    // The table that starts at the pair's word leads, at refStart + 12, to 0xEEEEEEEE: out of
    // range, so no language file.
    const int32_t refStart = kF + static_cast<int32_t>(kPair);
    lines = completeLines(complete(refStart, *c.pairWord, sign, refStart + 4));
  } else {
    lines = noPairCase("", {}, 4).printed;
  }
  for (const std::string& line : lines) {
    expected.print(line);
  }
  if (c.sign && !c.pairWord) {
    // No pair: addrDelta is the sign's offset and the string reference is the zero run at 4
    // in the header. Its table's words at 12, 20, 28 and 36 are zero and lead to the sign
    // itself (empty files); the word at 44 holds the first record's size and leads beyond
    // the package.
    for (int n = 1; n <= 4; ++n) {
      // Four files, lang_001.txt to lang_004.txt, each expected at the sign's offset with no
      // bytes.
      expected.file(numberedName("lang_%03d.txt", n), sign, 0, {});
    }
  }
  // The later phases find neither an image sign nor a font, which holdsFontSign made sure of
  // above.
  expected.print("No IMG Sign\nLooking for fonts\n");
  // Runs the binary on package.bin in the scratch directory and compares its output and files with
  // the expectation.
  expected.check(dir, test::runKelbo(dir.path(), {"package.bin"}), "package.bin");
}

// Every combination of pair and sign present or absent.
INSTANTIATE_TEST_SUITE_P(Table, AddressMapRun,
                         ::testing::Values(RunCase{"PairAndSign", 0x10000100, true},
                                           RunCase{"PairNoSign", 0x10000100, false},
                                           RunCase{"SignNoPair", std::nullopt, true},
                                           RunCase{"Neither", std::nullopt, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelbo
