// The ways a modder edits an image, with netpbm's converters as the recipe: kelbo's ILBM to
// PPM with ilbmtoppm, then back to ILBM with ppmtoilbm (any of its options) or on to PNG with
// pnmtopng. Read back and encoded, every path gives the original pixel data byte for byte,
// and an edit made by a netpbm program comes out as exactly that picture when kelbo writes
// the new image and ilbmtoppm decodes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "forms/ilbm_writer.h"
#include "pack/ilbm_reader.h"
#include "pack/image_encoder.h"
#include "pack/png_reader.h"
#include "support/filter_program.h"
#include "support/ilbm_decoder.h"
#include "support/ilbm_render.h"
#include "support/png_file.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// One program of a chain and its options.
struct Step {
  std::string program;
  std::vector<std::string> args;
};

struct NetpbmCase {
  const char* name;
  std::vector<Step> steps;  // from image.ppm (what ilbmtoppm makes of kelbo's file) on
  bool png;                 // the last step writes a PNG, not an ILBM
};

void PrintTo(const NetpbmCase& c, std::ostream* os) {
  *os << c.name;
}

struct ImageCase {
  uint16_t width;
  uint16_t height;
  uint8_t depth;
};

const ImageCase kImages[] = {{17, 9, 1}, {17, 9, 2}, {17, 9, 4}, {16, 14, 4}, {11, 11, 2}};

ImageDescriptor descriptorOf(const ImageCase& image) {
  ImageDescriptor d;
  d.width = image.width;
  d.height = image.height;
  d.depth = image.depth;
  return d;
}

// Pixel data with every byte random, the bits that no pixel uses included, and a few bytes
// past the width's columns.
std::vector<uint8_t> pixelData(const ImageCase& image, uint32_t seed) {
  const unsigned perByte = 8u / image.depth;
  const size_t bytes = size_t{image.width} * ((image.height + perByte - 1) / perByte) + 3;
  std::vector<uint8_t> data(bytes);
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (uint8_t& b : data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state >> 9);
  }
  return data;
}

class PackNetpbm : public testing::TestWithParam<NetpbmCase> {
 protected:
  void SetUp() override {
    for (const char* name :
         {"ilbmtoppm", "ppmtoilbm", "pnmtopng", "ppmtopgm", "pnmdepth", "pnminvert"}) {
      if (!test::findProgram(name)) {
        if (test::decoderRequired()) {
          FAIL() << name << " (netpbm) is not on PATH, and KELBO_REQUIRE_DECODER=1 demands it";
        }
        GTEST_SKIP() << name << " (netpbm) is not on PATH: the netpbm paths cannot be tried; "
                     << "install netpbm or set KELBO_REQUIRE_DECODER=1 to make this fail";
      }
    }
  }

  // Runs `steps` from `from` on, in `dir`, each output named after `from` and the step's
  // number; the path of the last output.
  static fs::path runChain(const test::ScratchDir& dir, const fs::path& from,
                           const std::vector<Step>& steps) {
    fs::path input = from;
    for (size_t i = 0; i < steps.size(); ++i) {
      const fs::path output = dir / (from.filename().string() + "." + std::to_string(i));
      const test::FilterRun run =
          test::runFilter(*test::findProgram(steps[i].program), steps[i].args, input, output);
      EXPECT_TRUE(run.ok) << run.messages;
      input = output;
    }
    return input;
  }

