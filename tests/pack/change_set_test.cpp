// The change sets of kelbo-pack: the runs they keep, the bytes read back from them, and a file
// changed after it was compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pack/change_set.h"
#include "pack/piece_file.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes patterned(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  return bytes;
}

// The package as `set` makes it: every byte of its runs read back, where it differs.
Bytes applied(const ChangeSet& set, const Bytes& package) {
  Bytes out = package;
  for (const ChangeRun& run : set.runs()) {
    Bytes bytes(static_cast<size_t>(run.length));
    std::string error;
    EXPECT_TRUE(set.read(run.pos, bytes, package, error)) << error;
    for (size_t i = 0; i < bytes.size(); ++i) {
      out[static_cast<size_t>(run.pos) + i] = bytes[i];
    }
  }
  return out;
}

size_t differences(const Bytes& a, const Bytes& b) {
  size_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    count += a[i] != b[i] ? 1 : 0;
  }
  return count;
}

struct EditCase {
  const char* name;
  size_t size;
  std::function<void(Bytes&)> edit;
  size_t block;  // the edited bytes are compared this many at a time, as a file is read
};

class ChangeSets : public testing::TestWithParam<EditCase> {};

// Made in memory or from the file, a set gives back exactly the edited package, counts every
// changed byte, and a set from a file keeps a bounded number of runs.
TEST_P(ChangeSets, GiveBackTheEditedBytes) {
  const EditCase& c = GetParam();
  const Bytes package = patterned(c.size);
  Bytes edited = package;
  c.edit(edited);
  test::ScratchDir dir;
  dir.write("piece.bin", edited);
  std::string error;
  std::optional<PieceFile> file = openPieceFile((dir / "piece.bin").string(), error);
  ASSERT_TRUE(file) << error;
  ChangeSet inMemory;
  ChangeSet fromFile = ChangeSet::fromFile((dir / "piece.bin").string(), *file, 0);
  for (size_t at = 0; at < c.size; at += c.block) {
    const size_t count = std::min(c.block, c.size - at);
    const std::span<const uint8_t> original(package.data() + at, count);
    const std::span<const uint8_t> now(edited.data() + at, count);
    inMemory.addDifferences(static_cast<int64_t>(at), original, now);
    fromFile.addDifferences(static_cast<int64_t>(at), original, now);
  }
  const size_t changed = differences(package, edited);
  EXPECT_EQ(inMemory.changedBytes(), changed);
  EXPECT_EQ(fromFile.changedBytes(), changed);
  EXPECT_EQ(applied(inMemory, package), edited);
  EXPECT_EQ(applied(fromFile, package), edited);
  EXPECT_LE(fromFile.runs().size(), size_t{1} << 15);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeSets,
    testing::Values(
        // Two differences a few bytes apart on either side of a block's end: joined into one
        // run across two calls, with the package's bytes between them.
        EditCase{"JoinedAcrossBlocks", 4096,
                 [](Bytes& b) {
                   b[1021] ^= 1;
                   b[1026] ^= 1;
                 },
                 1024},
        EditCase{"FarApartAcrossBlocks", 4096,
                 [](Bytes& b) {
                   b[1000] ^= 1;
                   b[1030] ^= 1;
                   b[1100] ^= 1;
                 },
                 1024},
        EditCase{"EveryByte", 65536,
                 [](Bytes& b) {
                   for (uint8_t& x : b)
                     x ^= 0xFF;
                 },
                 4096},
        // Far more runs than a set from a file keeps: they are joined over equal stretches.
        EditCase{"EveryThirtyFourthByte", size_t{4} << 20,
                 [](Bytes& b) {
                   for (size_t i = 0; i < b.size(); i += 34) {
                     b[i] ^= 0x5A;
                   }
                 },
                 size_t{1} << 20}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// A file edited again after it was compared is not read as if it were the same.
TEST(ChangeSetFromFile, RefusesAFileChangedAfterTheCompare) {
  const Bytes package = patterned(256);
  Bytes edited = package;
  edited[100] ^= 1;
  test::ScratchDir dir;
  dir.write("piece.bin", edited);
  std::string error;
  std::optional<PieceFile> file = openPieceFile((dir / "piece.bin").string(), error);
  ASSERT_TRUE(file);
  ChangeSet set = ChangeSet::fromFile((dir / "piece.bin").string(), *file, 0);
  set.addDifferences(0, package, edited);
  file.reset();
  edited.pop_back();
  dir.write("piece.bin", edited);
  Bytes byte(1);
  EXPECT_FALSE(set.read(100, byte, package, error));
  EXPECT_EQ(error, "changed while it was read");
}

// A change taken back reads as the package's byte and is no longer counted.
TEST(ChangeSetFromFile, DropTakesAChangeBack) {
  const Bytes package = patterned(256);
  Bytes edited = package;
  edited[100] ^= 1;
  edited[101] ^= 1;
  test::ScratchDir dir;
  dir.write("piece.bin", edited);
  std::string error;
  std::optional<PieceFile> file = openPieceFile((dir / "piece.bin").string(), error);
  ASSERT_TRUE(file);
  ChangeSet set = ChangeSet::fromFile((dir / "piece.bin").string(), *file, 0);
  set.addDifferences(0, package, edited);
  set.drop(101, 102, package);
  EXPECT_EQ(set.changedBytes(), 1u);
  Bytes expected = package;
  expected[100] = edited[100];
  EXPECT_EQ(applied(set, package), expected);
}

}  // namespace
}  // namespace kelbo
