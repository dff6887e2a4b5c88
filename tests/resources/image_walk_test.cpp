// The image table walk: finding the table, where it ends, the numbering and the files written.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/package_reader.h"
#include "package/firmware_pass.h"
#include "package_builder/image_encoder.h"
#include "package_builder/package_builder.h"
#include "package_builder/string_table.h"
#include "resources/image_walk.h"
#include "support/ilbm_conversion.h"
#include "support/log_header.h"
#include "support/phase_io.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::ByteImage;
using build::Bytes;
using build::ImageRecipe;
using build::Picture;

constexpr uint32_t kLoadAddress = 0x00200000;  // firmware address of the firmware's first byte
constexpr size_t kImagesAt = 0x40;             // firmware offset of the first image
constexpr uint8_t kFiller = 0x11;
using test::kLogHeader;

// A package with images and their table in the firmware image, and how to find things in it.
struct WalkPackage {
  build::PackageRecipe recipe;
  ByteImage firmware{kImagesAt, kFiller};
  build::ImageTableLayout layout;
  std::vector<ImageRecipe> images;

  int32_t fwStart() const { return static_cast<int32_t>(build::firmwareStart(recipe)); }
  int32_t addrDelta() const { return fwStart() - static_cast<int32_t>(kLoadAddress); }
  // Package offset of a firmware offset, and the firmware address of a package offset.
  int32_t offset(size_t firmwareOffset) const {
    return fwStart() + static_cast<int32_t>(firmwareOffset);
  }
  uint32_t address(int32_t packageOffset) const {
    return static_cast<uint32_t>(packageOffset - addrDelta());
  }

  // Lays the images from kImagesAt and the table right behind them, then `extra` raw words.
  void lay(std::vector<ImageRecipe> laid, std::vector<uint32_t> extra = {}) {
    images = std::move(laid);
    size_t end = kImagesAt;
    for (const ImageRecipe& image : images) {
      end += image.pixels.size() + 12;
    }
    layout = build::layImageTable(firmware, kImagesAt, end + 4, kLoadAddress, images, extra);
  }

  Bytes bytes() const {
    build::PackageRecipe full = recipe;
    full.firmware = firmware.bytes();
    return build::buildPackage(full);
  }
};

// The log line of one image, with its line end.
std::string logLine(const std::string& name, int32_t pos, int32_t count) {
  return formatLogLine(name, pos, count, 255) + "\r\n";
}

struct WalkResult {
  std::string printed;
  std::map<std::string, Bytes> files;  // every file in the folder, extract.log included
};

// Runs the walk in a fresh folder over `package`.
WalkResult runWalk(const Bytes& package, int32_t fwStart, int32_t addrDelta) {
  test::ScratchDir dir;
  WalkResult result;
  result.printed =
      test::writePhase(dir, package, [&](const PackageReader& reader, LayoutSink& sink) {
        extractImages(reader, surveyFirmware(reader, fwStart, 0), reader.size(), addrDelta, sink);
      });
  for (const std::string& name : dir.files()) {
    result.files[name] = dir.read(name);
  }
  return result;
}

WalkResult runWalk(const WalkPackage& p) {
  return runWalk(p.bytes(), p.fwStart(), p.addrDelta());
}

std::vector<std::string> namesOf(const WalkResult& result) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : result.files) {
    names.push_back(name);
  }
  return names;
}

// What the writer makes of one image on its own: the file that the walk must write for it.
Bytes convertedAlone(const ImageRecipe& image) {
  return test::convertImage(image.pixels, {0, image.width, image.height, image.depth, image.tail})
      .file;
}

