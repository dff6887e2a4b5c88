// The written ILBM in memory: the same bytes as the file that writeIlbm writes, for every
// depth, and a comparison that tells a file that is exactly kelbo's picture from any other.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "forms/ilbm_writer.h"
#include "resources/image_descriptor.h"
#include "support/ilbm_conversion.h"
#include "support/ilbm_render.h"

namespace kelbo {
namespace {

// pixelBytes is chosen apart from width and height, so a case can give too little data or more
// than the limit.
struct RenderCase {
  const char* name;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  size_t pixelBytes;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.name;
}

// Byte i is the low eight bits of i × 37 + 11 (11, 48, 85, ...), so neighbouring bytes differ.
std::vector<uint8_t> somePixels(size_t count) {
  std::vector<uint8_t> pixels(count);
  for (size_t i = 0; i < count; ++i) {
    pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  return pixels;
}

// Only width, height and depth are set; every other field keeps its default.
ImageDescriptor descriptorOf(const RenderCase& c) {
  ImageDescriptor d;
  d.width = c.width;
  d.height = c.height;
  d.depth = c.depth;
  return d;
}

class IlbmRender : public testing::TestWithParam<RenderCase> {};

TEST_P(IlbmRender, IsTheFileThatWriteIlbmWrites) {
  const RenderCase& c = GetParam();
  const std::vector<uint8_t> pixels = somePixels(c.pixelBytes);
  const test::Conversion written =
      test::convertImage(pixels, {0, c.width, c.height, c.depth, {0, 0, 0}});
  const ImageDescriptor d = descriptorOf(c);

  // renderIlbm must equal the converted file byte for byte, including the empty file of a refused
  // case.
  const std::vector<uint8_t> rendered = test::renderIlbm(pixels, d);
  EXPECT_EQ(rendered, written.file);
  const std::optional<uint64_t> size = ilbmFileSize(pixels.size(), d);
  // ilbmFileSize gives the exact size when the conversion succeeds and gives nothing when it is
  // refused.
  if (written.result == 0) {
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, written.file.size());
  } else {
    EXPECT_FALSE(size);
  }

  EXPECT_TRUE(matchesIlbm(written.file, pixels, d));
  // A flipped last bit, a flipped middle bit and a dropped last byte must each break the match; an
  // empty file has no byte to change.
  if (!written.file.empty()) {
    std::vector<uint8_t> changed = written.file;
    changed.back() ^= 0x01;
    EXPECT_FALSE(matchesIlbm(changed, pixels, d));
    changed = written.file;
    changed[changed.size() / 2] ^= 0x80;
    EXPECT_FALSE(matchesIlbm(changed, pixels, d));
    changed = written.file;
    changed.pop_back();
    EXPECT_FALSE(matchesIlbm(changed, pixels, d));
  }
  // One appended byte must break the match too, even for a refused case whose file is empty.
  std::vector<uint8_t> longer = written.file;
  longer.push_back(0);
  EXPECT_FALSE(matchesIlbm(longer, pixels, d));
}

// 0x4000 bytes (16,384) is the largest pixel data that converts; 0x4001 bytes and depth 31 are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Images, IlbmRender,
    testing::Values(RenderCase{"Depth1", 17, 9, 1, 34}, RenderCase{"Depth2", 11, 11, 2, 33},
                    RenderCase{"Depth4", 16, 14, 4, 112},
                    RenderCase{"ShortPixelData", 16, 14, 4, 50}, RenderCase{"ZeroSize", 0, 0, 2, 0},
                    RenderCase{"Depth0", 5, 3, 0, 5}, RenderCase{"Depth3", 17, 2, 3, 17},
                    RenderCase{"Depth8", 4, 4, 8, 4},
                    RenderCase{"LargestPixelData", 128, 1024, 1, 0x4000},
                    // Refused: no byte written, so only the empty file matches.
                    RenderCase{"TooMuchPixelData", 128, 1024, 1, 0x4001},
                    RenderCase{"Depth31", 2, 2, 31, 2}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelbo
