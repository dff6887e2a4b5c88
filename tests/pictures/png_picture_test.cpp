// The PNG pictures of --png: libpng and netpbm's pngtopnm must see the same greys as
// ilbmtoppm sees in the ILBM file, and kelbo-pack must take them back as no change.
#include "pictures/png_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "forms/grey_palette.h"
#include "forms/ilbm_writer.h"
#include "pack/png_reader.h"
#include "package_builder/demo_package.h"
#include "package_builder/image_encoder.h"
#include "support/filter_program.h"
#include "support/ilbm_decoder.h"
#include "support/ilbm_render.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::Bytes;

// The descriptor renderPng needs for a test picture: its width, height and depth, with the other
// fields zero.
ImageDescriptor descriptorOf(const build::Picture& picture) {
  return ImageDescriptor{0, picture.width, picture.height, picture.depth, {0, 0, 0}};
}

struct PresenceCase {
  const char* label;
  size_t pixelBytes;
  ImageDescriptor descriptor;
  bool png;
};

class PngPresence : public testing::TestWithParam<PresenceCase> {};

// hasPngPicture and renderPng must agree: renderPng returns no bytes for exactly the descriptors
// and sizes that hasPngPicture refuses.
TEST_P(PngPresence, OnlyForImagesKelboPackTakesBack) {
  const PresenceCase& c = GetParam();
  EXPECT_EQ(hasPngPicture(c.pixelBytes, c.descriptor), c.png);
  const std::vector<uint8_t> pixels(c.pixelBytes, 0x5A);
  EXPECT_EQ(renderPng(pixels, c.descriptor).empty(), !c.png);
}

// Depths 1, 2 and 4 get a picture, while depths 3, 8 and 0 and any zero width or height do not;
// with the descriptor held fixed, 0x4000 pixel bytes are converted and 0x4001 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngPresence,
    testing::Values(PresenceCase{"Depth1", 2, {0, 2, 8, 1, {}}, true},
                    PresenceCase{"Depth2", 4, {0, 2, 8, 2, {}}, true},
                    PresenceCase{"Depth4", 8, {0, 2, 8, 4, {}}, true},
                    PresenceCase{"Depth3OnePlaneOnly", 2, {0, 2, 8, 3, {}}, false},
                    PresenceCase{"Depth8OnePlaneOnly", 2, {0, 2, 8, 8, {}}, false},
                    PresenceCase{"Depth0", 2, {0, 2, 8, 0, {}}, false},
                    PresenceCase{"NoWidth", 0, {0, 0, 8, 1, {}}, false},
                    PresenceCase{"NoHeight", 0, {0, 8, 0, 1, {}}, false},
                    PresenceCase{"LargestConverted", 0x4000, {0, 0x4000, 8, 1, {}}, true},
                    PresenceCase{"TooLargeToConvert", 0x4001, {0, 0x4000, 8, 1, {}}, false}),
    [](const testing::TestParamInfo<PresenceCase>& info) { return std::string(info.param.label); });

// The demo's icons and a few shapes that cross byte and word borders, at every depth held in
// full.
std::vector<build::Picture> pictures() {
  std::vector<build::Picture> out = build::demoIcons();
  out.push_back(build::Picture::random(17, 9, 1, 7));
  out.push_back(build::Picture::random(1, 1, 2, 8));
  out.push_back(build::Picture::random(33, 5, 4, 9));
  out.push_back(build::Picture::random(3, 13, 2, 10));
  return out;
}

TEST(PngPicture, LibpngReadsTheGreysOfThePalette) {
  for (const build::Picture& picture : pictures()) {
    // encodePixels turns the picture into package pixel bytes, renderPng converts those to PNG,
    // and readPng decodes the PNG back to RGB for comparison.
    const std::vector<uint8_t> png = renderPng(build::encodePixels(picture), descriptorOf(picture));
    const PictureResult read = readPng(png);
    ASSERT_TRUE(read.picture) << read.error;
    ASSERT_EQ(read.picture->width, picture.width);
    ASSERT_EQ(read.picture->height, picture.height);
    // For a picture 9 rows high, decoded row 0 is compared with picture row 8 and decoded row 8
    // with picture row 0.
    for (uint32_t row = 0; row < picture.height; ++row) {
      for (uint32_t x = 0; x < picture.width; ++x) {
        // The picture's top row is the display's last.
        const uint8_t grey = paletteGrey(picture.depth, picture.at(x, picture.height - 1 - row));
        ASSERT_EQ(read.picture->at(x, row), (Rgb{grey, grey, grey}))
            << picture.width << "x" << picture.height << " depth " << int{picture.depth} << " at "
            << x << "," << row;
      }
    }
  }
}