  static PictureResult readBack(const fs::path& file, bool png) {
    if (png) {
      return test::readPngFile(file);
    }
    const build::Bytes bytes = [&] {
      std::ifstream in(file, std::ios::binary);
      return build::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return readIlbm(bytes);
  }
};

TEST_P(PackNetpbm, UneditedGivesTheOriginalPixelData) {
  const NetpbmCase& c = GetParam();
  for (const ImageCase& image : kImages) {
    SCOPED_TRACE(testing::Message()
                 << image.width << " x " << image.height << " at depth " << int{image.depth});
    const ImageDescriptor d = descriptorOf(image);
    const std::vector<uint8_t> original = pixelData(image, image.width * 7u + image.depth);
    test::ScratchDir dir;
    dir.write("image.lbm", test::renderIlbm(original, d));
    const fs::path ppm = runChain(dir, dir / "image.lbm", {Step{"ilbmtoppm", {}}});
    const fs::path edited = runChain(dir, ppm, c.steps);

    const PictureResult read = readBack(edited, c.png);
    ASSERT_TRUE(read.picture) << read.error;
    const EncodeResult encoded = encodeImage(*read.picture, d, original);
    ASSERT_TRUE(encoded.image) << encoded.error;
    EXPECT_EQ(encoded.image->pixels, original);
    EXPECT_EQ(encoded.image->changedPixels, 0u);
    EXPECT_EQ(encoded.image->inexactPixels, 0u);
  }
}

TEST_P(PackNetpbm, AnEditComesOutAsThePictureEdited) {
  const NetpbmCase& c = GetParam();
  for (const ImageCase& image : kImages) {
    SCOPED_TRACE(testing::Message()
                 << image.width << " x " << image.height << " at depth " << int{image.depth});
    const ImageDescriptor d = descriptorOf(image);
    const std::vector<uint8_t> original = pixelData(image, image.height * 5u + image.depth);
    test::ScratchDir dir;
    dir.write("image.lbm", test::renderIlbm(original, d));
    // Inverted, every grey of the palette becomes another one: every pixel changes.
    const fs::path inverted =
        runChain(dir, dir / "image.lbm", {Step{"ilbmtoppm", {}}, Step{"pnminvert", {}}});
    const fs::path edited = runChain(dir, inverted, c.steps);

    const PictureResult read = readBack(edited, c.png);
    ASSERT_TRUE(read.picture) << read.error;
    const EncodeResult encoded = encodeImage(*read.picture, d, original);
    ASSERT_TRUE(encoded.image) << encoded.error;
    EXPECT_EQ(encoded.image->changedPixels, uint64_t{image.width} * image.height);
    EXPECT_EQ(encoded.image->inexactPixels, 0u);
    EXPECT_EQ(encoded.image->pixels.size(), original.size());

    // kelbo's picture of the new pixel data is the inverted picture, as ilbmtoppm sees both.
    dir.write("new.lbm", test::renderIlbm(encoded.image->pixels, d));
    const test::DecodeResult got =
        test::decodeIlbm(*test::findProgram("ilbmtoppm"), dir / "new.lbm");
    ASSERT_TRUE(got.picture) << got.error;
    const std::optional<test::DecodedPicture> expected =
        test::parsePpm(dir.readText(inverted.filename().string()));
    ASSERT_TRUE(expected);
    EXPECT_EQ(got.picture->rgb, expected->rgb);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PackNetpbm,
    testing::Values(
        NetpbmCase{"PpmToIlbm", {Step{"ppmtoilbm", {}}}, false},
        NetpbmCase{"PpmToIlbmCompressed", {Step{"ppmtoilbm", {"-compress"}}}, false},
        NetpbmCase{"PpmToIlbmUncompressed", {Step{"ppmtoilbm", {"-nocompress"}}}, false},
        NetpbmCase{"PpmToIlbm24Planes", {Step{"ppmtoilbm", {"-24force"}}}, false},
        NetpbmCase{"PpmToIlbm24PlanesUncompressed",
                   {Step{"ppmtoilbm", {"-24force", "-nocompress"}}},
                   false},
        NetpbmCase{"PpmToIlbmMaxPlanes8", {Step{"ppmtoilbm", {"-maxplanes", "8"}}}, false},
        NetpbmCase{"PpmToIlbmFixPlanes8", {Step{"ppmtoilbm", {"-fixplanes", "8"}}}, false},
        NetpbmCase{"PpmToIlbmAga", {Step{"ppmtoilbm", {"-aga"}}}, false},
        NetpbmCase{"PnmToPng", {Step{"pnmtopng", {}}}, true},
        NetpbmCase{"PnmToPngRgb", {Step{"pnmtopng", {"-force"}}}, true},
        NetpbmCase{"PnmToPngInterlaced", {Step{"pnmtopng", {"-interlace"}}}, true},
        NetpbmCase{"PgmToPng", {Step{"ppmtopgm", {}}, Step{"pnmtopng", {}}}, true},
        NetpbmCase{"PgmToPngForced", {Step{"ppmtopgm", {}}, Step{"pnmtopng", {"-force"}}}, true},
        // -force keeps the 16-bit samples, which pnmtopng would otherwise reduce.
        NetpbmCase{
            "SixteenBitPng", {Step{"pnmdepth", {"65535"}}, Step{"pnmtopng", {"-force"}}}, true},
        NetpbmCase{
            "SixteenBitGreyPng",
            {Step{"ppmtopgm", {}}, Step{"pnmdepth", {"65535"}}, Step{"pnmtopng", {"-force"}}},
            true}),
    [](const testing::TestParamInfo<NetpbmCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelbo
