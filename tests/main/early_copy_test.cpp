// The early copy of a big piece: the worker and, at the writer's end, the writer take its parts
// of 4 MiB in turn. Whoever copies which part, the file must hold the package's bytes, FF where
// the package ends, and the last byte given at the piece's step.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "io/output_file.h"
#include "io/package_reader.h"
#include "main/early_copy.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::Bytes;

Bytes numbered(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 13 + i / 4099);
  }
  return bytes;
}

TEST(EarlyCopy, WritesTheBodyThenTheLastByte) {
  constexpr size_t kMiB = size_t{1} << 20;
  struct Case {
    const char* name;
    size_t packageSize;
    int32_t pos;
    int32_t count;
    bool ended;  // the piece's step came and gave its last byte
  };
  const Case cases[] = {
      // Within a page at another place than in the file: through memory.
      {"OffThePage", 10 * kMiB, 0x704B, static_cast<int32_t>(9 * kMiB + 5), true},
      // At the same place: by the kernel.
      {"OnThePage", 10 * kMiB, 0x3000, static_cast<int32_t>(9 * kMiB), true},
      // The package ends inside the second part: FF from there on.
      {"PastThePackage", 6 * kMiB, 0x104B, static_cast<int32_t>(11 * kMiB), true},
      {"SmallerThanAPart", kMiB, 3, 70000, true},
      {"NoStep", 10 * kMiB, 0x704B, static_cast<int32_t>(9 * kMiB), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const Bytes bytes = numbered(c.packageSize);
    dir.write("package.bin", bytes);
    std::optional<PackageReader> package = openPackage((dir / "package.bin").string());
    ASSERT_TRUE(package);
    std::optional<OutputFile> out =
        OutputFile::create((dir / "piece.bin").string(), package->identity());
    ASSERT_TRUE(out);
    {
      EarlyCopy copy(*package, Piece::at("piece.bin", ExtractKind::RAW, c.pos, c.count),
                     std::move(*out));
      if (c.ended) {
        copy.end(0x5A);
      }
      copy.finish();
    }
    Bytes expected(static_cast<size_t>(c.count) - 1, kPastEnd);
    const auto start = static_cast<size_t>(c.pos);
    for (size_t i = 0; i < expected.size() && start + i < bytes.size(); ++i) {
      expected[i] = bytes[start + i];
    }
    if (c.ended) {
      expected.push_back(0x5A);
    }
    const Bytes written = dir.read("piece.bin");
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
  }
}

}  // namespace
}  // namespace kelbo