// The picture is indexed, at the image's own depth, and its palette is exactly the image's
// greys: a paint program offers no colour the display lacks.
TEST(PngPicture, IsIndexedWithExactlyTheGreysOfTheImage) {
  for (const build::Picture& picture : pictures()) {
    const std::vector<uint8_t> png = renderPng(build::encodePixels(picture), descriptorOf(picture));
    // A PNG starts with 8 signature bytes, and its first chunk, IHDR, takes 4 + 4 + 13 + 4 = 25
    // bytes, so more than 33 bytes means IHDR is complete, with its bit depth at byte 24 and its
    // colour type at byte 25.
    ASSERT_GT(png.size(), 33u);
    // IHDR: the first chunk, its bit depth and colour type after the width and height.
    EXPECT_EQ(png[24], picture.depth);
    EXPECT_EQ(png[25], 3) << "colour type 3, indexed";
    std::vector<uint8_t> palette;
    bool transparency = false;
    // Walks the chunks from byte 8: each is a big-endian 4-byte length, a 4-byte type, the data
    // and a 4-byte CRC, hence the step of 12 + length; the walk stops once fewer than 8 bytes
    // remain for a length and type.
    for (size_t at = 8; at + 8 <= png.size();) {
      const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 |
                            size_t{png[at + 2]} << 8 | png[at + 3];
      const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             png.begin() + static_cast<std::ptrdiff_t>(at + 8));
      if (type == "PLTE") {
        palette.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
      }
      transparency = transparency || type == "tRNS";
      at += 12 + length;
    }
    EXPECT_FALSE(transparency);
    // Depth d needs 2^d entries of 3 bytes, for example 48 bytes at depth 4, and each entry must
    // be paletteGrey of its index in all three channels.
    const size_t entries = size_t{1} << picture.depth;
    ASSERT_EQ(palette.size(), 3 * entries) << "depth " << int{picture.depth};
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t grey = paletteGrey(picture.depth, static_cast<uint32_t>(i));
      EXPECT_EQ(palette[3 * i], grey);
      EXPECT_EQ(palette[3 * i + 1], grey);
      EXPECT_EQ(palette[3 * i + 2], grey);
    }
  }
}

// The two 0xFF bytes fill columns 0 and 1, so those read white, while columns 2 and 3 have no data
// and read palette entry 0 as black.
TEST(PngPicture, PixelsBeyondThePixelDataAreEntryZero) {
  // Depth 1, 4 x 8: one byte a column; only the first two columns are given, all set.
  const std::vector<uint8_t> png = renderPng(std::vector<uint8_t>{0xFF, 0xFF}, {0, 4, 8, 1, {}});
  const PictureResult read = readPng(png);
  ASSERT_TRUE(read.picture) << read.error;
  for (uint32_t row = 0; row < 8; ++row) {
    EXPECT_EQ(read.picture->at(1, row), (Rgb{255, 255, 255}));
    EXPECT_EQ(read.picture->at(2, row), (Rgb{0, 0, 0}));
  }
}

// A binary PGM (P5) of 8-bit samples, as pngtopnm writes a grey PNG.
struct Pgm {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> samples;
};

// Reads the text header as four tokens and requires maxval 255, so each sample is one byte; it
// then reads width × height samples and returns nothing if the raster is short.
std::optional<Pgm> parsePgm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  Pgm pgm;
  unsigned maxval = 0;
  if (!(in >> magic >> pgm.width >> pgm.height >> maxval) || magic != "P5" || maxval != 255) {
    return std::nullopt;
  }
  in.get();  // the one whitespace byte before the raster
  pgm.samples.resize(static_cast<size_t>(pgm.width) * pgm.height);
  in.read(reinterpret_cast<char*>(pgm.samples.data()),
          static_cast<std::streamsize>(pgm.samples.size()));
  if (!in) {
    return std::nullopt;
  }
  return pgm;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// pngtopnm's greys of `png` against ilbmtoppm's colours of `lbm`: the same picture.
void expectSamePixels(const fs::path& png, const fs::path& lbm, const fs::path& scratch) {
  const std::optional<fs::path> pngtopnm = test::findProgram("pngtopnm");
  const std::optional<fs::path> ilbmtoppm = test::findIlbmDecoder();
  ASSERT_TRUE(pngtopnm && ilbmtoppm);
  const fs::path pgmPath = scratch / (png.filename().string() + ".pgm");
  // The PGM goes into the scratch folder under the PNG's file name plus .pgm, so several PNGs
  // checked against one folder do not share an output file.
  const test::FilterRun run = test::runFilter(*pngtopnm, {}, png, pgmPath);
  ASSERT_TRUE(run.ok) << run.messages;
  const std::optional<Pgm> pgm = parsePgm(slurp(pgmPath));
  ASSERT_TRUE(pgm) << png;
  const test::DecodeResult ilbm = test::decodeIlbm(*ilbmtoppm, lbm);
  ASSERT_TRUE(ilbm.picture) << ilbm.error;
  ASSERT_EQ(pgm->width, ilbm.picture->width) << png;
  ASSERT_EQ(pgm->height, ilbm.picture->height) << png;
  // With maxval 255 the ILBM samples compare directly with the PGM's 8-bit greys, and each grey
  // must appear in all three channels.
  ASSERT_EQ(ilbm.picture->maxval, 255u);
  for (uint32_t row = 0; row < pgm->height; ++row) {
    for (uint32_t x = 0; x < pgm->width; ++x) {
      const uint8_t grey = pgm->samples[static_cast<size_t>(row) * pgm->width + x];
      for (unsigned channel = 0; channel < 3; ++channel) {
        ASSERT_EQ(ilbm.picture->sample(x, row, channel), grey) << png << " at " << x << "," << row;
      }
    }
  }
}

