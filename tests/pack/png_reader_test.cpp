// Reading PNG pictures that users edited: every colour type and bit depth becomes 8-bit RGB,
// the pixels that are not fully opaque counted, and a malformed or oversized file gets a message,
// not a crash or a huge allocation. The files are built here, byte by byte, with zlib for the image
// data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pack/png_reader.h"
#include "support/png_file.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using Bytes = std::vector<uint8_t>;

// Splits a value into four bytes, most significant first, as PNG stores chunk lengths, CRCs and
// the IHDR sizes. 0x01020304 gives {1, 2, 3, 4}, and each cast keeps only the low eight bits of
// its shift.
Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Joins the parts into one buffer in the order given. An empty part adds nothing, so a caller can
// pass an empty `extra`.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// A chunk with its CRC; `crcDelta` spoils the CRC.
Bytes pngChunk(const std::string& type, const Bytes& data, uint32_t crcDelta = 0) {
  // The CRC covers the type and the data but not the length, so those two are joined first.
  const Bytes typed = cat({Bytes(type.begin(), type.end()), data});
  // crc32 with a start of 0 begins a fresh CRC. Adding `crcDelta` wraps modulo 2^32, so any
  // non-zero delta gives a CRC that no longer matches, which is how HeaderCrc is built.
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))) + crcDelta;
  // The length counts the data alone, then come the type and data, then the CRC. IEND, with no
  // data, comes to 12 bytes.
  return cat({be32(static_cast<uint32_t>(data.size())), typed, be32(crc)});
}

// Every file that does not start with these eight bytes gets the "not a PNG file" message, the
// empty file included.
const Bytes kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

Bytes ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType,
           uint32_t crcDelta = 0) {
  // The five trailing bytes are bit depth, colour type, then the compression, filter and interlace
  // methods, all 0. The interlaced cases write their own IHDR, with a last byte of 1 for Adam7.
  return pngChunk("IHDR", cat({be32(width), be32(height), {bitDepth, colourType, 0, 0, 0}}),
                  crcDelta);
}

Bytes deflated(const Bytes& raw) {
  // compressBound is the most that compress can write for this input. compress then sets `size` to
  // the bytes it wrote, and the resize drops the rest. Its output is a zlib stream with its
  // header, the form that IDAT data takes.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// A whole PNG: the header, `extra` chunks (PLTE, tRNS), the rows (each with its filter byte)
// in one IDAT, IEND.
Bytes png(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType, const Bytes& rows,
          const Bytes& extra = {}) {
  // PLTE and tRNS must come before IDAT, so `extra` sits between the header and the image data.
  return cat({kSignature, ihdr(width, height, bitDepth, colourType), extra,
              pngChunk("IDAT", deflated(rows)), pngChunk("IEND", {})});
}

// The PNG colour type codes as written into IHDR.
constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;
constexpr uint8_t kPalette = 3;
constexpr uint8_t kGreyAlpha = 4;
constexpr uint8_t kRgba = 6;

Rgb grey(uint8_t g) {
  return {g, g, g};
}

// Twelve bytes make four RGB entries: index 0 is {10, 20, 30}, 1 is {40, 50, 60}, 2 is {70, 80,
// 90} and 3 is {100, 110, 120}. Any index from 4 on lies past it.
const Bytes kPlte = pngChunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});

// --- Colour types and bit depths ----------------------------------------------------------

struct ReadCase {
  const char* name;
  Bytes file;
  std::vector<Rgb> pixels;   // the 2 x 1 picture
  uint64_t transparent = 0;  // pixels whose alpha is below its maximum
};

// Lets googletest print a case by its name instead of dumping its bytes when an assertion fails.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class PngReaderReads : public testing::TestWithParam<ReadCase> {};

TEST_P(PngReaderReads, AsEightBitRgb) {
  const ReadCase& c = GetParam();
  // Every case is 2 x 1, so size and pixel order are checked alongside the colours. read.error is
  // shown only when no picture comes back.
  const PictureResult read = readPng(c.file);
  ASSERT_TRUE(read.picture) << read.error;
  EXPECT_EQ(read.picture->width, 2u);
  EXPECT_EQ(read.picture->height, 1u);
  EXPECT_EQ(read.picture->pixels, c.pixels);
  EXPECT_EQ(read.picture->transparentPixels, c.transparent);
}

