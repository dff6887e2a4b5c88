#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "io/package_reader.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

// Another program shortens the package while it is mapped: the lost pages read as zeros, and
// the reader neither crashes nor changes its size.
TEST(PackageReaderMapping, PackageShortenedDuringTheRunReadsAsZeros) {
  test::ScratchDir dir;
  build::Bytes bytes(3 * 4096 + 100);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i % 251 + 1);
  }
  dir.write("package.bin", bytes);
  std::optional<PackageReader> package = openPackage((dir / "package.bin").string());
  ASSERT_TRUE(package);
  ASSERT_EQ(::truncate((dir / "package.bin").c_str(), 100), 0);

  ASSERT_EQ(package->size(), static_cast<int32_t>(bytes.size()));
  const std::span<const uint8_t> seen = package->bytes();
  size_t zeros = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_TRUE(seen[i] == bytes[i] || seen[i] == 0) << "at " << i;
    zeros += seen[i] == 0 ? 1 : 0;
  }
  EXPECT_GT(zeros, 0u);
}

}  // namespace
}  // namespace kelbo