// Checks that images[i] went to image%03d.lbm number i + 1, with its log line, and that
// nothing else was written.
void expectImages(const WalkResult& result, const WalkPackage& p, size_t count) {
  std::vector<std::string> names{"extract.log"};
  std::string log = kLogHeader;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = numberedName("image%03d.lbm", static_cast<int>(i) + 1);
    names.push_back(name);
    const int32_t pos = p.offset(p.layout.pixelOffsets[i]);
    log += logLine(name, pos, static_cast<int32_t>(p.images[i].pixels.size()) + 12);
    const auto file = result.files.find(name);
    ASSERT_NE(file, result.files.end()) << name;
    EXPECT_EQ(file->second, convertedAlone(p.images[i])) << name;
  }
  EXPECT_EQ(namesOf(result), names);
  EXPECT_EQ(test::asText(result.files.at("extract.log")), log);
}

ImageRecipe signedImage(uint32_t seed = 1) {
  return ImageRecipe::signedImage(build::signedPicture(seed));
}

ImageRecipe pictureImage(uint16_t width, uint16_t height, uint8_t depth, uint32_t seed) {
  return ImageRecipe::of(Picture::random(width, height, depth, seed));
}

// Three valid images: the signed one and two more.
std::vector<ImageRecipe> threeImages() {
  return {signedImage(), pictureImage(37, 23, 4, 2), pictureImage(17, 9, 1, 3)};
}

TEST(ImageWalk, NoSignPrintsNoImgSign) {
  WalkPackage p;
  p.firmware.resize(0x400, kFiller);
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "No IMG Sign\n");
  EXPECT_EQ(namesOf(result), std::vector<std::string>{"extract.log"});
  EXPECT_EQ(test::asText(result.files.at("extract.log")), kLogHeader);
}

TEST(ImageWalk, SignAheadOfTheFirmwareIsNotSearched) {
  WalkPackage p;
  p.firmware.resize(0x400, kFiller);
  // A whole signed image and its table in the boot segment, which lies ahead of fwStart.
  ByteImage boot(build::kBootSegmentSize, 0x42);
  const size_t bootOffset = build::kHeaderSize + build::kRecordSize + p.recipe.loader.size();
  build::layImageTable(boot, 0x100, 0x200, p.address(static_cast<int32_t>(bootOffset)),
                       std::vector<ImageRecipe>{signedImage()});
  p.recipe.bootSegment = boot.bytes();
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "No IMG Sign\n");
  EXPECT_EQ(namesOf(result), std::vector<std::string>{"extract.log"});
}

TEST(ImageWalk, SignWithoutItsAddressPrintsNoImgRef) {
  WalkPackage p;
  p.firmware.put(kImagesAt, signedImage().pixels);
  p.firmware.put(
      kImagesAt + signedImage().pixels.size(),
      build::encodeDescriptor({kLoadAddress + kImagesAt, 11, 11, 2, build::kSignedDescriptorTail}));
  p.firmware.resize(0x400, kFiller);
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "No IMG Ref\n");
  EXPECT_EQ(namesOf(result), std::vector<std::string>{"extract.log"});
}

TEST(ImageWalk, TableAheadOfTheSignedDescriptorIsNotFound) {
  WalkPackage p;
  // The table at firmware offset 0x10, the images behind it.
  p.images = {signedImage()};
  p.layout = build::layImageTable(p.firmware, kImagesAt, 0x10, kLoadAddress, p.images);
  p.firmware.resize(p.firmware.size() + 0x40, kFiller);
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "No IMG Ref\n");
  EXPECT_EQ(namesOf(result), std::vector<std::string>{"extract.log"});
}

// Three valid entries, then the table ends in one of the ways that end the walk.
enum class Ending {
  NegativeDescriptor,      // the word leads below offset 0
  DescriptorPastFileSize,  // the word leads beyond fileSize
  DescriptorAtFileSize,    // passes the offset test, but no descriptor bytes are there
  DescriptorCutByFileEnd,  // 11 of the 12 descriptor bytes are there
  EntryCutByFileEnd,       // the package ends 3 bytes into the next entry
  PixelsBehindDescriptor,  // a valid descriptor whose pixel data would lie behind it
  PixelsBelowZero,         // a valid descriptor whose pixelAddress leads below offset 0
};

