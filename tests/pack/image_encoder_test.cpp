// The way back from an edited picture to an image's pixel data: the written ILBM, read again
// and encoded, gives back every byte of the original pixel data, bits that the writer never
// looks at included; edits land in exactly the bits of their pixels; colours become the
// nearest grey of the palette.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "forms/ilbm_writer.h"
#include "pack/ilbm_reader.h"
#include "pack/image_encoder.h"
#include "resources/image_descriptor.h"
#include "support/ilbm_conversion.h"
#include "support/ilbm_render.h"

namespace kelbo {
namespace {

ImageDescriptor descriptorOf(uint16_t width, uint16_t height, uint8_t depth) {
  ImageDescriptor d;
  d.width = width;
  d.height = height;
  d.depth = depth;
  return d;
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (uint8_t& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state >> 11);
  }
  return bytes;
}

// The picture that the written ILBM shows.
Picture writtenPicture(const std::vector<uint8_t>& pixels, const ImageDescriptor& d) {
  const PictureResult read = readIlbm(test::renderIlbm(pixels, d));
  EXPECT_TRUE(read.picture) << read.error;
  return read.picture.value_or(Picture{});
}

// --- Round trip: writer, reader, encoder -------------------------------------------------

struct RoundTripCase {
  const char* name;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  size_t pixelBytes;  // as many as the package holds for the image
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.name;
}

class PackImageRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PackImageRoundTrip, GivesBackEveryOriginalByte) {
  const RoundTripCase& c = GetParam();
  const ImageDescriptor d = descriptorOf(c.width, c.height, c.depth);
  // Random bytes: the bits past the height and the bytes past the width are not 0 either.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const std::vector<uint8_t> original = randomBytes(c.pixelBytes, seed);
    const Picture picture = writtenPicture(original, d);
    const EncodeResult encoded = encodeImage(picture, d, original);
    ASSERT_TRUE(encoded.image) << encoded.error;
    EXPECT_EQ(encoded.image->pixels, original);
    EXPECT_EQ(encoded.image->changedPixels, 0u);
    EXPECT_EQ(encoded.image->inexactPixels, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PackImageRoundTrip,
    testing::Values(
        // width 17: a second word per plane row; height 9: a column's last byte half used
        RoundTripCase{"Depth1Width17Height9", 17, 9, 1, 17 * 2 + 3},
        RoundTripCase{"Depth2Width17Height9", 17, 9, 2, 17 * 3 + 2},
        RoundTripCase{"Depth4Width17Height9", 17, 9, 4, 17 * 5 + 1},
        RoundTripCase{"Depth1Exact16x8", 16, 8, 1, 16}, RoundTripCase{"Depth4OneRow", 11, 1, 4, 11},
        RoundTripCase{"Depth2OneByOne", 1, 1, 2, 1},
        RoundTripCase{"Depth4Folder", 16, 14, 4, 16 * 7}, RoundTripCase{"Depth2Width0", 0, 5, 2, 4},
        RoundTripCase{"Depth1Height0", 5, 0, 1, 3}, RoundTripCase{"Depth4ZeroSize", 0, 0, 4, 0},
        // fewer bytes than width columns: the missing pixels show as 0 and stay so
        RoundTripCase{"Depth2PartOfAColumn", 9, 7, 2, 11},
        RoundTripCase{"Depth1NoPixelData", 33, 3, 1, 0},
        RoundTripCase{"Depth4Large", 64, 128, 4, 64 * 64}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// --- The layout of edited pixels --------------------------------------------------------

// A picture of palette greys from device values given column by column (y = 0 first).
Picture pictureOfColumns(uint8_t depth, const std::vector<std::vector<uint32_t>>& columns) {
  Picture p;
  p.width = static_cast<uint32_t>(columns.size());
  p.height = static_cast<uint32_t>(columns[0].size());
  p.pixels.resize(size_t{p.width} * p.height);
  const uint32_t step = depth == 1 ? 255 : depth == 2 ? 85 : 17;
  for (uint32_t x = 0; x < p.width; ++x) {
    for (uint32_t y = 0; y < p.height; ++y) {
      const auto grey = static_cast<uint8_t>(columns[x][y] * step);
      p.pixels[size_t{p.height - 1 - y} * p.width + x] = {grey, grey, grey};  // top row: last y
    }
  }
  return p;
}

struct LayoutCase {
  const char* name;
  uint8_t depth;
  std::vector<std::vector<uint32_t>> columns;
  std::string original;  // the package's pixel data before the edit
  std::string expected;  // after it
  uint64_t changed;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class PackImageLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(PackImageLayout, PixelsLandInTheirBitsAndTheRestStays) {
  const LayoutCase& c = GetParam();
  const Picture picture = pictureOfColumns(c.depth, c.columns);
  const ImageDescriptor d = descriptorOf(static_cast<uint16_t>(picture.width),
                                         static_cast<uint16_t>(picture.height), c.depth);
  const EncodeResult encoded = encodeImage(picture, d, test::hexBytes(c.original));
  ASSERT_TRUE(encoded.image) << encoded.error;
  EXPECT_EQ(encoded.image->pixels, test::hexBytes(c.expected));
  EXPECT_EQ(encoded.image->changedPixels, c.changed);
  EXPECT_EQ(encoded.image->inexactPixels, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, PackImageLayout,
    testing::Values(
        // 3 x 5 at depth 1: column 0 all set, column 1 none, column 2 rows 0, 2 and 4.
        LayoutCase{"Depth1FromZero",
                   1,
                   {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}},
                   "00 00 00",
                   "1F 00 15",
                   8},
        LayoutCase{"Depth1BitsPastHeightStay",
                   1,
                   {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}},
                   "FF FF FF",
                   "FF E0 F5",
                   7},
        // 2 x 3 at depth 2: column 0 holds 3, 1, 2; column 1 holds 0, 2, 1.
        LayoutCase{"Depth2FromZero", 2, {{3, 1, 2}, {0, 2, 1}}, "00 00", "27 18", 5},
        LayoutCase{"Depth2BitsPastHeightStay", 2, {{3, 1, 2}, {0, 2, 1}}, "C0 C0", "E7 D8", 5},
        // Bytes past the width's columns stay as they were.
        LayoutCase{
            "Depth2BytesPastWidthStay", 2, {{3, 1, 2}, {0, 2, 1}}, "00 00 5A A5", "27 18 5A A5", 5},
        // 2 x 3 at depth 4: column 0 holds 1, F, 8; column 1 holds 0, 5, A.
        LayoutCase{"Depth4FromZero", 4, {{1, 15, 8}, {0, 5, 10}}, "00 00 00 00", "F1 08 50 0A", 5},
        LayoutCase{"Depth4BitsPastHeightStay",
                   4,
                   {{1, 15, 8}, {0, 5, 10}},
                   "F1 F8 50 3A",
                   "F1 F8 50 3A",
                   0},
        // Height 9 at depth 1: row 8 is bit 0 of the column's second byte.
        LayoutCase{"Depth1Height9", 1, {{0, 0, 0, 0, 0, 0, 0, 0, 1}}, "00 FE", "00 FF", 1}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// --- Refusals -----------------------------------------------------------------------------

Picture greyPicture(uint32_t width, uint32_t height, uint8_t grey) {
  return Picture{width, height, std::vector<Rgb>(size_t{width} * height, Rgb{grey, grey, grey})};
}

struct RefusalCase {
  const char* name;
  Picture picture;
  ImageDescriptor descriptor;
  std::vector<uint8_t> original;
  std::string error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

Picture withPixel(Picture p, uint32_t x, uint32_t row, Rgb colour) {
  p.pixels[size_t{row} * p.width + x] = colour;
  return p;
}

class PackImageRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PackImageRefusal, SaysWhy) {
  const RefusalCase& c = GetParam();
  const EncodeResult encoded = encodeImage(c.picture, c.descriptor, c.original);
  EXPECT_FALSE(encoded.image);
  EXPECT_EQ(encoded.error, c.error);
}

constexpr Rgb kWhite{255, 255, 255};

INSTANTIATE_TEST_SUITE_P(
    Cases, PackImageRefusal,
    testing::Values(
        RefusalCase{"WiderPicture",
                    greyPicture(5, 4, 0),
                    descriptorOf(4, 4, 1),
                    {0, 0, 0, 0},
                    "the picture is 5 x 4 pixels, the image 4 x 4"},
        RefusalCase{"LowerPicture",
                    greyPicture(4, 3, 0),
                    descriptorOf(4, 4, 2),
                    {0, 0, 0, 0},
                    "the picture is 4 x 3 pixels, the image 4 x 4"},
        RefusalCase{"Depth3",
                    greyPicture(2, 2, 0),
                    descriptorOf(2, 2, 3),
                    {0, 0},
                    "depth 3 cannot be packed: only depths 1, 2 and 4"},
        RefusalCase{"Depth8",
                    greyPicture(2, 2, 0),
                    descriptorOf(2, 2, 8),
                    {0, 0},
                    "depth 8 cannot be packed: only depths 1, 2 and 4"},
        RefusalCase{"Depth0",
                    greyPicture(2, 2, 0),
                    descriptorOf(2, 2, 0),
                    {0, 0},
                    "depth 0 cannot be packed: only depths 1, 2 and 4"},
        // Columns 2 and 3 lie past the two bytes of pixel data.
        RefusalCase{"ChangedPixelPastTheData",
                    withPixel(greyPicture(4, 8, 0), 3, 0, kWhite),
                    descriptorOf(4, 8, 1),
                    {0, 0},
                    "pixel (3, 0) changed, but it lies beyond the 2 bytes of pixel data that the "
                    "package holds for the image"},
        // Height 16 at depth 1: column 1's second byte (rows 8 to 15, picture rows 7 to 0)
        // is missing.
        RefusalCase{"ChangedPixelPastTheDataInAColumn",
                    withPixel(greyPicture(2, 16, 0), 1, 7, Rgb{200, 200, 200}),
                    descriptorOf(2, 16, 1),
                    {0, 0, 0},
                    "pixel (1, 7) changed, but it lies beyond the 3 bytes of pixel data that the "
                    "package holds for the image"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(PackImageEncoder, UnchangedPixelsPastTheDataAreNoProblem) {
  // Picture row 8 is device row 7, in column 1's first byte, which the package holds; the
  // black pixels past the data are what the writer shows there.
  const Picture picture = withPixel(greyPicture(2, 16, 0), 1, 8, kWhite);
  const EncodeResult encoded =
      encodeImage(picture, descriptorOf(2, 16, 1), std::vector<uint8_t>{0, 0, 0});
  ASSERT_TRUE(encoded.image) << encoded.error;
  EXPECT_EQ(encoded.image->pixels, (std::vector<uint8_t>{0x00, 0x00, 0x80}));
  EXPECT_EQ(encoded.image->changedPixels, 1u);
}

// --- Colours to greys ---------------------------------------------------------------------

struct GreyCase {
  const char* name;
  uint8_t depth;
  Rgb colour;
  uint32_t index;
  bool exact;  // one of the palette's greys
};

void PrintTo(const GreyCase& c, std::ostream* os) {
  *os << c.name;
}

class PackImageGrey : public testing::TestWithParam<GreyCase> {};

TEST_P(PackImageGrey, NearestGreyByLuminanceTheDarkerOnATie) {
  const GreyCase& c = GetParam();
  EXPECT_EQ(nearestGreyIndex(c.depth, c.colour), c.index);
  EXPECT_EQ(isPaletteGrey(c.depth, c.colour), c.exact);

  // The same through the encoder: one pixel, counted as inexact unless a palette grey.
  const Picture picture{1, 1, {c.colour}};
  const EncodeResult encoded =
      encodeImage(picture, descriptorOf(1, 1, c.depth), std::vector<uint8_t>{0});
  ASSERT_TRUE(encoded.image) << encoded.error;
  EXPECT_EQ(encoded.image->pixels[0], c.index);
  EXPECT_EQ(encoded.image->inexactPixels, c.exact ? 0u : 1u);
  EXPECT_EQ(encoded.image->changedPixels, c.index != 0 ? 1u : 0u);
}

// Luminance in thousandths is 299 R + 587 G + 114 B; the midpoints between greys are
// 127,500 (depth 1), 42,500 + k * 85,000 (depth 2) and 8,500 + k * 17,000 (depth 4).
INSTANTIATE_TEST_SUITE_P(
    Colours, PackImageGrey,
    testing::Values(GreyCase{"Depth1Black", 1, {0, 0, 0}, 0, true},
                    GreyCase{"Depth1White", 1, {255, 255, 255}, 1, true},
                    GreyCase{"Depth1Grey127", 1, {127, 127, 127}, 0, false},
                    GreyCase{"Depth1Grey128", 1, {128, 128, 128}, 1, false},
                    // 299 * 1 + 587 * 211 + 114 * 30 = 127,576: just past the midpoint
                    GreyCase{"Depth1JustPastTheMidpoint", 1, {1, 211, 30}, 1, false},
                    // 587 * 204 + 114 * 68 = 127,500: a tie goes to the darker
                    GreyCase{"Depth1Tie", 1, {0, 204, 68}, 0, false},
                    GreyCase{"Depth1PureRed", 1, {255, 0, 0}, 0, false},    // 76,245
                    GreyCase{"Depth1PureGreen", 1, {0, 255, 0}, 1, false},  // 149,685
                    GreyCase{"Depth2Grey", 2, {170, 170, 170}, 2, true},
                    GreyCase{"Depth2GreyOfDepth4", 2, {0x11, 0x11, 0x11}, 0, false},
                    GreyCase{"Depth2PureRed", 2, {255, 0, 0}, 1, false},      // 76,245
                    GreyCase{"Depth2PureBlue", 2, {0, 0, 255}, 0, false},     // 29,070
                    GreyCase{"Depth2Yellow", 2, {255, 255, 0}, 3, false},     // 225,930
                    GreyCase{"Depth2Tie", 2, {2, 44, 141}, 0, false},         // 42,500
                    GreyCase{"Depth2PastTheTie", 2, {3, 44, 141}, 1, false},  // 42,799
                    GreyCase{"Depth4Grey", 4, {0x77, 0x77, 0x77}, 7, true},
                    GreyCase{"Depth4Grey7F", 4, {0x7F, 0x7F, 0x7F}, 7, false},  // 127,000
                    GreyCase{"Depth4Grey80", 4, {0x80, 0x80, 0x80}, 8, false},  // 128,000
                    GreyCase{"Depth4FirstTie", 4, {1, 13, 5}, 0, false},        // 8,500
                    GreyCase{"Depth4TieAbove4", 4, {2, 106, 120}, 4, false},    // 76,500
                    GreyCase{"Depth4Cyan", 4, {0, 255, 255}, 11, false}),       // 178,755
    [](const testing::TestParamInfo<GreyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelbo
