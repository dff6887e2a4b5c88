#include "resources/languages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/extraction_log.h"
#include "package/address_map.h"
#include "package_builder/package_builder.h"
#include "package_builder/string_table.h"
#include "support/expected_run.h"
#include "support/log_header.h"
#include "support/phase_io.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::ByteImage;
using build::Bytes;

// The escaped text form of a string segment: each NUL ends a line.
std::string textForm(const Bytes& bytes) {
  std::string out;
  for (uint8_t byte : bytes) {
    char escaped[8];
    switch (byte) {
      case 0x00:
        out += "\\0\r\n";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
          out += escaped;
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  return out;
}

Bytes slice(const Bytes& bytes, int32_t pos, int32_t count) {
  if (count <= 0) {
    return {};
  }
  return test::ExpectedRun::slice(bytes, static_cast<size_t>(pos), static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------------------------
// The walk, in process, over a package laid out by hand: firmware addresses are package offsets
// plus kLoad, the firmware image begins at kFwStart, the first segment at kSeg.

constexpr uint32_t kLoad = 0x10000000;
constexpr int32_t kAddrDelta = -static_cast<int32_t>(kLoad);
constexpr int32_t kFwStart = 0x40;
constexpr int32_t kSeg = 0x100;

struct Piece {
  int32_t pos;
  int32_t count;
};

struct WalkCase {
  std::string name;
  int32_t size = 0x400;
  int32_t tableAt = 0x48;         // strRefOffset
  std::vector<int64_t> targets;   // package offsets that the words from tableAt + 8 lead to
  std::vector<Piece> files;       // lang_001.txt on
  bool wordsAsRawValues = false;  // targets are the words themselves
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.name;
}

// Background bytes: short strings of letters, each ended by a NUL, with a tab and a CR LF now
// and then, so that a file cut from the wrong place shows.
Bytes background(int32_t size) {
  Bytes bytes(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) {
    const int32_t k = i % 11;
    bytes[static_cast<size_t>(i)] = k == 10  ? 0
                                    : k == 4 ? (i % 3 == 0 ? 0x09 : 0x0D)
                                             : static_cast<uint8_t>('a' + i % 26);
  }
  return bytes;
}

WalkCase ascending(std::string name, int words) {
  WalkCase c;
  c.name = std::move(name);
  c.size = 0x1000;
  int32_t from = kSeg;
  for (int k = 1; k <= words; ++k) {
    const int32_t to = kSeg + 0x40 * k + k;  // lengths 0x41, 0x41, ...
    c.targets.push_back(to);
    if (k <= kMaxLanguages) {
      c.files.push_back({from, to - from});
    }
    from = to;
  }
  c.targets.push_back(0x30);  // below the image: the end
  return c;
}

std::vector<WalkCase> walkCases() {
  std::vector<WalkCase> cases = {
      {"FirstWordBelowImage", 0x400, 0x48, {0x3F}, {}},
      {"FirstWordBeyondPackage", 0x400, 0x48, {0x401}, {}},
      {"FirstWordWrapsNegative", 0x400, 0x48, {0x80000000LL + 0x100}, {}},
      {"FirstWordZero", 0x400, 0x48, {0}, {}, true},
      {"ThreeThenBelow",
       0x400,
       0x48,
       {0x180, 0x1C3, 0x200, 0x20},
       {{kSeg, 0x80}, {0x180, 0x43}, {0x1C3, 0x3D}}},
      {"ThreeThenBeyond",
       0x400,
       0x48,
       {0x180, 0x1C3, 0x200, 0x401},
       {{kSeg, 0x80}, {0x180, 0x43}, {0x1C3, 0x3D}}},
      {"WordAtPackageEnd", 0x400, 0x48, {0x200, 0x400, 0x20}, {{kSeg, 0x100}, {0x200, 0x200}}},
      {"WordAtImageStart", 0x400, 0x48, {0x200, kFwStart, 0x20}, {{kSeg, 0x100}, {0x200, -0x1C0}}},
      {"EqualWords",
       0x400,
       0x48,
       {0x180, 0x180, 0x1A0, 0x20},
       {{kSeg, 0x80}, {0x180, 0}, {0x180, 0x20}}},
      {"DescendingWord",
       0x400,
       0x48,
       {0x200, 0x180, 0x1A0, 0x20},
       {{kSeg, 0x100}, {0x200, -0x80}, {0x180, 0x20}}},
      // A word not wholly inside the package ends the walk silently.
      {"WordCutByPackageEnd", 0x3A, 0x20, {0x28, 0x30, 0x38}, {{0x24, 0x4}, {0x28, 0x8}}, false},
      {"WordEndingOnLastByte",
       0x3C,
       0x20,
       {0x28, 0x30, 0x38},
       {{0x24, 0x4}, {0x28, 0x8}, {0x30, 0x8}},
       false},
  };
  cases.push_back(ascending("TwentyFiveWords", 25));
  cases.push_back(ascending("TwentyWords", 20));
  cases.push_back(ascending("NineteenWords", 19));
  return cases;
}

class LanguagesWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(LanguagesWalk, WritesOneFilePerAcceptedWord) {
  const WalkCase& c = GetParam();
  // The two packages that end inside their table are too small for kFwStart and kSeg: they
  // begin their image at 0x10 and their first segment at 0x24.
  const bool small = c.size < 0x100;
  const int32_t fwStart = small ? 0x10 : kFwStart;
  const int32_t segStart = small ? 0x24 : kSeg;

  Bytes bytes = background(c.size);
  ByteImage image;
  image.put(0, bytes);
  for (size_t k = 0; k < c.targets.size(); ++k) {
    const auto word = c.wordsAsRawValues ? static_cast<uint32_t>(c.targets[k])
                                         : static_cast<uint32_t>(c.targets[k]) + kLoad;
    const size_t at = static_cast<size_t>(c.tableAt) + 8 * (k + 1);
    if (at + 4 <= static_cast<size_t>(c.size)) {
      image.putLe32(at, word);
    } else {
      // Only the bytes of the word that the package holds.
      const Bytes full = build::le32(word);
      for (size_t i = 0; at + i < static_cast<size_t>(c.size); ++i) {
        image.put(at + i, {full[i]});
      }
    }
  }
  ASSERT_EQ(static_cast<int32_t>(image.size()), c.size);
  bytes = image.bytes();

  test::ScratchDir dir;
  std::string log;
  AddressMap map;
  map.strSegOffset = segStart;
  map.strRefOffset = c.tableAt;
  map.addrDelta = kAddrDelta;
  EXPECT_EQ(test::writePhase(dir, bytes,
                             [&](const PackageReader& package, LayoutSink& sink) {
                               extractLanguages(package, map, fwStart, c.size, sink);
                             }),
            "");
  std::vector<std::string> names = {"extract.log"};
  std::string expectedLog = test::kLogHeader;
  for (size_t i = 0; i < c.files.size(); ++i) {
    const std::string name = numberedName("lang_%03d.txt", static_cast<int>(i + 1));
    names.push_back(name);
    expectedLog += test::expectedLogLine(name, c.files[i].pos, c.files[i].count);
    if (dir.exists(name)) {
      EXPECT_EQ(dir.readText(name), textForm(slice(bytes, c.files[i].pos, c.files[i].count)))
          << name;
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.files(), names);
  EXPECT_EQ(dir.readText("extract.log"), expectedLog);
}

INSTANTIATE_TEST_SUITE_P(Table, LanguagesWalk, ::testing::ValuesIn(walkCases()),
                         [](const auto& info) { return info.param.name; });

// A file that cannot be created uses up its number; the walk goes on.
TEST(LanguagesWalkOpenError, GoesOnWithTheNextWord) {
  ByteImage image(0x400, 'x');
  const uint32_t words[] = {kLoad + 0x180, kLoad + 0x1C0, kLoad + 0x200, 0};
  build::putStringReferences(image, 0x48 + 8, words);
  test::ScratchDir dir;
  std::filesystem::create_directory(dir / "lang_002.txt");
  AddressMap map;
  map.strSegOffset = kSeg;
  map.strRefOffset = 0x48;
  map.addrDelta = kAddrDelta;
  EXPECT_EQ(test::writePhase(dir, image.bytes(),
                             [&](const PackageReader& package, LayoutSink& sink) {
                               extractLanguages(package, map, kFwStart, 0x400, sink);
                             }),
            "File [lang_002.txt] open error\n");
  std::vector<std::string> regular;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      regular.push_back(entry.path().filename().string());
    }
  }
  std::sort(regular.begin(), regular.end());
  EXPECT_EQ(regular, (std::vector<std::string>{"extract.log", "lang_001.txt", "lang_003.txt"}));
  EXPECT_EQ(dir.readText("lang_003.txt"), std::string(0x40, 'x'));
  EXPECT_EQ(dir.readText("extract.log"), test::kLogHeader +
                                             test::expectedLogLine("lang_001.txt", 0x100, 0x80) +
                                             test::expectedLogLine("lang_002.txt", 0x180, 0x40) +
                                             test::expectedLogLine("lang_003.txt", 0x1C0, 0x40));
}

// ---------------------------------------------------------------------------------------------
// Whole runs of the binary: the address map finds the pair and the sign, and the language files
// follow the split's files in the log.

struct LanguageRunCase {
  std::string name;
  std::vector<Bytes> segments;
  std::vector<std::string> texts;  // the language files, written out by hand
};

void PrintTo(const LanguageRunCase& c, std::ostream* os) {
  *os << c.name;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class LanguagesRun : public ::testing::TestWithParam<LanguageRunCase> {};

TEST_P(LanguagesRun, WritesTheLanguageFilesAfterTheAddressMap) {
  const LanguageRunCase& c = GetParam();
  build::PackageRecipe recipe;
  ByteImage firmware(0x600, 0xEE);
  build::LanguageLayout layout;
  layout.segments = c.segments;
  const build::LanguagePlacement placed = build::putLanguages(firmware, layout);
  firmware.resize(0x600);
  recipe.firmware = firmware.bytes();
  build::fixChecksum(recipe.firmware);
  const Bytes bytes = build::buildPackage(recipe);
  test::ScratchDir dir;
  dir.write("package.bin", bytes);

  const auto fwStart = static_cast<int32_t>(build::firmwareStart(recipe));
  const int32_t refStart = fwStart + static_cast<int32_t>(layout.pairOffset);
  const int32_t segOffset = fwStart + static_cast<int32_t>(layout.segmentsOffset);
  char lines[512];
  std::snprintf(lines, sizeof lines,
                "refStart = %08Xh\nfwOffset = %08Xh\nString Segment at offset %08Xh\n"
                "String Segment at segment %08Xh\nString Reference at offset %08Xh\n"
                "String Reference at address %08Xh\n",
                static_cast<uint32_t>(refStart), layout.loadAddress,
                static_cast<uint32_t>(segOffset), placed.strSegAddr,
                static_cast<uint32_t>(refStart + 4),
                layout.loadAddress + static_cast<uint32_t>(layout.pairOffset + 4));
  test::ExpectedRun expected = test::ExpectedRun::afterSplit(recipe, bytes);
  expected.print(lines);
  ASSERT_EQ(c.texts.size(), c.segments.size());
  for (size_t i = 0; i < c.segments.size(); ++i) {
    const int32_t pos = fwStart + static_cast<int32_t>(placed.boundaries[i]);
    expected.file(numberedName("lang_%03d.txt", static_cast<int>(i + 1)), pos,
                  static_cast<int32_t>(c.segments[i].size()), test::asBytes(c.texts[i]));
  }
  expected.print("No IMG Sign\nLooking for fonts\n");
  expected.check(dir, test::runKelbo(dir.path(), {"package.bin"}), "package.bin");
}

const std::string kSignText = "English\\0\r\nJAN\\0\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, LanguagesRun,
    ::testing::Values(
        LanguageRunCase{"OneLanguage",
                        {concat(build::stringSign(), build::stringSegment({"Yes", "No"}))},
                        {kSignText + "Yes\\0\r\nNo\\0\r\n"}},
        LanguageRunCase{
            "ThreeLanguages",
            {concat(build::stringSign(), build::stringSegment({"Tab\there"})),
             build::stringSegment({"Deutsch", "JAN", "\x1B\x7F\xE9"}),
             build::stringSegment({"Fran\xE7"
                                   "ais",
                                   "a\r\nb"})},
            {kSignText + "Tab\\there\\0\r\n", "Deutsch\\0\r\nJAN\\0\r\n\\x1B\x7F\xE9\\0\r\n",
             "Fran\xE7"
             "ais\\0\r\na\\r\\nb\\0\r\n"}},
        LanguageRunCase{"SignOnly", {build::stringSign()}, {kSignText}}),
    [](const auto& info) { return info.param.name; });

// A segment split into its strings: each string as [offset, size) in the segment, without its
// zero byte, and the bytes the strings take with their zero bytes.
struct SplitCase {
  const char* label;
  std::string segment;
  std::vector<std::pair<size_t, size_t>> strings;
  size_t used;
};

TEST(LanguageSegmentSplit, StringsUpToTheLastNonEmptyOne) {
  using namespace std::string_literals;
  const SplitCase cases[] = {
      {"no bytes", ""s, {}, 0},
      {"zero bytes only: all room", "\0\0\0\0"s, {}, 0},
      {"empty strings inside stay strings", "a\0\0b\0\0\0"s, {{0, 1}, {2, 0}, {3, 1}}, 5},
      {"an empty first string", "\0a\0"s, {{0, 0}, {1, 1}}, 3},
      {"the segment ends inside its last string", "a\0bc"s, {{0, 1}, {2, 2}}, 4},
      {"one string without a zero byte", "abc"s, {{0, 3}}, 3},
      {"empty strings before the last", "\0\0a"s, {{0, 0}, {1, 0}, {2, 1}}, 3},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> segment(c.segment.begin(), c.segment.end());
    const LanguageStrings split = splitLanguageSegment(segment);
    EXPECT_EQ(split.used, c.used);
    std::vector<std::pair<size_t, size_t>> places;
    for (const std::span<const uint8_t> string : split.strings) {
      places.emplace_back(static_cast<size_t>(string.data() - segment.data()), string.size());
    }
    EXPECT_EQ(places, c.strings);
  }
}

}  // namespace
}  // namespace kelbo

namespace kelbo {
namespace {

// The count of a language's strings, written plainly: the strings up to the last non-zero byte,
// the one after it taking its zero byte where there is one.
LanguageCount plainCount(const std::vector<uint8_t>& segment) {
  LanguageCount count;
  count.bytes = static_cast<int64_t>(segment.size());
  count.zeroBytes = std::count(segment.begin(), segment.end(), uint8_t{0});
  size_t end = segment.size();
  while (end > 0 && segment[end - 1] == 0) {
    --end;
  }
  if (end > 0) {
    count.strings = std::count(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(end),
                               uint8_t{0}) +
                    1;
    count.used = static_cast<int64_t>(end < segment.size() ? end + 1 : end);
  }
  return count;
}

// The counter, fed in blocks of every size, and the split agree with the plain count on
// thousands of generated segments: zeros in runs, at the ends, and none.
TEST(LanguageCounter, AgreesWithThePlainCountInAnyBlocks) {
  uint32_t state = 0x2545F491;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> segment(next() % 64);
    const uint32_t zeros = next() % 4;  // from none to mostly zeros
    for (uint8_t& byte : segment) {
      byte = next() % 4 < zeros ? 0 : static_cast<uint8_t>('a' + next() % 3);
    }
    const LanguageCount want = plainCount(segment);
    LanguageCounter counter;
    const size_t block = 1 + next() % 8;
    for (size_t at = 0; at < segment.size(); at += block) {
      counter.add(std::span(segment).subspan(at, std::min(block, segment.size() - at)));
    }
    const LanguageCount got = counter.count();
    ASSERT_EQ(std::vector<int64_t>({got.bytes, got.zeroBytes, got.strings, got.used}),
              std::vector<int64_t>({want.bytes, want.zeroBytes, want.strings, want.used}))
        << testing::PrintToString(segment);
    const LanguageStrings split = splitLanguageSegment(segment);
    ASSERT_EQ(static_cast<int64_t>(split.strings.size()), want.strings);
    ASSERT_EQ(static_cast<int64_t>(split.used), want.used);
  }
}

}  // namespace
}  // namespace kelbo
