// The font scan, run in-process over packages assembled in code.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/package_reader.h"
#include "package/firmware_pass.h"
#include "package_builder/font_builder.h"
#include "package_builder/package_builder.h"
#include "resources/font_scan.h"
#include "support/log_header.h"
#include "support/phase_io.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::Bytes;
using build::FontRecipe;

using test::kLogHeader;

// The firmware image begins at 0x4100 and is loaded at 0x08000000.
constexpr int32_t kFwStart = 0x4100;
// Font addresses are package offsets minus this delta, taken in 32 bits: the package offset 0x4200
// gives 0x4200 - (0x4100 - 0x08000000) = 0x08000100.
constexpr int32_t kAddrDelta = kFwStart - 0x08000000;
// Fills every firmware byte that no placement covers.
constexpr uint8_t kFiller = 0xEE;

// Something placed in the firmware image, at an offset counted from its first byte.
struct Placed {
  // Offset from the firmware image's first byte; the package offset is kFwStart + at.
  size_t at;
  Bytes bytes;
};

// Builds a recipe whose firmware is firmwareSize filler bytes with each item written over them in
// list order, so a later item overwrites an earlier one where they overlap.
build::PackageRecipe packageRecipe(size_t firmwareSize, const std::vector<Placed>& items) {
  build::PackageRecipe recipe;
  recipe.loader = Bytes(0xB5, 0x4C);  // puts the firmware image at 0x4100
  build::ByteImage firmware(firmwareSize, kFiller);
  for (const Placed& item : items) {
    firmware.put(item.at, item.bytes);
  }
  recipe.firmware = firmware.bytes();
  // Whatever the placements wrote, the firmware ends up exactly firmwareSize bytes long, because
  // the cases use its end to test the end of the search.
  recipe.firmware.resize(firmwareSize);  // a placement may not run past the image
  return recipe;
}

Bytes packageWith(size_t firmwareSize, const std::vector<Placed>& items) {
  const build::PackageRecipe recipe = packageRecipe(firmwareSize, items);
  // The expected "Found:" offsets assume firmware offset x sits at package offset 0x4100 + x, so a
  // loader that moved the image would make every case fail for the wrong reason.
  EXPECT_EQ(build::firmwareStart(recipe), static_cast<size_t>(kFwStart));
  return build::buildPackage(recipe);
}

Bytes font(FontRecipe recipe) {
  return build::buildFont(recipe);
}

// A font of the new layout, 0x40 bytes long, that passes every test.
FontRecipe goodFont(uint16_t codePage = 1252) {
  FontRecipe recipe;
  recipe.codePage = codePage;
  recipe.fontLen = 0x10;
  // The glyphs fill the font out to 0x40 bytes after its header.
  recipe.glyphs = build::plainGlyphs(0x40 - build::kFontHeaderSize);
  return recipe;
}

// An old-layout font, 0x40 bytes long, that passes every test.
FontRecipe goodOldFont(uint16_t codePage = 866) {
  FontRecipe recipe;
  recipe.oldLayout = true;
  recipe.codePage = codePage;
  recipe.fontLen = 0x22;
  // The old header is shorter, so more glyph bytes are needed to reach the same 0x40 total.
  recipe.glyphs = build::plainGlyphs(0x40 - build::kOldFontHeaderSize);
  return recipe;
}

// Takes the recipe by value and returns the changed copy, so goodFont() and goodOldFont() can
// serve as bases that each case edits.
template <typename Change>
FontRecipe with(FontRecipe recipe, Change change) {
  change(recipe);
  return recipe;
}

// What one scan produced: the console text, the log file's text, and the bytes of every other file
// it wrote, keyed by name.
struct ScanRun {
  std::string output;
  std::string log;
  std::map<std::string, Bytes> files;  // every file but the log
};

// The scratch directory is removed when the function returns, so every file is read into the
// result before then; the firmware survey is given fwStart, and addrDelta goes only to the scan.
ScanRun runScan(const Bytes& package, int32_t fwStart, int32_t addrDelta, bool oldFontMode) {
  test::ScratchDir dir;
  ScanRun run;
  run.output = test::writePhase(dir, package, [&](const PackageReader& reader, LayoutSink& sink) {
    scanFonts(reader, surveyFirmware(reader, fwStart, 0), addrDelta, oldFontMode, sink);
  });
  for (const std::string& name : dir.files()) {
    // The log file is kept apart because the tests build it from kLogHeader plus one line per
    // font, while the remaining files are compared byte for byte.
    if (name == kLogName) {
      run.log = dir.readText(name);
    } else {
      run.files[name] = dir.read(name);
    }
  }
  return run;
}

