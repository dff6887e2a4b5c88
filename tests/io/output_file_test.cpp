// The output file gathers writes in a 64 KiB buffer and hands large ones and package pieces to
// the system directly. Whatever the mix of calls, the file must hold exactly the bytes written,
// in order; a failed write must make close() report failure.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "io/package_reader.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::Bytes;
using test::ScratchDir;

constexpr size_t kBuffer = 1 << 16;

Bytes pattern(size_t count, uint8_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  }
  return bytes;
}

// One call on the file, and the bytes it must add.
struct Step {
  enum Kind { kWrite, kPut, kFill, kCopy } kind;
  size_t size;  // bytes written, filled or copied; for kCopy the piece's length
  size_t from;  // kCopy: the piece's offset in the package
};

struct WriteCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
  *out << c.name;
}

class OutputFileWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(OutputFileWrites, FileHoldsEveryByteInOrder) {
  ScratchDir dir;
  const Bytes packageBytes = pattern(9 * kBuffer + 123, 11);
  dir.write("pkg.bin", packageBytes);
  std::optional<PackageReader> fromFile = openPackage((dir / "pkg.bin").string());
  ASSERT_TRUE(fromFile);
  const PackageReader fromMemory(packageBytes);

  for (const PackageReader* package : std::vector<const PackageReader*>{&*fromFile, &fromMemory}) {
    Bytes expected;
    {
      std::optional<OutputFile> out =
          OutputFile::create((dir / "out.bin").string(), package->identity());
      ASSERT_TRUE(out);
      uint8_t seed = 1;
      for (const Step& step : GetParam().steps) {
        switch (step.kind) {
          case Step::kWrite: {
            const Bytes bytes = pattern(step.size, seed++);
            out->write(bytes);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
            break;
          }
          case Step::kPut:
            for (size_t i = 0; i < step.size; ++i) {
              out->put(static_cast<uint8_t>(seed + i));
              expected.push_back(static_cast<uint8_t>(seed + i));
            }
            ++seed;
            break;
          case Step::kFill:
            out->fill(0xC3, step.size);
            expected.insert(expected.end(), step.size, 0xC3);
            break;
          case Step::kCopy: {
            const Bytes piece = package->bytesAt(static_cast<int64_t>(step.from), step.size);
            EXPECT_EQ(out->copyRange(*package, static_cast<int64_t>(step.from), step.size),
                      piece.size());
            expected.insert(expected.end(), piece.begin(), piece.end());
            break;
          }
        }
      }
      EXPECT_TRUE(out->close());
    }
    EXPECT_EQ(dir.read("out.bin"), expected) << (package == &fromMemory ? "memory" : "file");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buffering, OutputFileWrites,
    testing::Values(
        WriteCase{"Nothing", {}},
        WriteCase{"SmallWrites", {{Step::kWrite, 5, 0}, {Step::kPut, 3, 0}, {Step::kWrite, 1, 0}}},
        WriteCase{"ExactlyOneBuffer", {{Step::kWrite, kBuffer, 0}, {Step::kPut, 1, 0}}},
        WriteCase{"PutsAcrossBufferBorders", {{Step::kWrite, kBuffer - 2, 0}, {Step::kPut, 5, 0}}},
        WriteCase{"WriteThatOverflowsTheBuffer",
                  {{Step::kWrite, 100, 0}, {Step::kWrite, kBuffer - 50, 0}, {Step::kPut, 2, 0}}},
        WriteCase{"WriteLargerThanTheBufferAfterBufferedBytes",
                  {{Step::kPut, 7, 0}, {Step::kWrite, 2 * kBuffer + 9, 0}, {Step::kWrite, 3, 0}}},
        WriteCase{"FillOfSeveralBlocks", {{Step::kPut, 1, 0}, {Step::kFill, 3 * kBuffer + 5, 0}}},
        WriteCase{"CopyAfterBufferedBytes",
                  {{Step::kWrite, 10, 0},
                   {Step::kCopy, 2 * kBuffer + 77, 5},
                   {Step::kPut, 4, 0},
                   {Step::kCopy, 1, 3 * kBuffer + 122}}},
        // Copies of several buffers, with the package's bytes and the file's at different
        // places within a page and at the same place.
        WriteCase{"BigCopyOffThePage",
                  {{Step::kWrite, 10, 0}, {Step::kCopy, 4 * kBuffer + 5, 5}, {Step::kPut, 1, 0}}},
        WriteCase{
            "BigCopyOnThePage",
            {{Step::kWrite, 10, 0}, {Step::kCopy, 4 * kBuffer + 5, 4106}, {Step::kPut, 1, 0}}},
        WriteCase{"BigCopyThatEndsWithThePackage",
                  {{Step::kPut, 3, 0}, {Step::kCopy, 8 * kBuffer, kBuffer + 200}}},
        WriteCase{"EmptyCopyBetweenWrites",
                  {{Step::kWrite, 3, 0}, {Step::kCopy, 0, 9}, {Step::kWrite, 3, 0}}}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(OutputFile, ReplacesALongerFileAndRefusesThePackage) {
  ScratchDir dir;
  dir.write("pkg.bin", pattern(1000, 3));
  dir.write("old.bin", pattern(5000, 4));
  std::optional<PackageReader> package = openPackage((dir / "pkg.bin").string());
  ASSERT_TRUE(package);

  std::optional<OutputFile> out =
      OutputFile::create((dir / "old.bin").string(), package->identity());
  ASSERT_TRUE(out);
  out->write(pattern(10, 5));
  EXPECT_TRUE(out->close());
  EXPECT_EQ(dir.read("old.bin"), pattern(10, 5));

  EXPECT_FALSE(OutputFile::create((dir / "pkg.bin").string(), package->identity()));
  std::filesystem::create_hard_link(dir / "pkg.bin", dir / "alias.bin");
  EXPECT_FALSE(OutputFile::create((dir / "alias.bin").string(), package->identity()));
  EXPECT_EQ(dir.read("pkg.bin"), pattern(1000, 3));
}

TEST(OutputFile, FailedWriteIsReportedByClose) {
  const PackageReader package(pattern(10, 1));
  // Small writes fail only when the buffer goes to the device, at close or in a copy.
  for (const size_t size : {size_t{1}, kBuffer + 1}) {
    // Opened as it is: create() would replace a device of the name by a file.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::optional<OutputFile> out = OutputFile::adopt(fd);
    out->write(pattern(size, 2));
    out->copyFrom(package, package.bytes());
    EXPECT_FALSE(out->close()) << size;
  }
}

}  // namespace
}  // namespace kelbo