// Each row opens with filter byte 0 (none), then packed samples, high bits first. Grey2 {0,
// 0b11010000} gives samples 3 and 1 of a maximum of 3, which scale to 255 and 85. Palette2
// 0b11100000 gives indices 3 and 2. The tRNS {0, 0x12} of GreyWithTransparentColour marks grey
// 0x12 as transparent, so pixel 0 is counted. PaletteWithOpaqueTransparencyEntries gives index 2
// alpha 0 and index 1 alpha 0xFF, so only pixel 0 counts. In InterlacedPalette, pass 1 holds index
// 3 and pass 2 holds index 1.
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngReaderReads,
    testing::Values(
        ReadCase{"Grey1", png(2, 1, 1, kGrey, {0, 0b10000000}), {grey(255), grey(0)}},
        ReadCase{"Grey2", png(2, 1, 2, kGrey, {0, 0b11010000}), {grey(255), grey(85)}},
        ReadCase{"Grey4", png(2, 1, 4, kGrey, {0, 0xF1}), {grey(255), grey(17)}},
        ReadCase{"Grey8", png(2, 1, 8, kGrey, {0, 0x12, 0x34}), {grey(0x12), grey(0x34)}},
        // 16-bit samples scaled: 0x3333 is 0x33 exactly, 0x8080 rounds to 0x80.
        ReadCase{
            "Grey16", png(2, 1, 16, kGrey, {0, 0x33, 0x33, 0x80, 0x80}), {grey(0x33), grey(0x80)}},
        ReadCase{"GreyWithTransparentColour",
                 png(2, 1, 8, kGrey, {0, 0x12, 0x34}, pngChunk("tRNS", {0, 0x12})),
                 {grey(0x12), grey(0x34)},
                 1},
        ReadCase{"GreyAlpha8",
                 png(2, 1, 8, kGreyAlpha, {0, 0x12, 0x00, 0x34, 0xFF}),
                 {grey(0x12), grey(0x34)},
                 1},
        ReadCase{"GreyAlpha16",
                 png(2, 1, 16, kGreyAlpha, {0, 0x11, 0x11, 0, 0, 0xFF, 0xFF, 0, 0}),
                 {grey(0x11), grey(0xFF)},
                 2},
        // An alpha channel that is fully opaque everywhere hides nothing.
        ReadCase{"GreyAlpha16Opaque",
                 png(2, 1, 16, kGreyAlpha, {0, 0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                 {grey(0x11), grey(0xFF)}},
        ReadCase{"Rgba8Opaque",
                 png(2, 1, 8, kRgba, {0, 1, 2, 3, 0xFF, 4, 5, 6, 0xFF}),
                 {{1, 2, 3}, {4, 5, 6}}},
        ReadCase{"Rgb8", png(2, 1, 8, kRgb, {0, 1, 2, 3, 4, 5, 6}), {{1, 2, 3}, {4, 5, 6}}},
        ReadCase{"Rgb16",
                 png(2, 1, 16, kRgb,
                     {0, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0xFF, 0xFF, 0, 0, 0x44, 0x44}),
                 {{0x11, 0x22, 0x33}, {0xFF, 0, 0x44}}},
        ReadCase{
            "Rgba8", png(2, 1, 8, kRgba, {0, 1, 2, 3, 0, 4, 5, 6, 128}), {{1, 2, 3}, {4, 5, 6}}, 2},
        ReadCase{"Rgba16",
                 png(2, 1, 16, kRgba,
                     {0, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0, 0, 0xFF, 0xFF, 0, 0, 0x44, 0x44,
                      0x12, 0x34}),
                 {{0x11, 0x22, 0x33}, {0xFF, 0, 0x44}},
                 2},
        ReadCase{"Palette1",
                 png(2, 1, 1, kPalette, {0, 0b01000000}, kPlte),
                 {{10, 20, 30}, {40, 50, 60}}},
        ReadCase{"Palette2",
                 png(2, 1, 2, kPalette, {0, 0b11100000}, kPlte),
                 {{100, 110, 120}, {70, 80, 90}}},
        ReadCase{
            "Palette4", png(2, 1, 4, kPalette, {0, 0x30}, kPlte), {{100, 110, 120}, {10, 20, 30}}},
        ReadCase{
            "Palette8", png(2, 1, 8, kPalette, {0, 2, 1}, kPlte), {{70, 80, 90}, {40, 50, 60}}},
        ReadCase{"InterlacedPalette",
                 cat({kSignature, pngChunk("IHDR", cat({be32(2), be32(1), {2, kPalette, 0, 0, 1}})),
                      kPlte, pngChunk("IDAT", deflated({0, 0b11000000, 0, 0b01000000})),
                      pngChunk("IEND", {})}),
                 {{100, 110, 120}, {40, 50, 60}}},
        ReadCase{"PaletteWithTransparency",
                 png(2, 1, 8, kPalette, {0, 2, 1}, cat({kPlte, pngChunk("tRNS", {0, 0, 0})})),
                 {{70, 80, 90}, {40, 50, 60}},
                 2},
        ReadCase{
            "PaletteWithOpaqueTransparencyEntries",
            png(2, 1, 8, kPalette, {0, 2, 1}, cat({kPlte, pngChunk("tRNS", {0xFF, 0xFF, 0x00})})),
            {{70, 80, 90}, {40, 50, 60}},
            1},
        ReadCase{
            "InterlacedWithAlpha",
            cat({kSignature, pngChunk("IHDR", cat({be32(2), be32(1), {8, kGreyAlpha, 0, 0, 1}})),
                 pngChunk("IDAT", deflated({0, 0x12, 0xFF, 0, 0x34, 0x7F})), pngChunk("IEND", {})}),
            {grey(0x12), grey(0x34)},
            1},
        // Adam7 with one row of two pixels: pass 1 holds pixel 0, pass 2 pixel 1.
        ReadCase{"Interlaced",
                 cat({kSignature, pngChunk("IHDR", cat({be32(2), be32(1), {8, kGrey, 0, 0, 1}})),
                      pngChunk("IDAT", deflated({0, 0x12, 0, 0x34})), pngChunk("IEND", {})}),
                 {grey(0x12), grey(0x34)}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// --- Malformed and oversized files --------------------------------------------------------

struct BadCase {
  const char* name;
  Bytes file;
  // The exact message expected, compared in full.
  std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class PngReaderRefuses : public testing::TestWithParam<BadCase> {};

TEST_P(PngReaderRefuses, SayingWhatIsWrong) {
  const BadCase& c = GetParam();
  // A refused file must give no picture as well as the message, so a half-read picture still fails
  // the test.
  const PictureResult read = readPng(c.file);
  EXPECT_FALSE(read.picture);
  EXPECT_EQ(read.error, c.error);
}

// A valid 2 x 1 grey file: 8 signature bytes, a 25-byte IHDR chunk, one IDAT and a 12-byte IEND.
// The cuts below are measured against it.
const Bytes kGood = png(2, 1, 8, kGrey, {0, 0x12, 0x34});

Bytes cut(const Bytes& bytes, size_t keep) {
  // `keep` must not exceed the size of `bytes`.
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
}

// Cutting kGood at 20 bytes stops inside IHDR. Dropping the last 12 bytes removes IEND whole, and
// dropping the last 20 also removes the IDAT's CRC and four data bytes. In TooManyPixels, 6000 x
// 6000 is 36,000,000, above 33,554,432 (2^25). TooFewRows declares 3 rows but supplies one. In
// IndexPastThePalette, rows {0, 3, 1} and {0, 0, 7} put index 7 at x 1, y 1. The 4-bit byte 0x04
// gives indices 0 and 4, hence pixel (1, 0). NotDeflate's IDAT fails the zlib header check.
INSTANTIATE_TEST_SUITE_P(
    Malformed, PngReaderRefuses,
    testing::Values(
        BadCase{"Empty", {}, "not a PNG file: it does not begin with the PNG signature"},
        BadCase{"NotAPng", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
                "not a PNG file: it does not begin with the PNG signature"},
        BadCase{"SignatureOnly", kSignature, "invalid PNG: the PNG data ends early"},
        BadCase{"HeaderCut", cut(kGood, 20), "invalid PNG: the PNG data ends early"},
        BadCase{"HeaderCrc", cat({kSignature, ihdr(2, 1, 8, kGrey, 1)}),
                "invalid PNG: IHDR: CRC error"},
        BadCase{"ZeroWidth", cat({kSignature, ihdr(0, 1, 8, kGrey)}),
                "invalid PNG: Invalid IHDR data (Image width is zero in IHDR)"},
        BadCase{"BadBitDepth", cat({kSignature, ihdr(2, 1, 3, kGrey)}),
                "invalid PNG: Invalid IHDR data (Invalid bit depth in IHDR)"},
        BadCase{"WiderThan65535", cat({kSignature, ihdr(70000, 1, 8, kGrey)}),
                "invalid PNG: Invalid IHDR data (Image width exceeds user limit in IHDR)"},
        BadCase{"HigherThan65535", cat({kSignature, ihdr(1, 0x7FFFFFFF, 8, kGrey)}),
                "invalid PNG: Invalid IHDR data (Image height exceeds user limit in IHDR)"},
        BadCase{"TooManyPixels", png(6000, 6000, 1, kGrey, {}),
                "picture of 6000 x 6000 pixels is larger than the limit of 33554432 pixels"},
        // 25 million bytes of rows cannot come out of so few bytes: nothing is allocated.
        BadCase{"TooShortForItsSize", png(5000, 5000, 8, kGrey, Bytes(100, 0)),
                "PNG data of 69 bytes is too short for 5000 x 5000 pixels"},
        BadCase{"DataCut", cut(kGood, kGood.size() - 20), "invalid PNG: the PNG data ends early"},
        BadCase{"NoIend", cut(kGood, kGood.size() - 12), "invalid PNG: the PNG data ends early"},
        BadCase{"TooFewRows", png(2, 3, 8, kGrey, {0, 1, 2}), "invalid PNG: Not enough image data"},
        BadCase{"NotDeflate",
                cat({kSignature, ihdr(2, 1, 8, kGrey), pngChunk("IDAT", {1, 2, 3, 4, 5, 6}),
                     pngChunk("IEND", {})}),
                "invalid PNG: IDAT: incorrect header check"},
        BadCase{"PaletteMissing", png(2, 1, 8, kPalette, {0, 0, 1}),
                "invalid PNG: IDAT: Missing PLTE before IDAT"},
        // The PLTE holds 4 colours: index 4 is past it, and the first such pixel is named.
        BadCase{"IndexPastThePalette", png(2, 2, 8, kPalette, {0, 3, 1, 0, 0, 7}, kPlte),
                "pixel (1, 1) has the index 7, but the PLTE holds 4 colours"},
        BadCase{"IndexPastThePaletteOf4Bits", png(2, 1, 4, kPalette, {0, 0x04}, kPlte),
                "pixel (1, 0) has the index 4, but the PLTE holds 4 colours"},
        BadCase{"IndexPastThePaletteInterlaced",
                cat({kSignature, pngChunk("IHDR", cat({be32(2), be32(1), {8, kPalette, 0, 0, 1}})),
                     kPlte, pngChunk("IDAT", deflated({0, 9, 0, 1})), pngChunk("IEND", {})}),
                "pixel (0, 0) has the index 9, but the PLTE holds 4 colours"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(PngReader, ReadsAFileAndSaysWhenItCannot) {
  test::ScratchDir dir;
  dir.write("image.png", kGood);
  // The same good bytes, written to disk, read back through the path-taking helper.
  const PictureResult read = test::readPngFile(dir / "image.png");
  ASSERT_TRUE(read.picture) << read.error;
  EXPECT_EQ(read.picture->pixels, (std::vector<Rgb>{grey(0x12), grey(0x34)}));

  // A file that is not there gives no picture, and an error that puts the system's reason after
  // "cannot open: ".
  const PictureResult missing = test::readPngFile(dir / "missing.png");
  EXPECT_FALSE(missing.picture);
  EXPECT_EQ(missing.error, "cannot open: No such file or directory");
}

}  // namespace
}  // namespace kelbo
