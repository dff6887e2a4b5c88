// Whole runs over packages whose regions are large and of odd lengths: the loader and boot
// segment reach their files through the kernel's file-to-file copy, and the firmware image is
// written and summed chunk by chunk by the pass over it. Each file must still be the package's
// bytes exactly, with the checksum byte corrected as a plain byte-by-byte sum says.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/log_header.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::Bytes;
using test::ScratchDir;

Bytes randomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (uint8_t& b : bytes) {
    // No zero bytes: the firmware then holds no font sign and no reference marker.
    b = static_cast<uint8_t>(1 + random() % 255);
  }
  return bytes;
}

// The firmware image as fw_all.bin must hold it: `count` bytes from the package (0xFF past its
// end), the last one replaced when the bytes do not add up to 0 modulo 256.
Bytes expectedImage(const Bytes& present, size_t count, std::string& message) {
  Bytes image(count, 0xFF);
  std::copy(present.begin(), present.begin() + std::min(present.size(), count), image.begin());
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    sum += image[i];
  }
  const auto expected = static_cast<uint8_t>(256 - sum % 256);
  message.clear();
  if (image.back() != expected) {
    char text[64];
    std::snprintf(text, sizeof text, "CRC corrected from %02X to %02X\n", image.back(), expected);
    message = text;
    image.back() = expected;
  }
  return image;
}

struct LargeCase {
  const char* name;
  size_t loaderBytes;
  size_t firmwareBytes;
  size_t firmwarePresent;  // bytes of the firmware image that the package holds
  bool staleFiles;         // output files of an earlier run, longer than the new ones, exist
};

void PrintTo(const LargeCase& c, std::ostream* out) {
  *out << c.name;
}

class LargePieces : public testing::TestWithParam<LargeCase> {};

TEST_P(LargePieces, FilesHoldThePackageBytes) {
  const LargeCase& c = GetParam();
  build::PackageRecipe recipe;
  recipe.loader = randomBytes(c.loaderBytes, 1);
  const Bytes firmware = randomBytes(c.firmwareBytes, 2);
  recipe.firmware.assign(firmware.begin(),
                         firmware.begin() + static_cast<ptrdiff_t>(c.firmwarePresent));
  recipe.secondPayloadSize = static_cast<int32_t>(c.firmwareBytes);
  const Bytes package = build::buildPackage(recipe);
  ScratchDir dir;
  dir.write("pkg.bin", package);
  if (c.staleFiles) {
    for (const char* name : {"header.bin", "loader.bin", "bootseg.bin", "fw_all.bin"}) {
      dir.write(name, Bytes(c.firmwareBytes + 4096, 0xA5));
    }
  }

  const test::ProcessResult result = test::runKelbo(dir.path(), {"pkg.bin"});

  std::string message;
  const Bytes image = expectedImage(recipe.firmware, c.firmwareBytes, message);
  char firmwareAt[64];
  std::snprintf(firmwareAt, sizeof firmwareAt, "Firmware image at %08Xh\n",
                static_cast<unsigned>(build::firmwareStart(recipe)));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output.substr(0, message.size() + std::string(firmwareAt).size()),
            message + firmwareAt);
  EXPECT_EQ(dir.read("header.bin"), Bytes(package.begin(), package.begin() + 60));
  EXPECT_EQ(dir.read("loader.bin"), recipe.loader);
  EXPECT_EQ(dir.read("bootseg.bin"), recipe.bootSegment);
  EXPECT_EQ(dir.read("fw_all.bin"), image);
  EXPECT_EQ(dir.read("pkg.bin"), package);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LargePieces,
    testing::Values(LargeCase{"OddSizes", 0x12345, 0x54321, 0x54321, false},
                    LargeCase{"OverLongerFilesOfAnEarlierRun", 0x2001, 0x30007, 0x30007, true},
                    LargeCase{"ImageRunsPastThePackageEnd", 0x101, 0x40000, 0x2F003, false},
                    LargeCase{"OneByteImage", 0x10, 1, 1, false},
                    LargeCase{"SevenByteImage", 0x10, 7, 7, false},
                    // Images of many chunks, written as the pass over them reads them.
                    LargeCase{"LargeImage", 0x101, 0x500003, 0x500003, false},
                    LargeCase{"LargeImagePastThePackageEnd", 0x101, 0x600000, 0x480001, true}),
    [](const testing::TestParamInfo<LargeCase>& info) { return info.param.name; });

TEST(EmptyPackage, IsRejectedByItsMagic) {
  ScratchDir dir;
  dir.write("pkg.bin", {});

  const test::ProcessResult result = test::runKelbo(dir.path(), {"pkg.bin"});

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Invalid magic\n");
  EXPECT_EQ(dir.readText("extract.log"), test::kLogHeader);
}

}  // namespace
}  // namespace kelbo
