// The ILBM writer: the file layout, the palettes, the rows and the "Q", byte by byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "package_builder/image_encoder.h"
#include "support/ilbm_conversion.h"

namespace kelbo {
namespace {

using build::Bytes;
using build::DescriptorFields;
using build::Picture;
using test::bmhdOf;
using test::convertImage;
using test::hexBytes;
using test::splitIlbm;

// A picture given column by column: columns[x][y] is the value of pixel (x, y).
Picture fromColumns(uint8_t depth, const std::vector<std::vector<uint32_t>>& columns) {
  // An empty column list gives width and height 0 instead of reading a column that is not there.
  const auto width = static_cast<uint16_t>(columns.size());
  const auto height = static_cast<uint16_t>(columns.empty() ? 0 : columns[0].size());
  Picture picture = Picture::blank(width, height, depth);
  for (uint32_t x = 0; x < width; ++x) {
    for (uint32_t y = 0; y < height; ++y) {
      picture.set(x, y, columns[x][y]);
    }
  }
  return picture;
}

// Each example is checked twice: the picture must encode to pixels, and pixels must convert to
// file.
struct WorkedExample {
  const char* name;
  Picture picture;
  const char* pixels;  // the pixel data that the picture is stored as
  const char* file;    // the whole output file
};

void PrintTo(const WorkedExample& c, std::ostream* os) {
  *os << c.name;
}

class IlbmWorkedExample : public testing::TestWithParam<WorkedExample> {};

TEST_P(IlbmWorkedExample, IsWrittenByteForByte) {
  const WorkedExample& example = GetParam();
  // The hex pixel data must equal encodePixels of the picture. For Depth1_3x5, column 0 has pixels
  // 0 to 4 set in bits 0 to 4, giving 0x1F, and column 2 sets bits 0, 2 and 4, giving 0x15.
  const Bytes pixels = hexBytes(example.pixels);
  EXPECT_EQ(build::encodePixels(example.picture), pixels);

  // The expected file holds neither 0x12345678 nor AA BB CC, so these descriptor fields do not
  // show up in the output.
  const test::Conversion converted = convertImage(pixels, {0x12345678,
                                                           example.picture.width,
                                                           example.picture.height,
                                                           example.picture.depth,
                                                           {0xAA, 0xBB, 0xCC}});
  EXPECT_EQ(converted.result, 0);
  // In Depth1_3x5 the FORM length 0x40 = 64 is 4 for ILBM, 28 for BMHD, 14 for CMAP and 18 for
  // BODY. The BODY holds five rows of one 16-bit word each, and row 0 is device row 4 with pixels
  // 1, 0, 1, hence A0 00.
  EXPECT_EQ(converted.file, hexBytes(example.file));
  EXPECT_EQ(converted.printed, "");
}

// Depth 2 packs four pixels into a byte, pixel y at bits 2y, so column {3, 1, 2} is 0x27. Depth 4
// packs two, pixel y in the low nibble when y is even, so column {1, F, 8} is stored as F1 08.
INSTANTIATE_TEST_SUITE_P(
    Examples, IlbmWorkedExample,
    testing::Values(
        WorkedExample{"Depth1_3x5",
                      fromColumns(1, {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}}),
                      "1F 00 15",
                      "46 4F 52 4D 00 00 00 40 49 4C 42 4D "
                      "42 4D 48 44 00 00 00 14 00 03 00 05 00 00 00 00 01 00 00 00 00 00 00 00 "
                      "00 00 00 00 "
                      "43 4D 41 50 00 00 00 06 00 00 00 FF FF FF "
                      "42 4F 44 59 00 00 00 0A A0 00 80 00 A0 00 80 00 A0 00"},
        WorkedExample{"Depth2_2x3", fromColumns(2, {{3, 1, 2}, {0, 2, 1}}), "27 18",
                      "46 4F 52 4D 00 00 00 48 49 4C 42 4D "
                      "42 4D 48 44 00 00 00 14 00 02 00 03 00 00 00 00 02 00 00 00 00 00 00 00 "
                      "00 00 00 00 "
                      "43 4D 41 50 00 00 00 0C 00 00 00 55 55 55 AA AA AA FF FF FF "
                      "42 4F 44 59 00 00 00 0C 40 00 80 00 80 00 40 00 80 00 80 00"},
        WorkedExample{"Depth4_2x3", fromColumns(4, {{0x1, 0xF, 0x8}, {0x0, 0x5, 0xA}}),
                      "F1 08 50 0A",
                      "46 4F 52 4D 00 00 00 78 49 4C 42 4D "
                      "42 4D 48 44 00 00 00 14 00 02 00 03 00 00 00 00 04 00 00 00 00 00 00 00 "
                      "00 00 00 00 "
                      "43 4D 41 50 00 00 00 30 "
                      "00 00 00 11 11 11 22 22 22 33 33 33 44 44 44 55 55 55 66 66 66 77 77 77 "
                      "88 88 88 99 99 99 AA AA AA BB BB BB CC CC CC DD DD DD EE EE EE FF FF FF "
                      "42 4F 44 59 00 00 00 18 "
                      "00 00 40 00 00 00 C0 00 C0 00 80 00 C0 00 80 00 80 00 00 00 00 00 00 00"}),
    [](const testing::TestParamInfo<WorkedExample>& info) { return info.param.name; });

// One descriptor and its pixel data, and what the file must declare and hold.
struct LayoutCase {
  const char* name;
  uint8_t depth;
  uint16_t width;
  uint16_t height;
  const char* pixels;
  const char* palette;  // the CMAP bytes; empty: every entry i grey, black and white
                        // alternating from the last entry (white) down
  uint32_t cmapLength;
  // bodySize and formSize are the lengths the chunks declare; the bytes actually written behind
  // the BODY length are compared separately through body.
  uint32_t bodySize;
  uint32_t formSize;
  const char* body;  // every byte behind the BODY length
  const char* printed;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class IlbmLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(IlbmLayout, DeclaresAndHolds) {
  const LayoutCase& c = GetParam();
  const test::Conversion converted =
      convertImage(hexBytes(c.pixels), {0, c.width, c.height, c.depth, {0, 0, 0}});
  ASSERT_EQ(converted.result, 0);
  // The parts are only read once wellFormed holds.
  const test::IlbmParts parts = splitIlbm(converted.file);
  ASSERT_TRUE(parts.wellFormed);
  EXPECT_EQ(parts.formSize, c.formSize);
  EXPECT_EQ(parts.bmhd, bmhdOf(c.width, c.height, c.depth));
  EXPECT_EQ(parts.cmapLength, c.cmapLength);
  ASSERT_EQ(parts.palette.size(), c.cmapLength);
  if (std::string(c.palette).empty()) {
    // With no palette given, entries alternate downward from white at the last entry: for 256
    // entries, entry 255 is white, entry 254 is black and entry 0 is black.
    const uint32_t entries = c.cmapLength / 3;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t grey = (entries - 1 - i) % 2 == 0 ? 0xFF : 0x00;
      ASSERT_EQ(parts.palette[3 * i], grey) << "entry " << i;
      ASSERT_EQ(parts.palette[3 * i + 1], grey) << "entry " << i;
      ASSERT_EQ(parts.palette[3 * i + 2], grey) << "entry " << i;
    }
  } else {
    EXPECT_EQ(parts.palette, hexBytes(c.palette));
  }
  EXPECT_EQ(parts.bodySize, c.bodySize);
  EXPECT_EQ(parts.body, hexBytes(c.body));
  EXPECT_EQ(converted.printed, c.printed);
}

// For Depth8_256Entries the declared BODY length is 64 = 4 rows × 2 bytes × 8 planes, and the FORM
// length is 880 = 4 + 28 + 776 + 72, while only 8 body bytes, one plane, follow. The height-9
// cases need two bytes per column, and short data reads as 0, so ShortData_Depth1 loses column 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, IlbmLayout,
    testing::Values(
        // Depths without a full conversion: one plane in the BODY, the BMHD counts them all.
        LayoutCase{"Depth0_OneWhiteEntry", 0, 5, 3, "01 00 1F 00 01", "FF FF FF", 3, 0, 51,
                   "20 00 20 00 A8 00", "Q"},
        LayoutCase{"Depth3_Width17_Height2", 3, 17, 2,
                   "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01",
                   "00 00 00 FF FF FF 00 00 00 FF FF FF 00 00 00 FF FF FF 00 00 00 FF FF FF", 24,
                   24, 96, "00 00 00 00 FF FF 80 00", "Q"},
        LayoutCase{"Depth8_256Entries", 8, 4, 4, "0A 0A 0A 0A", "", 768, 64, 880,
                   "F0 00 00 00 F0 00 00 00", "Q"},
        // count 12: no pixel data and no rows (width or height 0): no "Q" at any depth.
        LayoutCase{"Count12_Depth0_Width0", 0, 0, 7, "", "FF FF FF", 3, 0, 51, "", ""},
        LayoutCase{"Count12_Depth3_Height0", 3, 9, 0, "", "", 24, 0, 72, "", ""},
        LayoutCase{"Count12_Depth8_Empty", 8, 0, 0, "", "", 768, 0, 816, "", ""},
        LayoutCase{"Count12_Depth1_Width0", 1, 0, 4, "", "00 00 00 FF FF FF", 6, 0, 54, "", ""},
        LayoutCase{"Count12_Depth2_Height0", 2, 3, 0, "", "00 00 00 55 55 55 AA AA AA FF FF FF", 12,
                   0, 60, "", ""},
        LayoutCase{"Count12_Depth4_Width0", 4, 0, 3, "",
                   "00 00 00 11 11 11 22 22 22 33 33 33 44 44 44 55 55 55 66 66 66 77 77 77 "
                   "88 88 88 99 99 99 AA AA AA BB BB BB CC CC CC DD DD DD EE EE EE FF FF FF",
                   48, 0, 96, "", ""},
        // Width 17: two words a plane row; pixel 16 is the top bit of the second.
        LayoutCase{"Width17_Pixel16", 1, 17, 1,
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01", "00 00 00 FF FF FF", 6, 4,
                   58, "00 00 80 00", ""},
        LayoutCase{"Width17_Pixels0And15", 1, 17, 1,
                   "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00", "00 00 00 FF FF FF", 6, 4,
                   58, "80 01 00 00", ""},
        LayoutCase{"Width17_Depth2_Planes", 2, 17, 1,
                   "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02",
                   "00 00 00 55 55 55 AA AA AA FF FF FF", 12, 8, 68, "80 00 00 00 00 00 80 00", ""},
        // Height 9: two bytes a column; row 8 is bit 0 of the second byte, its other bits unread.
        LayoutCase{"Height9_Row8", 1, 1, 9, "00 01", "00 00 00 FF FF FF", 6, 18, 72,
                   "80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", ""},
        LayoutCase{"Height9_UnusedBitsIgnored", 1, 2, 9, "FF FE 00 01", "00 00 00 FF FF FF", 6, 18,
                   72, "40 00 80 00 80 00 80 00 80 00 80 00 80 00 80 00 80 00", ""},
        // Pixel data shorter than the columns need: the missing pixels are 0.
        LayoutCase{"ShortData_Depth1", 1, 3, 5, "1F 00", "00 00 00 FF FF FF", 6, 10, 64,
                   "80 00 80 00 80 00 80 00 80 00", ""},
        LayoutCase{"ShortData_Depth4", 4, 2, 3, "F1 08 50",
                   "00 00 00 11 11 11 22 22 22 33 33 33 44 44 44 55 55 55 66 66 66 77 77 77 "
                   "88 88 88 99 99 99 AA AA AA BB BB BB CC CC CC DD DD DD EE EE EE FF FF FF",
                   48, 24, 120,
                   "00 00 00 00 00 00 80 00 C0 00 80 00 C0 00 80 00 80 00 00 00 00 00 00 00", ""},
        LayoutCase{"NoData_Depth1_5x5", 1, 5, 5, "", "00 00 00 FF FF FF", 6, 10, 64,
                   "00 00 00 00 00 00 00 00 00 00", ""},
        // Bytes beyond width x bytesPerColumn are read and ignored.
        LayoutCase{"TrailingBytesIgnored", 1, 3, 5, "1F 00 15 FF FF", "00 00 00 FF FF FF", 6, 10,
                   64, "A0 00 80 00 A0 00 80 00 A0 00", ""}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(IlbmQ, HasNoLineEndAndFollowsEarlierOutput) {
  // Two images of depth 5 convert one after the other into one console.
  const Bytes pixels = hexBytes("FF FF");
  // Each conversion prints only its own "Q" with no line end, so the two outputs joined are
  // exactly "QQ".
  test::Conversion first = convertImage(pixels, {0, 2, 8, 5, {0, 0, 0}});
  test::Conversion second = convertImage(pixels, {0, 2, 8, 5, {0, 0, 0}});
  EXPECT_EQ(first.printed + second.printed, "QQ");
}

// Pixel data limit and the refusals: -1, an empty file, nothing printed, nothing read.
struct RefusalCase {
  const char* name;
  size_t pixelBytes;
  uint8_t depth;
  size_t cutDescriptor;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class IlbmRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(IlbmRefusal, WritesNothing) {
  const RefusalCase& c = GetParam();
  // Every refusal must leave the file empty, print nothing and consume nothing; 16,385 bytes is
  // one byte over the largest accepted pixel data.
  const test::Conversion converted = convertImage(
      Bytes(c.pixelBytes, 0x55), {0, 3, 5, c.depth, {0, 0, 0}}, std::nullopt, c.cutDescriptor);
  EXPECT_EQ(converted.result, -1);
  EXPECT_TRUE(converted.file.empty());
  EXPECT_EQ(converted.printed, "");
  EXPECT_EQ(converted.consumed, 0);
}

// Depths 31, 32 and 255 are refused, while depth 20 converts in Depth20PaletteOfThreeMegabytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, IlbmRefusal,
    testing::Values(RefusalCase{"PixelData16385", 16385, 1, 0},
                    RefusalCase{"PixelData65536", 65536, 1, 0}, RefusalCase{"Depth31", 3, 31, 0},
                    RefusalCase{"Depth32", 3, 32, 0}, RefusalCase{"Depth255", 3, 255, 0},
                    RefusalCase{"DescriptorCutByPackageEnd", 3, 1, 1}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// 16,384 bytes is the largest pixel data accepted; one byte more is the PixelData16385 refusal.
TEST(IlbmLimit, PixelData16384IsConverted) {
  // 2048 columns of 8 bytes (height 64): 16,384 bytes exactly.
  const Picture picture = Picture::random(2048, 64, 1, 7);
  const Bytes pixels = build::encodePixels(picture);
  ASSERT_EQ(pixels.size(), 16384u);
  const test::Conversion converted = convertImage(pixels, {0, 2048, 64, 1, {0, 0, 0}}, 16396);
  ASSERT_EQ(converted.result, 0);
  const test::IlbmParts parts = splitIlbm(converted.file);
  ASSERT_TRUE(parts.wellFormed);
  // 2048 pixels make 256 bytes per plane row with no padding, since 2048 is a multiple of 16; 64
  // rows of one plane give 16,384 bytes.
  EXPECT_EQ(parts.bodySize, 64u * 256);
  ASSERT_EQ(parts.body.size(), 64u * 256);
  // The ILBM's top row is device row 63; spot-check the corners of every row.
  for (uint32_t row = 0; row < 64; ++row) {
    const uint32_t y = 63 - row;
    // Pixels 15 and 16 lie on either side of a word boundary, and 2047 is the last pixel of a row.
    for (uint32_t x : {0u, 1u, 15u, 16u, 2047u}) {
      // Pixel x is bit 7 − x % 8 of byte x / 8, so pixel 0 is the top bit of the row's first byte.
      const bool set = (parts.body[row * 256 + x / 8] >> (7 - x % 8) & 1) != 0;
      ASSERT_EQ(set, picture.at(x, y) != 0) << "x " << x << " y " << y;
    }
  }
  // consumed must equal the 16,396 passed to convertImage above.
  EXPECT_EQ(converted.consumed, 16396);
}

TEST(IlbmLarge, WideImageReadsPixelsBeyondTheDataAsZero) {
  // 65535 x 8 at depth 1 needs 65535 bytes; 16,384 are there.
  Bytes pixels(16384);
  for (size_t x = 0; x < pixels.size(); ++x) {
    pixels[x] = static_cast<uint8_t>(x * 37 + 11);
  }
  const test::Conversion converted = convertImage(pixels, {0, 65535, 8, 1, {0, 0, 0}});
  ASSERT_EQ(converted.result, 0);
  const test::IlbmParts parts = splitIlbm(converted.file);
  ASSERT_TRUE(parts.wellFormed);
  // 65535 pixels round up to 4096 words, which is 8192 bytes per row, and eight rows give 65,536
  // bytes.
  EXPECT_EQ(parts.bodySize, 8u * 8192);
  ASSERT_EQ(parts.body.size(), 8u * 8192);
  for (uint32_t row = 0; row < 8; ++row) {
    const uint32_t y = 7 - row;
    // x runs to 65535, the padding bit past the last pixel, which must be clear like every pixel
    // without data.
    for (uint32_t x = 0; x < 65536; ++x) {
      // At height 8 each column is one byte, so pixel (x, y) is bit y of byte x.
      const bool expected = x < 16384 && (pixels[x] >> y & 1) != 0;
      const bool set = (parts.body[row * 8192 + x / 8] >> (7 - x % 8) & 1) != 0;
      ASSERT_EQ(set, expected) << "x " << x << " y " << y;
    }
  }
  EXPECT_EQ(converted.printed, "");
}

TEST(IlbmLarge, Depth20PaletteOfThreeMegabytes) {
  // Three columns of one byte each at height 2; depth 20 is accepted.
  const test::Conversion converted = convertImage(hexBytes("01 00 01"), {0, 3, 2, 20, {0, 0, 0}});
  ASSERT_EQ(converted.result, 0);
  const test::IlbmParts parts = splitIlbm(converted.file);
  ASSERT_TRUE(parts.wellFormed);
  // Depth 20 has 2^20 = 1,048,576 entries of three bytes each.
  const uint32_t entries = 1u << 20;
  EXPECT_EQ(parts.cmapLength, 3 * entries);
  EXPECT_EQ(parts.bodySize, 1u * 2 * 2 * 20);
  // 48 is 4 for ILBM, 28 for the BMHD chunk and 8 each for the CMAP and BODY headers; 80 is the
  // declared BODY length, 2 rows × 2 bytes × 20 planes.
  EXPECT_EQ(parts.formSize, 48 + 3 * entries + 80);
  ASSERT_EQ(parts.palette.size(), 3 * entries);
  for (uint32_t i = 0; i < entries; ++i) {
    // With an even number of entries, alternating downward from white at the last entry makes
    // entry 0 black.
    const uint8_t grey = i % 2 == 0 ? 0x00 : 0xFF;  // black first, white last
    ASSERT_TRUE(parts.palette[3 * i] == grey && parts.palette[3 * i + 1] == grey &&
                parts.palette[3 * i + 2] == grey)
        << "entry " << i;
  }
  // Only one plane is written: device row 1 is empty, and row 0 has pixels 0 and 2 set, giving A0.
  EXPECT_EQ(parts.body, hexBytes("00 00 A0 00"));
  EXPECT_EQ(converted.printed, "Q");
}

}  // namespace
}  // namespace kelbo