// A font file expected: its name, and where its bytes lie in the firmware image.
struct FontFile {
  std::string name;
  // Firmware offset of the font's first byte; count is how many bytes the file holds.
  size_t at;
  size_t count;
};

// The lines of a candidate that is accepted as a font: its "Found:" line at package offset
// `at`, "Found2" and the font's properties (`address` is its firmware address).
std::string acceptedFont(uint32_t at, uint32_t address, unsigned codePage, unsigned fontLen,
                         bool vector = false) {
  char lines[200];
  // The lines follow the scan's order: the candidate, Found2, the code page, the address, the
  // length, the code page again, and the vector line only when flag bit 0 is set.
  std::snprintf(lines, sizeof lines,
                "Found: %08Xh\nFound2\ncodePage = %u\nFont at address %08Xh\nFont len: %02Xh\n"
                "Font codepage: %u\n%s",
                at, codePage, address, fontLen, codePage, vector ? "Font is vector\n" : "");
  return lines;
}

// One table row: the mode, the firmware size, the placements, the exact console text expected and
// the font files expected; the expected log is derived from those files.
struct ScanCase {
  const char* title;
  bool oldFontMode;
  size_t firmwareSize;
  std::vector<Placed> items;
  std::string output;
  std::vector<FontFile> files;
};