struct EndingCase {
  const char* name;
  Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageWalkEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(ImageWalkEnding, KeepsTheImagesBeforeAndPrintsNothing) {
  WalkPackage p;
  const Ending ending = GetParam().ending;
  p.lay(threeImages());
  const size_t next = p.layout.tableEnd;  // firmware offset of the fourth entry
  // The package ends 16 bytes behind the fourth entry unless the case says otherwise.
  const int32_t fileSize = p.offset(next + 4 + 16);
  p.firmware.resize(next + 4 + 16, kFiller);
  switch (ending) {
    case Ending::NegativeDescriptor:
      p.firmware.putLe32(next, p.address(-1));
      break;
    case Ending::DescriptorPastFileSize:
      p.firmware.putLe32(next, p.address(fileSize + 1));
      break;
    case Ending::DescriptorAtFileSize:
      p.firmware.putLe32(next, p.address(fileSize));
      break;
    case Ending::DescriptorCutByFileEnd:
      // A descriptor from 11 bytes before the end, with a pixelAddress that would pass.
      p.firmware.putLe32(next, p.address(fileSize - 11));
      p.firmware.putLe32(next + 4 + 5, p.address(fileSize - 11));
      break;
    case Ending::EntryCutByFileEnd:
      // The first three bytes of the first entry; the missing top byte would be 0, which
      // would make it a valid entry again.
      p.firmware.resize(next, kFiller);
      p.firmware.put(next, {p.firmware.bytes()[p.layout.tableOffset],
                            p.firmware.bytes()[p.layout.tableOffset + 1],
                            p.firmware.bytes()[p.layout.tableOffset + 2]});
      ASSERT_EQ(p.firmware.bytes()[p.layout.tableOffset + 3], 0);
      break;
    case Ending::PixelsBehindDescriptor: {
      const size_t descriptor = next + 4;
      p.firmware.putLe32(next, p.address(p.offset(descriptor)));
      p.firmware.put(descriptor, build::encodeDescriptor(
                                     {p.address(p.offset(descriptor)) + 1, 1, 1, 1, {0, 0, 0}}));
      break;
    }
    case Ending::PixelsBelowZero: {
      const size_t descriptor = next + 4;
      p.firmware.putLe32(next, p.address(p.offset(descriptor)));
      p.firmware.put(descriptor, build::encodeDescriptor({p.address(-1), 1, 1, 1, {0, 0, 0}}));
      break;
    }
  }
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "");
  expectImages(result, p, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageWalkEnding,
    testing::Values(EndingCase{"NegativeDescriptor", Ending::NegativeDescriptor},
                    EndingCase{"DescriptorPastFileSize", Ending::DescriptorPastFileSize},
                    EndingCase{"DescriptorAtFileSize", Ending::DescriptorAtFileSize},
                    EndingCase{"DescriptorCutByFileEnd", Ending::DescriptorCutByFileEnd},
                    EndingCase{"EntryCutByFileEnd", Ending::EntryCutByFileEnd},
                    EndingCase{"PixelsBehindDescriptor", Ending::PixelsBehindDescriptor},
                    EndingCase{"PixelsBelowZero", Ending::PixelsBelowZero}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST(ImageWalk, DescriptorEndingExactlyAtThePackageEndIsWritten) {
  WalkPackage p;
  p.lay(threeImages());
  // A fourth image right behind its own entry, its descriptor the package's last 12 bytes;
  // its first pixel word, read as the fifth entry, leads below 0 and ends the walk.
  const size_t entry = p.layout.tableEnd;
  const size_t pixelsAt = entry + 4;
  ImageRecipe last = pictureImage(8, 8, 1, 9);
  last.pixels[0] = last.pixels[1] = last.pixels[2] = last.pixels[3] = 0;
  const build::ImageTableLayout placed = build::layImageTable(
      p.firmware, pixelsAt, entry, kLoadAddress, std::vector<ImageRecipe>{last});
  p.images.push_back(last);
  p.layout.pixelOffsets.push_back(placed.pixelOffsets[0]);
  const Bytes package = p.bytes();
  ASSERT_EQ(static_cast<int32_t>(package.size()), p.offset(placed.descriptorOffsets[0] + 12));
  const WalkResult result = runWalk(package, p.fwStart(), p.addrDelta());
  EXPECT_EQ(result.printed, "");
  expectImages(result, p, 4);
}

struct FirstPixelCase {
  const char* name;
  int64_t pixelsFromDescriptor;  // where the signed descriptor's pixelAddress leads
};

void PrintTo(const FirstPixelCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageWalkFirstPixelAddress : public testing::TestWithParam<FirstPixelCase> {};

TEST_P(ImageWalkFirstPixelAddress, FailingEndsTheWalkAtOnce) {
  WalkPackage p;
  ImageRecipe first = signedImage();
  const int32_t descriptor = p.offset(kImagesAt + first.pixels.size());
  first.pixelAddress =
      p.address(static_cast<int32_t>(descriptor + GetParam().pixelsFromDescriptor));
  p.lay({first, pictureImage(5, 5, 1, 4)});
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "");
  EXPECT_EQ(namesOf(result), std::vector<std::string>{"extract.log"});
  EXPECT_EQ(test::asText(result.files.at("extract.log")), kLogHeader);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageWalkFirstPixelAddress,
                         testing::Values(FirstPixelCase{"OneBehindTheDescriptor", 1},
                                         FirstPixelCase{"InsideTheDescriptor", 4},
                                         FirstPixelCase{"BelowZero", -0x7FFFFFFF}),
                         [](const testing::TestParamInfo<FirstPixelCase>& info) {
                           return info.param.name;
                         });

TEST(ImageWalk, DescriptorAheadOfTheFirmwareIsAccepted) {
  WalkPackage p;
  // The second image lies in the boot segment, ahead of fwStart but well above 0.
  ByteImage boot(build::kBootSegmentSize, 0x42);
  const int32_t bootOffset =
      static_cast<int32_t>(build::kHeaderSize + build::kRecordSize + p.recipe.loader.size());
  const ImageRecipe ahead = pictureImage(9, 6, 2, 5);
  const build::ImageTableLayout placed = build::layImageTable(
      boot, 0x100, 0x300, p.address(bootOffset), std::vector<ImageRecipe>{ahead});
  p.recipe.bootSegment = boot.bytes();
  const uint32_t aheadDescriptor =
      p.address(bootOffset + static_cast<int32_t>(placed.descriptorOffsets[0]));
  p.lay({signedImage()}, {aheadDescriptor, 0});
  p.firmware.resize(p.firmware.size() + 8, kFiller);

  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "");
  const int32_t aheadPixels = bootOffset + 0x100;
  ASSERT_LT(aheadPixels, p.fwStart());
  EXPECT_EQ(
      test::asText(result.files.at("extract.log")),
      kLogHeader + logLine("image001.lbm", p.offset(kImagesAt), 11 * 3 + 12) +
          logLine("image002.lbm", aheadPixels, static_cast<int32_t>(ahead.pixels.size()) + 12));
  EXPECT_EQ(result.files.at("image002.lbm"), convertedAlone(ahead));
}

TEST(ImageWalk, PixelDataOfNoBytesGivesCount12) {
  WalkPackage p;
  ImageRecipe empty;  // no pixel data, 0 x 0
  empty.depth = 1;
  ImageRecipe blank;  // no pixel data for a 3 x 5 image: its pixels are 0
  blank.width = 3;
  blank.height = 5;
  blank.depth = 1;
  p.lay({signedImage(), empty, blank}, {0});
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "");
  expectImages(result, p, 3);
  EXPECT_EQ(result.files.at("image002.lbm").size(), 56u + 6);
  const test::IlbmParts blankParts = test::splitIlbm(result.files.at("image003.lbm"));
  ASSERT_TRUE(blankParts.wellFormed);
  EXPECT_EQ(blankParts.body, Bytes(10, 0));
}

TEST(ImageWalk, RefusedImagesUseUpTheirNumbers) {
  WalkPackage p;
  // 16,384 pixel bytes are converted; 16,385, and a depth of 31, leave empty files.
  ImageRecipe limit = pictureImage(2048, 64, 1, 6);
  ASSERT_EQ(limit.pixels.size(), 16384u);
  ImageRecipe over = limit;
  over.pixels.push_back(0x5A);
  ImageRecipe deep = pictureImage(4, 4, 1, 7);
  deep.depth = 31;
  p.lay({signedImage(), limit, over, deep, pictureImage(20, 3, 3, 8)}, {0});
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "Q");  // only from the depth-3 image
  expectImages(result, p, 5);
  EXPECT_FALSE(result.files.at("image002.lbm").empty());
  EXPECT_TRUE(result.files.at("image003.lbm").empty());
  EXPECT_TRUE(result.files.at("image004.lbm").empty());
  EXPECT_FALSE(result.files.at("image005.lbm").empty());
}

