#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "io/extraction_log.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "main/layout_writer.h"
#include "package/discover_layout.h"
#include "package_builder/demo_package.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

build::Bytes numbered(size_t size) {
  build::Bytes bytes(size);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i % 251 + 1);
  }
  return bytes;
}

// Another program shortens the package while it is read: reads past the new end come up
// short, as past the end of the package, and the reader tells that the file changed.
TEST(PackageReaderChange, ShortenedFileReadsAsPastTheEnd) {
  test::ScratchDir dir;
  const build::Bytes bytes = numbered(3 * 4096 + 100);
  dir.write("package.bin", bytes);
  std::optional<PackageReader> package = openPackage((dir / "package.bin").string());
  ASSERT_TRUE(package);
  EXPECT_FALSE(package->changedSinceOpened());
  ASSERT_EQ(::truncate((dir / "package.bin").c_str(), 100), 0);

  EXPECT_EQ(package->size(), static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(package->changedSinceOpened());
  EXPECT_EQ(package->bytesAt(90, 20), build::Bytes(bytes.begin() + 90, bytes.begin() + 100));
  EXPECT_EQ(package->byteAt(5000, 0xFF), 0xFF);
  EXPECT_FALSE(package->le32At(98).has_value());
  size_t chunks = 0;
  int64_t seen = 0;
  package->readChunks(0, package->size(), 16,
                      [&](int64_t at, std::span<const uint8_t> chunk, size_t body) {
                        EXPECT_EQ(at, 0);
                        EXPECT_EQ(chunk.size(), 100u);
                        seen += static_cast<int64_t>(body);
                        ++chunks;
                        return true;
                      });
  EXPECT_EQ(chunks, 1u);
  EXPECT_EQ(seen, 100);
}

TEST(PackageReaderOpen, SaysWhyAPackageCannotBeOpened) {
  test::ScratchDir dir;
  dir.write("small.bin", numbered(10));
  int error = 0;
  EXPECT_FALSE(openPackage((dir / "missing.bin").string(), &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(openPackage(dir.path().string(), &error));
  EXPECT_EQ(error, EISDIR);
  EXPECT_FALSE(openPackage("/dev/null", &error));
  EXPECT_EQ(error, EINVAL);
  std::optional<PackageReader> loaded = loadPackage((dir / "small.bin").string(), &error);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->bytes().size(), 10u);
}

// Passes every step on to the writer, and shortens the package file once fw_all.bin has been
// reported: what the writer reads from then on is what the file still holds.
class ShrinkingSink : public LayoutSink {
 public:
  ShrinkingSink(LayoutWriter& writer, std::string path, off_t size)
      : writer_(writer), path_(std::move(path)), size_(size) {}
  bool step(const LayoutStep& step) override {
    const auto* piece = std::get_if<Piece>(&step);
    if (piece != nullptr && piece->name == kFirmwareImageName) {
      EXPECT_EQ(::truncate(path_.c_str(), size_), 0);
    }
    return writer_.step(step);
  }

 private:
  LayoutWriter& writer_;
  std::string path_;
  off_t size_;
};

TEST(PackageReaderChange, PackageShortenedBetweenDiscoveryAndWritingIsNoticed) {
  test::ScratchDir dir;
  const build::Bytes bytes = build::buildDemoPackage();
  dir.write("package.bin", bytes);
  std::optional<PackageReader> package = openPackage((dir / "package.bin").string());
  ASSERT_TRUE(package);
  std::optional<OutputFolder> folder = OutputFolder::open((dir / "out").string());
  ASSERT_TRUE(folder);
  std::optional<ExtractionLog> log = ExtractionLog::create(*folder, kLogName, package->identity());
  ASSERT_TRUE(log);
  Console console;
  LayoutWriter writer(*package, *folder, *log, console);
  const off_t kept = 0x8000;  // the header, the loader and a little of the boot segment
  ShrinkingSink sink(writer, (dir / "package.bin").string(), kept);
  discoverLayout(*package, false, sink);
  EXPECT_TRUE(log->close());
  EXPECT_TRUE(package->changedSinceOpened());
  // fw_all.bin keeps its size: the bytes that are gone are written as FF.
  const build::Bytes image = dir.read("out/fw_all.bin");
  ASSERT_EQ(image.size(), 0x38FB5u);
  EXPECT_EQ(image[image.size() - 2], 0xFF);
  EXPECT_EQ(dir.read("out/header.bin"), build::Bytes(bytes.begin(), bytes.begin() + 60));
}

}  // namespace
}  // namespace kelbo