// Every FontHeader holds a second font sign at +8 (its layoutCheck, 24 00 00 00), and every
// OldFontHeader an old font sign there (20 00 00 00): each is a candidate of the next pass,
// which its header (taken from +8) then rejects.
const ScanCase kScanCases[] = {
    {"AcceptedFontMessagesInOrder",
     false,
     0x400,
     {{0x100, font(goodFont())}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 1252, 0x10) + "Found: 00004208h\n",
     {{"font001.bin", 0x100, 0x40}}},
    {"OldModeWithoutOldSignsTakesFontSigns",
     true,
     0x400,
     {{0x100, font(goodFont())}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 1252, 0x10) + "Found: 00004208h\n",
     {{"font001.bin", 0x100, 0x40}}},
    {"VectorFontAndCodePage65535",
     false,
     0x400,
     {{0x100, font(with(goodFont(0xFFFF),
                        [](FontRecipe& f) {
                          // Flag bit 0 makes the font vector; fontLen 0x1FF shows as "1FF" because
                          // %02X only sets a minimum width.
                          f.flags = 0x01;
                          f.fontLen = 0x1FF;
                        }))}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 65535, 0x1FF, true) +
         "Found: 00004208h\n",
     {{"font001.bin", 0x100, 0x40}}},
    {"OnlyBitZeroMakesAVectorFont",
     false,
     0x400,
     {{0x100, font(with(goodFont(0),
                        [](FontRecipe& f) {
                          // Every bit but bit 0 is set, so no vector line appears; fontLen 5 shows
                          // as "05".
                          f.flags = 0xFE;
                          f.fontLen = 0x05;
                        }))}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 0, 0x05) + "Found: 00004208h\n",
     {{"font001.bin", 0x100, 0x40}}},

    // Layout test.
    {"FontSignWithLayoutCheck32Rejected",
     false,
     0x400,
     {{0x100, font(with(goodFont(), [](FontRecipe& f) { f.layoutCheck = 32; }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n",
     {}},
    {"LayoutCheckIsAWhole32BitValue",
     false,
     0x400,
     {{0x100, font(with(goodFont(), [](FontRecipe& f) { f.layoutCheck = 0x01000024; }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n"
     "Found: 00004208h\n",
     {}},
    {"OldSignWinsOverNearerFontSign",  // the layoutCheck 32 at +8 is an old font sign
     true,
     0x400,
     {{0x100, font(with(goodFont(), [](FontRecipe& f) { f.layoutCheck = 32; }))}},
     "Looking for fonts\n"
     "Found: 00004208h\n",
     {}},
    {"OldHeaderWithLayoutCheck36Rejected",
     true,
     0x400,
     {{0x100, font(with(goodOldFont(), [](FontRecipe& f) { f.layoutCheck = 36; }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n"
     "Found: 00004208h\n",
     {}},
    {"AcceptedOldFontIsWrittenRaw",
     true,
     0x400,
     {{0x100, font(goodOldFont())}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 866, 0x22) + "Found: 00004208h\n",
     {{"font001.bin", 0x100, 0x40}}},

    // Font test.
    {"TotalLength7FFFWritten",
     false,
     0x8200,
     {{0x100, font(with(goodFont(),
                        [](FontRecipe& f) {
                          // A total of 0x7FFF is the largest length that still passes (the
                          // reference rejects totalLength >= 0x8000), and the firmware is 0x8200
                          // bytes so the whole font fits.
                          f.glyphs = build::plainGlyphs(0x7FFF - build::kFontHeaderSize);
                        }))}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 1252, 0x10) + "Found: 00004208h\n",
     {{"font001.bin", 0x100, 0x7FFF}}},
    {"TotalLength8000RejectedAfterFound2",
     false,
     0x8200,
     {{0x100, font(with(goodFont(), [](FontRecipe& f) { f.totalLength = 0x8000; }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n"
     "Found2\n"
     "Found: 00004208h\n",
     {}},
    {"TotalLengthIsUnsigned",
     false,
     0x400,
     {{0x100, font(with(goodFont(), [](FontRecipe& f) { f.totalLength = 0xFFFFFFFF; }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n"
     "Found2\n"
     "Found: 00004208h\n",
     {}},
    {"ReversedFontMagicRejectedAfterFound2",
     false,
     0x400,
     {{0x100, font(with(goodFont(), [](FontRecipe& f) { f.fontMagic = 0x12345678; }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n"
     "Found2\n"
     "Found: 00004208h\n",
     {}},
    {"OldFontTotalLength8000RejectedAfterFound2",
     true,
     0x400,
     {{0x100, font(with(goodOldFont(), [](FontRecipe& f) { f.totalLength = 0x8000; }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n"
     "Found2\n"
     "Found: 00004208h\n",
     {}},

    // Where the search starts and ends.
    {"FontAtFirmwareStartNotFound",
     false,
     0x400,
     {{0, font(goodFont())}},
     "Looking for fonts\n"
     "Found: 00004108h\n",
     {}},
    {"FontSignEndingOnLastByteNotFound",
     false,
     0x40,
     {{0x3D, {0x24, 0x00, 0x00}}},
     "Looking for fonts\n",
     {}},
    {"FontSignOneByteEarlierFoundButHeaderShort",
     false,
     0x40,
     {{0x3C, {0x24, 0x00, 0x00}}},
     "Looking for fonts\n"
     "Found: 0000413Ch\n",
     {}},
    {"HeaderEndingOnLastByteAccepted",
     false,
     0x128,
     {{0x100, font(with(goodFont(), [](FontRecipe& f) { f.glyphs.clear(); }))}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 1252, 0x10) + "Found: 00004208h\n",
     {{"font001.bin", 0x100, 0x28}}},
    {"HeaderOneByteShortRejectedWithoutFound2",
     false,
     0x127,
     {{0x100, font(with(goodFont(), [](FontRecipe& f) { f.glyphs.clear(); }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n"
     "Found: 00004208h\n",
     {}},
    {"OldHeaderEndingOnLastByteAccepted",
     true,
     0x124,
     {{0x100, font(with(goodOldFont(), [](FontRecipe& f) { f.glyphs.clear(); }))}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 866, 0x22) + "Found: 00004208h\n",
     {{"font001.bin", 0x100, 0x24}}},
    {"OldHeaderOneByteShortRejectedWithoutFound2",
     true,
     0x123,
     {{0x100, font(with(goodOldFont(), [](FontRecipe& f) { f.glyphs.clear(); }))}},
     "Looking for fonts\n"
     "Found: 00004200h\n"
     "Found: 00004208h\n",
     {}},

    // Which signs each mode looks for.
    {"WithoutOldModeOldSignsIgnored",
     false,
     0x400,
     {{0x100, font(goodOldFont())}, {0x200, font(goodOldFont())}},
     "Looking for fonts\n",
     {}},
    {"OldModeVisitsOldSignsFirst",
     true,
     0x300,
     {{100, font(goodOldFont(866))}, {200, font(goodFont(1252))}, {300, font(goodOldFont(1251))}},
     "Looking for fonts\n" + acceptedFont(0x4164, 0x08000064, 866, 0x22) + "Found: 0000416Ch\n" +
         acceptedFont(0x422C, 0x0800012C, 1251, 0x22) + "Found: 00004234h\n",
     {{"font001.bin", 100, 0x40}, {"font002.bin", 300, 0x40}}},
    {"OldModeTakesFontSignsAfterTheLastOldSign",
     true,
     0x300,
     {{100, font(goodOldFont(866))},
      {200, font(goodFont(1252))},
      {300, font(goodOldFont(1251))},
      {400, font(goodFont(437))}},
     "Looking for fonts\n" + acceptedFont(0x4164, 0x08000064, 866, 0x22) + "Found: 0000416Ch\n" +
         acceptedFont(0x422C, 0x0800012C, 1251, 0x22) + "Found: 00004234h\n" +
         acceptedFont(0x4290, 0x08000190, 437, 0x10) + "Found: 00004298h\n",
     {{"font001.bin", 100, 0x40}, {"font002.bin", 300, 0x40}, {"font003.bin", 400, 0x40}}},

    // The scan goes on from each candidate.
    {"FontInsideAWrittenFontIsWrittenToo",
     false,
     0x400,
     {{0x100, font(with(goodFont(1252),
                        [](FontRecipe& f) {
                          // This font spans firmware 0x100 to 0x2FF, so the font at 0x180 lies
                          // inside it; it is still found, because each pass starts one byte after
                          // the last candidate rather than after the font's end.
                          f.glyphs = build::plainGlyphs(0x200 - build::kFontHeaderSize);
                        }))},
      {0x180, font(goodFont(437))}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 1252, 0x10) + "Found: 00004208h\n" +
         acceptedFont(0x4280, 0x08000180, 437, 0x10) + "Found: 00004288h\n",
     {{"font001.bin", 0x100, 0x200}, {"font002.bin", 0x180, 0x40}}},
    {"RejectedCandidateTakesNoNumber",
     false,
     0x400,
     {{0x100, font(goodFont(1252))},
      {0x180, font(with(goodFont(), [](FontRecipe& f) { f.fontMagic = 0; }))},
      {0x200, font(goodFont(437))}},
     "Looking for fonts\n" + acceptedFont(0x4200, 0x08000100, 1252, 0x10) +
         "Found: 00004208h\n"
         "Found: 00004280h\n"
         "Found2\n"
         "Found: 00004288h\n" +
         acceptedFont(0x4300, 0x08000200, 437, 0x10) + "Found: 00004308h\n",
     {{"font001.bin", 0x100, 0x40}, {"font002.bin", 0x200, 0x40}}},
};

// gtest prints a failing parameter with this, so a failure shows the case title and not the raw
// bytes of the row.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.title;
}

class FontScanCases : public testing::TestWithParam<ScanCase> {};

TEST_P(FontScanCases, OutputFilesAndLog) {
  const ScanCase& c = GetParam();
  const Bytes package = packageWith(c.firmwareSize, c.items);
  const ScanRun run = runScan(package, kFwStart, kAddrDelta, c.oldFontMode);

  EXPECT_EQ(run.output, c.output);
  std::string log = kLogHeader;
  std::map<std::string, Bytes> files;
  for (const FontFile& f : c.files) {
    // Package offset of the expected file; the file's bytes are cut straight from the built
    // package, so they match only if the scan copies the font unchanged.
    const size_t pos = kFwStart + f.at;
    // Stops the case before the slice below can run past the package's end.
    ASSERT_LE(pos + f.count, package.size()) << f.name;
    files[f.name] = Bytes(package.begin() + static_cast<std::ptrdiff_t>(pos),
                          package.begin() + static_cast<std::ptrdiff_t>(pos + f.count));
    // Expected log lines come in the order of c.files, each ending in CRLF, after the fixed
    // header.
    log += formatLogLine(f.name, static_cast<int32_t>(pos), static_cast<int32_t>(f.count), 255) +
           "\r\n";
  }
  EXPECT_EQ(run.log, log);
  EXPECT_EQ(run.files, files);
}

// Each test is named after its title, so titles must be unique and fit gtest's naming rules.
INSTANTIATE_TEST_SUITE_P(Font, FontScanCases, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                           return std::string(info.param.title);
                         });

// An accepted old font is copied as it stands in the package: the file begins with the old
// header itself (fontLen at 32, no fontMagic), not with the converted one.
TEST(FontScan, OldFontFileHoldsTheOldHeader) {
  const Bytes oldFont = font(goodOldFont());
  const ScanRun run = runScan(packageWith(0x400, {{0x100, oldFont}}), kFwStart, kAddrDelta, true);
  ASSERT_EQ(run.files.count("font001.bin"), 1u);
  EXPECT_EQ(run.files.at("font001.bin"), oldFont);
  // In the old layout fontLen lies at +32 (the reference reads it there), the offset at which a
  // new header keeps its magic; 0x22 is goodOldFont's fontLen.
  EXPECT_EQ(run.files.at("font001.bin")[32], 0x22);  // fontLen, where a FontHeader has its magic
}

// Only the printed address depends on addrDelta: offset 0x4200 minus 0x10000 wraps to FFFF4200,
// and minus -0x7FFFC000 gives 0x80000200.
TEST(FontScan, FontAddressIsOffsetMinusAddrDelta) {
  struct AddressCase {
    int32_t addrDelta;
    const char* line;
  };
  const AddressCase cases[] = {
      {kAddrDelta, "Font at address 08000100h\n"},
      {0, "Font at address 00004200h\n"},
      {0x10000, "Font at address FFFF4200h\n"},  // a negative address shows as 32 bits
      {-0x7FFFC000, "Font at address 80000200h\n"},
  };
  const Bytes package = packageWith(0x400, {{0x100, font(goodFont())}});
  for (const AddressCase& c : cases) {
    const ScanRun run = runScan(package, kFwStart, c.addrDelta, false);
    EXPECT_NE(run.output.find(c.line), std::string::npos) << c.addrDelta << "\n" << run.output;
    // The font is accepted under each delta, since acceptance never looks at the address.
    EXPECT_EQ(run.files.size(), 1u);
  }
}

// The thousandth font is named with four digits.
TEST(FontScan, ThousandthFontIsFont1000) {
  // %03d pads to at least three digits and never truncates, so the number 1000 keeps all four of
  // its digits.
  EXPECT_EQ(numberedName("font%03d.bin", 999), "font999.bin");
  EXPECT_EQ(numberedName("font%03d.bin", 1000), "font1000.bin");

  std::vector<Placed> fonts;
  // A bare font is its 40-byte header alone, so the fonts below lie back to back, 0x28 bytes
  // apart.
  const FontRecipe bare = with(goodFont(), [](FontRecipe& f) { f.glyphs.clear(); });
  for (size_t i = 0; i < 1001; ++i) {
    fonts.push_back({0x40 + i * build::kFontHeaderSize, font(bare)});
  }
  // 0x40 filler bytes before the first font and 0x40 after the last, so the last header neither
  // starts the firmware nor ends on its last byte.
  const size_t size = 0x40 + 1001 * build::kFontHeaderSize + 0x40;
  const Bytes package = packageWith(size, fonts);
  const ScanRun run = runScan(package, kFwStart, kAddrDelta, false);
  ASSERT_EQ(run.files.size(), 1001u);
  EXPECT_EQ(run.files.count("font999.bin"), 1u);
  EXPECT_EQ(run.files.count("font1000.bin"), 1u);
  EXPECT_EQ(run.files.count("font1001.bin"), 1u);
  // Font index 999, counted from zero, is the thousandth font and so is named font1000.bin; its
  // file holds exactly its 0x28 header bytes.
  const size_t thousandth = kFwStart + 0x40 + 999 * build::kFontHeaderSize;
  EXPECT_NE(
      run.log.find(formatLogLine("font1000.bin", static_cast<int32_t>(thousandth), 0x28, 255) +
                   "\r\n"),
      std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The scan against a plain reading of its rules that searches afresh in every pass.

struct ReferenceFont {
  // One font the reference expects: its file name, its package offset and its byte count (the
  // header's totalLength).
  std::string name;
  int32_t pos;
  int32_t count;
};

struct ReferenceScan {
  std::string output;
  std::vector<ReferenceFont> fonts;
};

// The lowest q >= start with q + 3 <= size - 1 at which the package holds the sign, or -1.
int32_t plainFind(const Bytes& p, uint8_t first, int32_t start) {
  if (start < 0) {
    return -1;
  }
  for (int64_t q = start; q + 3 <= static_cast<int64_t>(p.size()) - 1; ++q) {
    const auto i = static_cast<size_t>(q);
    if (p[i] == first && p[i + 1] == 0 && p[i + 2] == 0) {
      return static_cast<int32_t>(q);
    }
  }
  return -1;
}

// The top byte is cast before the shift so that a byte of 0x80 or more lands in bit 31 of an
// unsigned value rather than shifting into an int's sign bit.
uint32_t le32At(const Bytes& p, size_t i) {
  return p[i] | p[i + 1] << 8 | p[i + 2] << 16 | static_cast<uint32_t>(p[i + 3]) << 24;
}

uint16_t le16At(const Bytes& p, size_t i) {
  return static_cast<uint16_t>(p[i] | p[i + 1] << 8);
}

// The pattern must hold exactly one conversion that takes an unsigned long.
std::string format(const char* pattern, unsigned long value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Each pass searches afresh from one byte after the last candidate; in old mode an old sign found
// anywhere ahead is taken before any nearer font sign, and a sign found at offset 0 counts as
// none. A candidate is rejected with no Found2 if its header runs past the end or its +8 value
// does not match its sign; with Found2 if its length or magic fails. Only accepted fonts take a
// number.
ReferenceScan referenceScan(const Bytes& p, int32_t fwStart, int32_t addrDelta, bool oldMode) {
  ReferenceScan r;
  r.output = "Looking for fonts\n";
  int64_t scan = fwStart;
  int fontIndex = 0;
  for (;;) {
    // The sum is taken in 32 bits, so a start of -1 becomes 0 and a start of 0x4100 becomes
    // 0x4101; for that reason a font placed exactly at the firmware start is skipped, though its
    // +8 sign is still found.
    const auto from = static_cast<int32_t>(static_cast<uint32_t>(scan) + 1);
    const int32_t fontAt = plainFind(p, 0x24, from);
    const int32_t oldAt = oldMode ? plainFind(p, 0x20, from) : -1;
    // With old mode off, oldAt is -1, so only font signs are followed.
    if (oldAt > 0) {
      scan = oldAt;
    } else if (fontAt > 0) {
      scan = fontAt;
    } else {
      break;
    }
    r.output += format("Found: %08lXh\n", static_cast<unsigned long>(scan));
    const auto at = static_cast<size_t>(scan);
    // The kind of header is decided by the byte at the candidate itself, not by which search found
    // it.
    const bool old = p[at] == 0x20;
    const size_t headerSize = old ? 36 : 40;
    // A header that does not fit ends the candidate before Found2: with a 0x127-byte firmware, a
    // new header at 0x100 is one byte short.
    if (at + headerSize > p.size()) {
      continue;
    }
    const uint32_t layoutCheck = le32At(p, at + 8);
    // A font sign needs 36 at +8 and an old sign needs 32; a value with any high bit set, such as
    // 0x01000024, matches neither.
    if (!(layoutCheck == 36 && p[at] == 0x24) && !(layoutCheck == 32 && old)) {
      continue;
    }
    r.output += "Found2\n";
    const uint32_t totalLength = le32At(p, at + 4);
    // An old header has no magic, so it always passes this test; only the length can reject it.
    const uint32_t magic = old ? 0x78563412 : le32At(p, at + 32);
    // totalLength is unsigned, so 0xFFFFFFFF fails as too large, just as 0x8000 does.
    if (totalLength >= 0x8000 || magic != 0x78563412) {
      continue;
    }
    const uint16_t codePage = le16At(p, at + 20);
    const uint16_t fontLen = le16At(p, at + (old ? 32 : 36));
    r.output += format("codePage = %lu\n", codePage);
    r.output += format("Font at address %08lXh\n",
                       static_cast<uint32_t>(scan) - static_cast<uint32_t>(addrDelta));
    r.output += format("Font len: %02lXh\n", fontLen);
    r.output += format("Font codepage: %lu\n", codePage);
    // Only bit 0 of byte +3 marks a vector font.
    if ((p[at + 3] & 1) != 0) {
      r.output += "Font is vector\n";
    }
    ++fontIndex;
    char name[32];
    std::snprintf(name, sizeof name, "font%03d.bin", fontIndex);
    r.fonts.push_back({name, static_cast<int32_t>(scan), static_cast<int32_t>(totalLength)});
  }
  return r;
}

// Random bytes dense with both signs, and now and then a header that passes, or nearly passes,
// the tests.
Bytes densePackage(std::mt19937& random, size_t size) {
  // Each byte is zero with a 40 percent chance, a font sign byte with 15, an old sign byte with
  // 15, and otherwise any byte, so signs and the zeros after them turn up densely.
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> anyByte(0, 255);
  build::ByteImage image(size);
  for (size_t i = 0; i < size; ++i) {
    const int k = pick(random);
    const uint8_t byte = k < 40   ? 0x00
                         : k < 55 ? 0x24
                         : k < 70 ? 0x20
                                  : static_cast<uint8_t>(anyByte(random));
    image.put(i, {byte});
  }
  // One header for every 200 bytes, plus one, so even an empty package gets a header attempt.
  const size_t headers = size / 200 + 1;
  for (size_t h = 0; h < headers; ++h) {
    FontRecipe recipe;
    recipe.oldLayout = pick(random) < 50;
    recipe.flags = static_cast<uint8_t>(anyByte(random));
    const int length = pick(random);
    // Lengths cover small values, the largest accepted (0x7FFF), the smallest rejected (0x8000),
    // zero, and values with bit 31 set.
    recipe.totalLength = length < 80   ? static_cast<uint32_t>(1 + anyByte(random))
                         : length < 85 ? 0x7FFF
                         : length < 90 ? 0x8000
                         : length < 95 ? 0
                                       : 0x80000000u + static_cast<uint32_t>(anyByte(random));
    if (pick(random) < 10) {
      // In one header of ten, the +8 value is swapped to the other kind's, so that header fails
      // the layout test.
      recipe.layoutCheck = recipe.oldLayout ? 36 : 32;
    }
    if (pick(random) < 10) {
      // Sets the magic to the value the table case ReversedFontMagicRejectedAfterFound2 expects to
      // fail.
      recipe.fontMagic = 0x12345678;
    }
    recipe.codePage = static_cast<uint16_t>(anyByte(random) << 8 | anyByte(random));
    recipe.fontLen = static_cast<uint16_t>(anyByte(random) << 4);
    // The position may be the package's last byte or even its end; the loop below clips the header
    // to the package, which leaves headers cut short.
    const size_t at = static_cast<size_t>(std::uniform_int_distribution<size_t>(0, size)(random));
    const Bytes header = build::fontHeader(recipe);
    for (size_t i = 0; i < header.size() && at + i < size; ++i) {
      image.put(at + i, {header[i]});
    }
  }
  return image.bytes();
}

// Where two long texts part, with a little of each around it: a whole-text comparison of
// megabytes would be slow to report.
testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return testing::AssertionSuccess();
  }
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  // Up to 60 bytes before the first difference and 120 from there are shown; since from never
  // exceeds either text's length, substr cannot throw.
  const size_t from = at < 60 ? 0 : at - 60;
  return testing::AssertionFailure()
         << "texts part at byte " << at << "\nactual:   ..." << actual.substr(from, 120)
         << "\nexpected: ..." << expected.substr(from, 120);
}

// Compares the console text, the log, and the set of file names with the reference; file contents
// are not compared here.
void expectSameAsReference(const Bytes& package, int32_t fwStart, int32_t addrDelta, bool oldMode) {
  const ReferenceScan expected = referenceScan(package, fwStart, addrDelta, oldMode);
  const ScanRun run = runScan(package, fwStart, addrDelta, oldMode);
  ASSERT_TRUE(sameText(run.output, expected.output)) << "fwStart " << fwStart << " old " << oldMode;
  std::string log = kLogHeader;
  for (const ReferenceFont& f : expected.fonts) {
    log += formatLogLine(f.name, f.pos, f.count, 255) + "\r\n";
  }
  ASSERT_TRUE(sameText(run.log, log));
  ASSERT_EQ(run.files.size(), expected.fonts.size());
  for (const ReferenceFont& f : expected.fonts) {
    ASSERT_EQ(run.files.count(f.name), 1u) << f.name;
  }
}

TEST(FontScanReference, RandomPackagesInBothModes) {
  // A fixed seed makes every round the same on each run, so a failing round can be replayed.
  std::mt19937 random(20261215);
  for (int round = 0; round < 200; ++round) {
    const size_t size = std::uniform_int_distribution<size_t>(0, 1500)(random);
    Bytes package = densePackage(random, size);
    // The start ranges from -1, which makes the search begin at offset 0, up to the package size,
    // which leaves nothing to search.
    const int32_t fwStart =
        std::uniform_int_distribution<int32_t>(-1, static_cast<int32_t>(size))(random);
    // Any 32-bit delta, so printed addresses wrap in both directions.
    const int32_t addrDelta = std::uniform_int_distribution<int32_t>()(random);
    for (const bool oldMode : {false, true}) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      expectSameAsReference(package, fwStart, addrDelta, oldMode);
      // A fatal failure stops the whole test, so one fault gives a single report instead of
      // hundreds.
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

// Offset 0 is never a candidate (0 counts as not found), yet a scan that starts there must
// still find the signs that follow. Here the first pass of /old mode finds a font sign at 0 and
// an old font sign further on; the font sign after that old one is a candidate of the next pass.
TEST(FontScanReference, SignAtOffsetZero) {
  build::ByteImage image(0x200, kFiller);
  image.put(0, {0x24, 0x00, 0x00});
  image.put(0x20, {0x20, 0x00, 0x00});
  image.put(0x80, font(goodFont()));
  for (const bool oldMode : {false, true}) {
    // A start of -1 makes the first pass search from offset 0.
    expectSameAsReference(image.bytes(), -1, 0, oldMode);
    if (HasFatalFailure()) {
      return;
    }
  }
  const ScanRun run = runScan(image.bytes(), -1, 0, true);
  // Addresses equal offsets here because the delta is 0; the old sign at 0x20 is rejected because
  // filler, not 32, lies at its +8.
  EXPECT_EQ(run.output,
            "Looking for fonts\n"
            "Found: 00000020h\n" +
                acceptedFont(0x80, 0x00000080, 1252, 0x10) + "Found: 00000088h\n");
}

// Large packages, in both modes: a sign of either kind every three bytes; and a long run of old
// font signs with one font after them, whose font sign each pass of /old mode still looks ahead to.
TEST(FontScanReference, LargeDensePackages) {
  std::mt19937 random(7);
  // Signs fill the package every three bytes; at +8 from each sign lie a zero and then the next
  // sign's first byte, giving 0x2400 or 0x2000, so no candidate reaches Found2.
  build::ByteImage mixed(0x30000);
  for (size_t i = 0; i + 3 <= mixed.size(); i += 3) {
    mixed.put(i, {static_cast<uint8_t>(random() % 2 == 0 ? 0x24 : 0x20), 0x00, 0x00});
  }
  // The reference searches the whole stretch up to the font sign again in every pass.
  build::ByteImage fontsAfterOldSigns(0x8000, kFiller);
  // Old signs cover the first 0x3000 bytes, and the only font sits far beyond them at 0x7000.
  for (size_t i = 0; i + 3 <= 0x3000; i += 3) {
    fontsAfterOldSigns.put(i, {0x20, 0x00, 0x00});
  }
  fontsAfterOldSigns.put(0x7000, font(goodFont()));
  for (const Bytes& package : {mixed.bytes(), fontsAfterOldSigns.bytes()}) {
    for (const bool oldMode : {false, true}) {
      // Both packages start the search just past offset 0x10.
      expectSameAsReference(package, 0x10, 0, oldMode);
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

}  // namespace
}  // namespace kelbo