TEST(ImageWalk, QOfSeveralImagesFollowOneAnother) {
  WalkPackage p;
  p.lay({signedImage(), pictureImage(20, 3, 3, 8), pictureImage(3, 2, 0, 9),
         pictureImage(5, 5, 1, 10)},
        {0});
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "QQ");
  expectImages(result, p, 4);
}

TEST(ImageWalk, TheThousandthImageIsImage1000) {
  WalkPackage p;
  p.lay({signedImage()});
  // 1,000 more entries, all leading to the signed descriptor, then a word that ends the walk.
  const uint32_t signedAddress =
      kLoadAddress + static_cast<uint32_t>(p.layout.descriptorOffsets[0]);
  for (size_t i = 1; i <= 1000; ++i) {
    p.firmware.putLe32(p.layout.tableOffset + 4 * i, signedAddress);
  }
  p.firmware.putLe32(p.layout.tableOffset + 4 * 1001, 0);
  const WalkResult result = runWalk(p);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(result.files.size(), 1002u);
  const Bytes image = convertedAlone(p.images[0]);
  std::string log = kLogHeader;
  for (int i = 1; i <= 1001; ++i) {
    const std::string name = numberedName("image%03d.lbm", i);
    log += logLine(name, p.offset(kImagesAt), 11 * 3 + 12);
    ASSERT_EQ(result.files.count(name), 1u) << name;
    ASSERT_EQ(result.files.at(name), image) << name;
  }
  EXPECT_EQ(result.files.count("image999.lbm"), 1u);
  EXPECT_EQ(result.files.count("image1000.lbm"), 1u);
  EXPECT_EQ(result.files.count("image1001.lbm"), 1u);
  EXPECT_EQ(test::asText(result.files.at("extract.log")), log);
}

