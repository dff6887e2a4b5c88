// The written pictures as a real ILBM decoder (netpbm's ilbmtoppm) sees them: every decoded
// pixel must be the grey of the palette entry that the device picture holds there.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "package_builder/image_encoder.h"
#include "support/ilbm_conversion.h"
#include "support/ilbm_decoder.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::Picture;

// The grey of palette entry `value` for the fully converted depths.
uint32_t greyOf(uint8_t depth, uint32_t value) {
  // Each depth spreads its entries evenly from 0x00 to 0xFF, so the last entry is white: depth 2
  // value 3 gives 0x55 × 3 = 0xFF, and depth 4 value 15 gives 0x11 × 15 = 0xFF. Any depth other
  // than 1 or 2 takes the depth 4 step.
  switch (depth) {
    case 1:
      return value != 0 ? 0xFF : 0x00;
    case 2:
      return 0x55 * value;
    default:
      return 0x11 * value;
  }
}

// Width is the number of columns and height is the length of the first column, so columns must not
// be empty and no column may be shorter than the first.
Picture columnPicture(uint8_t depth, const std::vector<std::vector<uint32_t>>& columns) {
  Picture picture = Picture::blank(static_cast<uint16_t>(columns.size()),
                                   static_cast<uint16_t>(columns[0].size()), depth);
  for (uint32_t x = 0; x < picture.width; ++x) {
    for (uint32_t y = 0; y < picture.height; ++y) {
      picture.set(x, y, columns[x][y]);
    }
  }
  return picture;
}

struct DecodeCase {
  const char* name;
  Picture picture;
};

// Makes gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class IlbmDecode : public testing::TestWithParam<DecodeCase> {
 protected:
  // A missing decoder skips the case unless decoderRequired() asks for a failure; FAIL() returns
  // at once, so the skip below is not reached then.
  void SetUp() override {
    decoder_ = test::findIlbmDecoder();
    if (!decoder_) {
      if (test::decoderRequired()) {
        FAIL() << "ilbmtoppm (netpbm) is not on PATH, and KELBO_REQUIRE_DECODER=1 demands it";
      }
      GTEST_SKIP() << "ilbmtoppm (netpbm) is not on PATH: the written pictures cannot be "
                      "decoded; install netpbm or set KELBO_REQUIRE_DECODER=1 to make this fail";
    }
  }

  std::optional<std::filesystem::path> decoder_;
};

TEST_P(IlbmDecode, EveryPixelIsThePaletteGreyOfThePicture) {
  const Picture& picture = GetParam().picture;
  // Only depths 1, 2 and 4 are used here; they are fully converted and print nothing, unlike the
  // depths that print "Q" in the writer tests.
  const test::Conversion converted = test::convertPicture(picture);
  ASSERT_EQ(converted.result, 0);
  EXPECT_EQ(converted.printed, "");

  test::ScratchDir dir;
  dir.write("image.lbm", converted.file);
  const test::DecodeResult decoded = test::decodeIlbm(*decoder_, dir / "image.lbm");
  ASSERT_TRUE(decoded.picture) << decoded.error;
  const test::DecodedPicture& got = *decoded.picture;
  ASSERT_EQ(got.width, picture.width);
  ASSERT_EQ(got.height, picture.height);
  for (uint32_t row = 0; row < got.height; ++row) {
    // For height 5, decoded row 0 is device row 4 and decoded row 4 is device row 0.
    const uint32_t y = picture.height - 1 - row;  // the top row is the device's last row
    for (uint32_t x = 0; x < got.width; ++x) {
      const uint32_t grey = greyOf(picture.depth, picture.at(x, y));
      for (unsigned channel = 0; channel < 3; ++channel) {
        // Cross-multiplying compares sample / maxval with grey / 255 without dividing: at maxval
        // 255 the sample must equal the grey, and at maxval 65535 grey 0x55 needs sample 0x5555.
        ASSERT_EQ(got.sample(x, row, channel) * 255u, grey * got.maxval)
            << "pixel x " << x << " y " << y << " channel " << channel << " maxval " << got.maxval;
      }
    }
  }
}

// The three examples are the worked pictures of the writer tests. Widths such as 17, 33, 37 and
// 130 do not fill whole 16-pixel words, so padded plane rows get decoded too.
INSTANTIATE_TEST_SUITE_P(
    Pictures, IlbmDecode,
    testing::Values(
        DecodeCase{"Example_Depth1_3x5",
                   columnPicture(1, {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}})},
        DecodeCase{"Example_Depth2_2x3", columnPicture(2, {{3, 1, 2}, {0, 2, 1}})},
        DecodeCase{"Example_Depth4_2x3", columnPicture(4, {{0x1, 0xF, 0x8}, {0x0, 0x5, 0xA}})},
        DecodeCase{"Random_Depth1_37x23", Picture::random(37, 23, 1, 1)},
        DecodeCase{"Random_Depth2_37x23", Picture::random(37, 23, 2, 2)},
        DecodeCase{"Random_Depth4_37x23", Picture::random(37, 23, 4, 3)},
        DecodeCase{"Random_Depth1_16x9", Picture::random(16, 9, 1, 4)},
        DecodeCase{"Random_Depth2_17x5", Picture::random(17, 5, 2, 5)},
        DecodeCase{"Random_Depth4_33x7", Picture::random(33, 7, 4, 6)},
        DecodeCase{"Random_Depth2_11x11", Picture::random(11, 11, 2, 7)},
        DecodeCase{"Random_Depth1_130x64", Picture::random(130, 64, 1, 8)},
        DecodeCase{"Single_Depth4_1x1", columnPicture(4, {{0xC}})}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(IlbmDecodeSupport, ParsesPpmWithComments) {
  const std::string ppm =
      std::string("P6\n# made by hand\n2 1\n255\n") + std::string("\x01\x02\x03\xFF\x00\x7F", 6);
  const std::optional<test::DecodedPicture> picture = test::parsePpm(ppm);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 2u);
  EXPECT_EQ(picture->height, 1u);
  EXPECT_EQ(picture->sample(1, 0, 0), 0xFF);
  EXPECT_EQ(picture->sample(1, 0, 2), 0x7F);
  // Two pixels of three samples need six bytes, so a body of one byte is refused.
  EXPECT_FALSE(test::parsePpm("P6\n2 1\n255\n\x01"));
}

}  // namespace
}  // namespace kelbo
