#include "io/find_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "package_builder/package_builder.h"

namespace kelbo {
namespace {

using build::Bytes;

constexpr int64_t kWindow = 0x8000;
constexpr int64_t kAdvance = 0x7E00;
constexpr int64_t kCarry = 0x200;

// The search as the firmware tools have always done it: a 32 KiB window read from the package,
// searched, slid forward by 0x7E00 with its last 512 bytes carried over, and refilled.
// findPattern must give exactly its results.
int32_t windowedSearch(const Bytes& package, const Bytes& pattern, int64_t start) {
  const auto size = static_cast<int64_t>(package.size());
  const auto length = static_cast<int64_t>(pattern.size());
  int64_t position = start;
  auto readInto = [&](uint8_t* into, int64_t want) -> int64_t {
    if (position >= size) {
      return 0;
    }
    const int64_t got = std::min(want, size - position);
    std::memcpy(into, package.data() + position, static_cast<size_t>(got));
    position += got;
    return got;
  };
  std::vector<uint8_t> window(kWindow);
  int64_t base = position;
  int64_t fill = readInto(window.data(), kWindow);
  if (fill == 0) {
    return -1;
  }
  for (;;) {
    for (int64_t i = 0; i < fill - length; ++i) {
      if (std::memcmp(window.data() + i, pattern.data(), static_cast<size_t>(length)) == 0) {
        return static_cast<int32_t>(base + i);
      }
    }
    base += kAdvance;
    std::memmove(window.data(), window.data() + kAdvance, kCarry);
    fill -= kAdvance;
    if (fill < 0) {
      return -1;
    }
    fill += readInto(window.data() + fill, kWindow - fill);
    if (fill < length) {
      return -1;
    }
  }
}

// A pattern of distinct non-zero bytes, so that on a zero background it matches only where it
// was placed.
Bytes distinctPattern(size_t length) {
  Bytes pattern(length);
  for (size_t i = 0; i < length; ++i) {
    pattern[i] = static_cast<uint8_t>(1 + i % 251);
  }
  return pattern;
}

struct BorderCase {
  std::string name;
  int64_t size;                 // package size; the background is zero
  size_t length;                // pattern length
  std::vector<int64_t> placed;  // offsets at which the pattern stands
  int32_t start;
  int32_t expected;
};

constexpr int64_t kS = 0x135;  // a start that is not itself a window multiple

const std::vector<BorderCase> kBorderCases = {
    {"AtStart", 0x400, 16, {kS}, kS, kS},
    {"AtZeroFromZero", 0x400, 16, {0}, 0, 0},
    {"AtZeroWithBackground", 0x400, 4, {0, 0x200}, 0, 0},
    {"BeforeStartIgnored", 0x400, 16, {kS - 1}, kS, -1},
    {"StraddlingFirstBorder", 0x20000, 16, {kS + 0x7FF8}, kS, kS + 0x7FF8},
    {"FirstUntriedPosition", 0x20000, 16, {kS + 0x8000 - 16}, kS, kS + 0x8000 - 16},
    {"LastTriedPosition", 0x20000, 16, {kS + 0x8000 - 17}, kS, kS + 0x8000 - 17},
    {"StraddlingSecondBorder", 0x20000, 16, {kS + kAdvance + 0x7FF8}, kS, kS + kAdvance + 0x7FF8},
    {"StraddlingFourthBorder",
     0x40000,
     12,
     {kS + 3 * kAdvance + 0x7FFA},
     kS,
     kS + 3 * kAdvance + 0x7FFA},
    {"AtAdvanceMultiple", 0x40000, 8, {kS + 2 * kAdvance}, kS, kS + 2 * kAdvance},
    {"Long512AcrossBorder", 0x20000, 512, {kS + 0x7F00}, kS, kS + 0x7F00},
    {"Long512FirstUntried", 0x20000, 512, {kS + 0x7E00}, kS, kS + 0x7E00},
    {"Long512LastTried", 0x20000, 512, {kS + 0x7DFF}, kS, kS + 0x7DFF},
    {"Long512AcrossSecondBorder",
     0x30000,
     512,
     {kS + kAdvance + 0x7F01},
     kS,
     kS + kAdvance + 0x7F01},
    {"EndsOnLastByte", 0x1000, 16, {0x1000 - 16}, 0, -1},
    {"EndsOnSecondToLastByte", 0x1000, 16, {0x1000 - 17}, 0, 0x1000 - 17},
    {"OneByteOnLastByte", 0x1000, 1, {0xFFF}, 0, -1},
    {"OneByteBeforeLastByte", 0x1000, 1, {0xFFE}, 0, 0xFFE},
    {"EndsOnLastByteInLaterWindow",
     kS + 3 * kAdvance + 0x1234,
     16,
     {kS + 3 * kAdvance + 0x1234 - 16},
     kS,
     -1},
    {"EndsOnSecondToLastInLaterWindow",
     kS + 3 * kAdvance + 0x1234,
     16,
     {kS + 3 * kAdvance + 0x1234 - 17},
     kS,
     kS + 3 * kAdvance + 0x1234 - 17},
    {"Remainder8000EndsOnSecondToLast", kS + 0x8000, 16, {kS + 0x8000 - 17}, kS, kS + 0x8000 - 17},
    {"Remainder8000EndsOnLast", kS + 0x8000, 16, {kS + 0x8000 - 16}, kS, -1},
    {"Remainder8001EndsOnLast", kS + 0x8001, 16, {kS + 0x8001 - 16}, kS, -1},
    {"Remainder8001EndsOnSecondToLast", kS + 0x8001, 16, {kS + 0x8001 - 17}, kS, kS + 0x8001 - 17},
    {"RemainderOnlyThePattern", kS + 16, 16, {kS}, kS, -1},
    {"RemainderPatternAndOneByte", kS + 17, 16, {kS}, kS, kS},
    {"StartAtEnd", 0x400, 4, {0x3F0}, 0x400, -1},
    {"StartBeyondEnd", 0x400, 4, {0x3F0}, 0x500, -1},
    {"EmptyPackage", 0, 4, {}, 0, -1},
    {"TwoOccurrencesLowerWins", 0x20000, 16, {kS + 0x9000, kS + 0x100}, kS, kS + 0x100},
    {"TwoOccurrencesSameWindowEdge", 0x20000, 16, {kS + 0x7FF0, kS + 0x7FF8 + 16}, kS, kS + 0x7FF0},
    {"OccurrenceBeforeStartThenAfter", 0x20000, 16, {kS - 4, kS + 0xC000}, kS, kS + 0xC000},
    {"NotPresent", 0x20000, 16, {}, kS, -1},
};

void PrintTo(const BorderCase& c, std::ostream* os) {
  *os << c.name;
}

class FindPatternBorders : public ::testing::TestWithParam<BorderCase> {};

TEST_P(FindPatternBorders, FindsWhatTheWindowedSearchFinds) {
  const BorderCase& c = GetParam();
  const Bytes pattern = distinctPattern(c.length);
  build::ByteImage image(static_cast<size_t>(c.size));
  for (int64_t at : c.placed) {
    image.put(static_cast<size_t>(at), pattern);
  }
  ASSERT_EQ(static_cast<int64_t>(image.size()), c.size) << "a placement runs past the end";
  PackageReader package(image.bytes());
  EXPECT_EQ(findPattern(package, pattern, c.start), c.expected);
  EXPECT_EQ(windowedSearch(image.bytes(), pattern, c.start), c.expected)
      << "the table's expectation disagrees with the windowed search";
}

INSTANTIATE_TEST_SUITE_P(Table, FindPatternBorders, ::testing::ValuesIn(kBorderCases),
                         [](const auto& info) { return info.param.name; });

// Packages made of two byte values, so that partial matches abound, with sizes and starts
// around the window borders and patterns of 1 to 16 and of 512 bytes, against the windowed
// search.
TEST(FindPatternRandom, AgreesWithTheWindowedSearch) {
  std::mt19937 random(20261215);
  const std::vector<int64_t> sizes = {0,      1,      17,     0x7E00,      0x7FFF,  0x8000,
                                      0x8001, 0x8010, 0xFE00, 0xFE00 + 17, 0x17A00, 0x20000};
  for (int64_t size : sizes) {
    for (int round = 0; round < 12; ++round) {
      // Mostly zeros with scattered ones: long runs that almost match.
      Bytes bytes(static_cast<size_t>(size));
      const unsigned density = 2 + round % 5;
      for (uint8_t& byte : bytes) {
        byte = random() % (density * 8) == 0 ? 1 : 0;
      }
      size_t length = 1 + random() % 16;
      if (round % 4 == 3) {
        length = 512;
      }
      Bytes pattern(length, 0);
      if (round % 2 == 0) {
        pattern.back() = 1;  // zeros then a one
      } else if (size > static_cast<int64_t>(length)) {
        // a slice of the package itself, so that it occurs at least once
        const auto from = random() % static_cast<size_t>(size - static_cast<int64_t>(length));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, pattern.begin());
      }
      const std::vector<int64_t> starts = {
          0,
          static_cast<int64_t>(random() % static_cast<size_t>(size + 1)),
          std::max<int64_t>(0, size - static_cast<int64_t>(length) - 1),
          std::max<int64_t>(0, size - kWindow),
          std::max<int64_t>(0, size - kAdvance - static_cast<int64_t>(length)),
          size,
      };
      PackageReader package(bytes);
      for (int64_t start : starts) {
        const auto s = static_cast<int32_t>(start);
        ASSERT_EQ(findPattern(package, pattern, s), windowedSearch(bytes, pattern, s))
            << "size " << size << " length " << length << " start " << start;
      }
    }
  }
}

// Every match in a package full of them, walked the way the scans walk: from one past the
// previous match.
TEST(FindPatternRandom, WalkingFromMatchToMatchVisitsEveryMatch) {
  std::mt19937 random(7);
  Bytes bytes(0x30000);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(random() % 4);
  }
  const Bytes pattern = {0, 1, 2};
  PackageReader package(bytes);
  int32_t found = -1;
  int32_t expected = -1;
  for (int steps = 0; steps < 100000; ++steps) {
    found = findPattern(package, pattern, found + 1);
    expected = windowedSearch(bytes, pattern, expected + 1);
    ASSERT_EQ(found, expected);
    if (found < 0) {
      break;
    }
  }
  EXPECT_EQ(found, -1);
}

}  // namespace
}  // namespace kelbo
