#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "io/extraction_log.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "io/read_window.h"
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

// A window gives what the reader gives for the same bytes, however the reads move: forward in
// small steps, back, across its block's end, at and past the package's end, before its start.
TEST(ReadWindow, GivesWhatTheReaderGives) {
  test::ScratchDir dir;
  const build::Bytes bytes = numbered(3 * 4096 + 100);
  dir.write("package.bin", bytes);
  std::optional<PackageReader> package = openPackage((dir / "package.bin").string());
  ASSERT_TRUE(package);
  ReadWindow window(*package);
  std::mt19937 random(7);
  const auto size = static_cast<int64_t>(bytes.size());
  for (int i = 0; i < 5000; ++i) {
    int64_t pos = 0;
    switch (random() % 4) {
      case 0:  // anywhere, also before the start and past the end
        pos = static_cast<int64_t>(random() % (bytes.size() + 40)) - 20;
        break;
      case 1:  // near a block's end
        pos = static_cast<int64_t>(random() % 3 + 1) * 4096 - static_cast<int64_t>(random() % 12);
        break;
      case 2:  // near the package's end
        pos = size - static_cast<int64_t>(random() % 16);
        break;
      default:  // a little after the previous read
        pos = std::min<int64_t>(size, i) * 4 % size;
        break;
    }
    const size_t count = random() % 3 == 0 ? random() % 5000 : random() % 13;
    const std::span<const uint8_t> got = window.bytesAt(pos, count);
    ASSERT_EQ(build::Bytes(got.begin(), got.end()), package->bytesAt(pos, count))
        << count << " bytes at " << pos;
  }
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

// Passes everything on to the writer, and shortens the package file once fw_all.bin has been
// reported (placed, or its step): what the writer reads from then on is what the file still
// holds.
class ShrinkingSink : public LayoutSink {
 public:
  ShrinkingSink(LayoutWriter& writer, std::string path, off_t size, bool whenPlaced)
      : writer_(writer), path_(std::move(path)), size_(size), whenPlaced_(whenPlaced) {}
  void placed(const Piece& piece) override {
    if (whenPlaced_ && piece.name == kFirmwareImageName) {
      EXPECT_EQ(::truncate(path_.c_str(), size_), 0);
    }
    writer_.placed(piece);
  }
  bool step(const LayoutStep& step) override {
    const auto* piece = std::get_if<Piece>(&step);
    if (!whenPlaced_ && piece != nullptr && piece->name == kFirmwareImageName) {
      EXPECT_EQ(::truncate(path_.c_str(), size_), 0);
    }
    return writer_.step(step);
  }

 private:
  LayoutWriter& writer_;
  std::string path_;
  off_t size_;
  bool whenPlaced_;
};

class PackageShortened : public testing::TestWithParam<bool> {};

// Shortened before the firmware image's body is copied (when it is placed), or at its step,
// when the copy may be done or still going on.
TEST_P(PackageShortened, BetweenDiscoveryAndWritingIsNoticed) {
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
  const off_t kept = 0x8000;  // up to the first 4021 bytes of the firmware image
  ShrinkingSink sink(writer, (dir / "package.bin").string(), kept, GetParam());
  discoverLayout(*package, false, sink);
  writer.finish();
  EXPECT_TRUE(log->close());
  EXPECT_TRUE(folder->placeNewFiles(package->identity()));
  EXPECT_TRUE(package->changedSinceOpened());
  // fw_all.bin keeps its size, and the bytes the package still holds are its own. Shortened
  // before the copy began, every byte that is gone is written as FF. Shortened while the copy
  // may be running, a byte past the new end is what a read racing the shortening gives: the
  // package's own, FF once the read sees the new end, or 0 where the system cleared a page
  // that the read had already found.
  const build::Bytes image = dir.read("out/fw_all.bin");
  ASSERT_EQ(image.size(), 0x38FB5u);
  const size_t fwStart = bytes.size() - image.size();
  const size_t stillThere = static_cast<size_t>(kept) - fwStart;
  for (size_t i = 0; i < stillThere; ++i) {
    ASSERT_EQ(image[i], bytes[fwStart + i]) << "at " << i;
  }
  for (size_t i = stillThere; i + 1 < image.size(); ++i) {
    if (GetParam()) {
      ASSERT_EQ(image[i], 0xFF) << "at " << i;
    } else {
      ASSERT_TRUE(image[i] == 0xFF || image[i] == 0 || image[i] == bytes[fwStart + i])
          << "at " << i;
    }
  }
  EXPECT_EQ(dir.read("out/header.bin"), build::Bytes(bytes.begin(), bytes.begin() + 60));
}

INSTANTIATE_TEST_SUITE_P(PackageReaderChange, PackageShortened, testing::Values(true, false));

}  // namespace
}  // namespace kelbo