bool netpbmReady() {
  return test::findProgram("pngtopnm") && test::findIlbmDecoder();
}

// FAIL and GTEST_SKIP return from the enclosing function, so the macro must come first in a test
// body; when decoderRequired is set, a missing tool fails the test instead of skipping it.
#define REQUIRE_NETPBM()                                                           \
  if (!netpbmReady()) {                                                            \
    if (test::decoderRequired()) {                                                 \
      FAIL() << "netpbm is not installed, and KELBO_REQUIRE_DECODER=1 demands it"; \
    }                                                                              \
    GTEST_SKIP() << "netpbm is not installed";                                     \
  }

TEST(PngPictureNetpbm, PngtopnmSeesWhatIlbmtoppmSees) {
  REQUIRE_NETPBM();
  test::ScratchDir dir;
  // n names the files picture1, picture2 and so on, so each picture's PNG and ILBM pair stays
  // apart in the one folder.
  int n = 0;
  for (const build::Picture& picture : pictures()) {
    const std::vector<uint8_t> pixels = build::encodePixels(picture);
    const std::string name = "picture" + std::to_string(++n);
    writeFile(dir / (name + ".png"), renderPng(pixels, descriptorOf(picture)));
    writeFile(dir / (name + ".lbm"), test::renderIlbm(pixels, descriptorOf(picture)));
    expectSamePixels(dir / (name + ".png"), dir / (name + ".lbm"), dir.path());
  }
}

// The image lines of extract.log: name, offset and count.
struct ImageLine {
  std::string name;
  int64_t pos = 0;
  int64_t count = 0;
};

// Keeps lines that scan as a name, a hex offset and a hex count and whose name starts with image;
// %63s stays within name[64] with its terminator.
std::vector<ImageLine> imageLines(const std::string& log) {
  std::vector<ImageLine> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    char name[64];
    unsigned pos = 0;
    unsigned count = 0;
    if (std::sscanf(line.c_str(), "%63s %X %X", name, &pos, &count) == 3 &&
        std::string(name).rfind("image", 0) == 0) {
      out.push_back({name, pos, count});
    }
  }
  return out;
}

// The demo unpacked by kelbo into out/, with imageNNN.png made beside every imageNNN.lbm from
// the package's bytes as --png makes them: the pictures decode to the .lbm's pixels, and
// kelbo-pack packs the folder exactly as it packs it without them.
TEST(PngPictureNetpbm, KelboPackTakesThemBackUnchanged) {
  REQUIRE_NETPBM();
  test::ScratchDir dir;
  const Bytes package = build::buildDemoPackage();
  dir.write("pkg.bin", package);
  fs::create_directory(dir / "out");
  ASSERT_EQ(test::runKelbo(dir / "out", {"../pkg.bin"}).status, 0);

  // Runs kelbo-pack on pkg.bin and out, then returns its report and new.bin; removing new.bin
  // afterwards means the second run's file cannot be left over from the first.
  const auto pack = [&] {
    const test::ProcessResult result =
        test::runProgram(dir.path(), KELBO_PACK_BINARY, {"pkg.bin", "out", "new.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    const Bytes written = dir.read("new.bin");
    fs::remove(dir / "new.bin");
    return std::pair{result.output, written};
  };
  const auto [reportWithout, packageWithout] = pack();

  const std::vector<ImageLine> images = imageLines(dir.readText("out/extract.log"));
  // The demo package holds 13 images.
  ASSERT_EQ(images.size(), 13u);
  for (const ImageLine& image : images) {
    // Each image's logged count covers its pixel bytes followed by its descriptor, so the pixel
    // bytes are count − kSize and the descriptor is parsed from the 12 bytes right after them.
    const auto pixelBytes = static_cast<size_t>(image.count - ImageDescriptor::kSize);
    const std::span<const uint8_t> bytes(package);
    const std::optional<ImageDescriptor> descriptor =
        ImageDescriptor::parse(bytes.subspan(static_cast<size_t>(image.pos) + pixelBytes, 12));
    ASSERT_TRUE(descriptor);
    const std::vector<uint8_t> png =
        renderPng(bytes.subspan(static_cast<size_t>(image.pos), pixelBytes), *descriptor);
    ASSERT_FALSE(png.empty()) << image.name;
    // imageNNN.lbm becomes imageNNN.png by replacing its last four characters.
    const std::string pngName = image.name.substr(0, image.name.size() - 4) + ".png";
    writeFile(dir / "out" / pngName, png);
    expectSamePixels(dir / "out" / pngName, dir / "out" / image.name, dir.path());
  }

  // The PNGs now in out/ must change neither kelbo-pack's report nor the package it writes.
  const auto [reportWith, packageWith] = pack();
  EXPECT_EQ(reportWith, reportWithout);
  EXPECT_EQ(packageWith, packageWithout);
}

}  // namespace
}  // namespace kelbo