std::string hexLine(const char* format, uint32_t value) {
  char line[128];
  std::snprintf(line, sizeof line, format, value);
  return line;
}

bool holdsFontSign(const Bytes& bytes, size_t from) {
  for (size_t i = from; i + 3 <= bytes.size(); ++i) {
    if (bytes[i] == 0x24 && bytes[i + 1] == 0 && bytes[i + 2] == 0) {
      return true;
    }
  }
  return false;
}

TEST(ImageWalkRun, WholeRunWritesTheImagesAndTheirLogLines) {
  WalkPackage p;
  // The address map's landmarks: the reference-marker pair and the string sign.
  constexpr size_t kPairAt = 0x08;
  constexpr size_t kStringAt = 0x20;
  build::putReferencePair(p.firmware, kPairAt, kLoadAddress + kStringAt);
  p.firmware.put(kStringAt, build::stringSign());
  p.lay({signedImage(11), pictureImage(37, 23, 4, 12), pictureImage(30, 7, 3, 13),
         ImageRecipe::of(Picture::random(2048, 65, 1, 14)), pictureImage(16, 16, 1, 15)},
        {0});
  p.firmware.resize(p.firmware.size() + 3, kFiller);
  build::fixChecksum(p.firmware.bytes());
  const Bytes package = p.bytes();
  ASSERT_FALSE(holdsFontSign(package, static_cast<size_t>(p.fwStart()) + 1));

  test::ScratchDir dir;
  dir.write("package.bin", package);
  const test::ProcessResult run = test::runKelbo(dir.path(), {"package.bin"});
  EXPECT_EQ(run.status, 0);

  const int32_t fwStart = p.fwStart();
  const int32_t refStart = p.offset(kPairAt);
  std::string expected =
      hexLine("Firmware image at %08Xh\n", static_cast<uint32_t>(fwStart)) +
      hexLine("refStart = %08Xh\n", static_cast<uint32_t>(refStart)) +
      hexLine("fwOffset = %08Xh\n", kLoadAddress) +
      hexLine("String Segment at offset %08Xh\n", static_cast<uint32_t>(p.offset(kStringAt))) +
      hexLine("String Segment at segment %08Xh\n", kLoadAddress + kStringAt) +
      hexLine("String Reference at offset %08Xh\n", static_cast<uint32_t>(refStart + 4)) +
      hexLine("String Reference at address %08Xh\n",
              kLoadAddress + static_cast<uint32_t>(kPairAt + 4)) +
      "Q" + "Looking for fonts\n";
  EXPECT_EQ(run.output, expected);

  const std::vector<std::string> names{"bootseg.bin",  "extract.log",  "extract.record",
                                       "fw_all.bin",   "header.bin",   "image001.lbm",
                                       "image002.lbm", "image003.lbm", "image004.lbm",
                                       "image005.lbm", "loader.bin",   "package.bin"};
  EXPECT_EQ(dir.files(), names);

  const size_t loaderAt = build::kHeaderSize + build::kRecordSize;
  const size_t bootAt = loaderAt + p.recipe.loader.size();
  const auto at = [&](size_t from, size_t size) {
    return Bytes(package.begin() + static_cast<std::ptrdiff_t>(from),
                 package.begin() + static_cast<std::ptrdiff_t>(from + size));
  };
  EXPECT_EQ(dir.read("header.bin"), at(0, loaderAt));
  EXPECT_EQ(dir.read("loader.bin"), p.recipe.loader);
  EXPECT_EQ(dir.read("bootseg.bin"), p.recipe.bootSegment);
  EXPECT_EQ(dir.read("fw_all.bin"), p.firmware.bytes());

  std::string log = kLogHeader + logLine("header.bin", 0, static_cast<int32_t>(loaderAt)) +
                    logLine("loader.bin", static_cast<int32_t>(loaderAt),
                            static_cast<int32_t>(p.recipe.loader.size())) +
                    logLine("bootseg.bin", static_cast<int32_t>(bootAt),
                            static_cast<int32_t>(build::kBootSegmentSize)) +
                    logLine("fw_all.bin", fwStart, static_cast<int32_t>(p.firmware.size()));
  for (size_t i = 0; i < p.images.size(); ++i) {
    const std::string name = numberedName("image%03d.lbm", static_cast<int>(i) + 1);
    log += logLine(name, p.offset(p.layout.pixelOffsets[i]),
                   static_cast<int32_t>(p.images[i].pixels.size()) + 12);
    EXPECT_EQ(dir.read(name), convertedAlone(p.images[i])) << name;
  }
  EXPECT_EQ(dir.readText("extract.log"), log);
  EXPECT_TRUE(dir.read("image004.lbm").empty());  // 18,432 bytes of pixel data
}

}  // namespace
}  // namespace kelbo
