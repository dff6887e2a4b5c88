#include "package/firmware_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "io/vector_width.h"
#include "package/firmware_scan.h"
#include "package/firmware_signs.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::Bytes;

// The pass reads the package in chunks of this size; signs and pairs that straddle a border
// between two chunks must be found all the same.
constexpr int64_t kChunk = 256 << 10;

// What the survey must remember, worked out the plain way.
int64_t firstMatch(const Bytes& p, std::span<const uint8_t> pattern, int64_t start) {
  const auto size = static_cast<int64_t>(p.size());
  const auto length = static_cast<int64_t>(pattern.size());
  for (int64_t q = std::max<int64_t>(start, 0); q + length <= size - 1; ++q) {
    if (std::equal(pattern.begin(), pattern.end(), p.begin() + q)) {
      return q;
    }
  }
  return -1;
}

int64_t firstPair(const Bytes& p, int64_t start) {
  std::optional<int64_t> recent;
  for (int64_t at = start; at + 4 <= static_cast<int64_t>(p.size()); at += 4) {
    if (std::memcmp(p.data() + at, kReferenceMarker.data(), 4) != 0) {
      continue;
    }
    if (recent && at - *recent == 8) {
      return *recent;
    }
    recent = at;
  }
  return -1;
}

struct Survey {
  uint8_t sum = 0;
  std::vector<int64_t> matches;  // string, image, font, old font
  int64_t pair = -1;
};

const std::span<const uint8_t> kSigns[] = {kStringSign, kImageSign, kFontSign, kOldFontSign};

// The start of each sign's search from an image at fwStart.
int64_t signStart(size_t sign, int64_t fwStart) {
  return sign < 2 ? fwStart : fwStart + 1;
}

Survey survey(PackageReader& package, int32_t fwStart, size_t imageLength) {
  Survey s;
  const FirmwareSurvey found = surveyFirmware(package, fwStart, static_cast<int32_t>(imageLength));
  EXPECT_EQ(found.imageStart, fwStart);
  EXPECT_EQ(found.bytesSummed,
            static_cast<int64_t>(std::min<size_t>(imageLength, package.size() - fwStart)));
  s.sum = found.byteSum;
  s.matches = {found.stringSign, found.imageSign, found.fontSign, found.oldFontSign};
  s.pair = found.referencePair;
  return s;
}

void expectPlainResults(const Bytes& p, int32_t fwStart, size_t imageLength, const Survey& s) {
  const auto image = std::span<const uint8_t>(p).subspan(static_cast<size_t>(fwStart), imageLength);
  uint8_t sum = 0;
  for (const uint8_t byte : image) {
    sum = static_cast<uint8_t>(sum + byte);
  }
  EXPECT_EQ(s.sum, sum);
  for (size_t i = 0; i < std::size(kSigns); ++i) {
    EXPECT_EQ(s.matches[i], firstMatch(p, kSigns[i], signStart(i, fwStart))) << "sign " << i;
  }
  EXPECT_EQ(s.pair, firstPair(p, fwStart));
}

// The same package held in memory and read from its file: the pass reads chunks from the file
// in the one case and takes them from memory in the other.
void expectSurveyMatchesPlainSearch(const Bytes& p, int32_t fwStart, size_t imageLength) {
  test::ScratchDir dir;
  {
    PackageReader inMemory(p);
    expectPlainResults(p, fwStart, imageLength, survey(inMemory, fwStart, imageLength));
  }
  dir.write("package.bin", p);
  std::optional<PackageReader> fromFile = openPackage((dir / "package.bin").string());
  ASSERT_TRUE(fromFile.has_value());
  expectPlainResults(p, fwStart, imageLength, survey(*fromFile, fwStart, imageLength));
}

void put(Bytes& p, int64_t at, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (at + static_cast<int64_t>(i) < static_cast<int64_t>(p.size())) {
      p[static_cast<size_t>(at) + i] = bytes[i];
    }
  }
}

struct BorderCase {
  const char* label;
  int64_t size;
  int32_t fwStart;
  std::vector<std::pair<size_t, int64_t>> signs;  // sign index and offset
  std::vector<int64_t> markers;
};

TEST(FirmwareSurvey, FindsSignsAndPairsAcrossChunkBorders) {
  constexpr int32_t kStart = 100;
  // The borders between chunks: each sign is placed at a border of its own.
  const auto border = [](int64_t k) { return kStart + k * kChunk; };
  const BorderCase cases[] = {
      {"each sign straddling a border",
       6 * kChunk,
       kStart,
       {{0, border(1) - 5}, {1, border(2) - 3}, {2, border(3) - 1}, {3, border(4) - 2}},
       {}},
      {"each sign ending right before a border",
       6 * kChunk,
       kStart,
       {{0, border(1) - 12}, {1, border(2) - 8}, {2, border(3) - 3}, {3, border(4) - 3}},
       {}},
      {"each sign starting right at a border",
       6 * kChunk,
       kStart,
       {{0, border(1)}, {1, border(2)}, {2, border(3)}, {3, border(4)}},
       {}},
      {"pair straddling a border", 3 * kChunk, kStart, {}, {border(1) - 4, border(1) + 4}},
      {"the most recent marker before a border pairs after it",
       3 * kChunk,
       kStart,
       {},
       {border(1) - 12, border(1) - 4, border(1) + 4}},
      {"markers 12 bytes apart across a border: no pair",
       3 * kChunk,
       kStart,
       {},
       {border(1) - 8, border(1) + 4}},
      {"signs ending on the second-to-last byte, and on the last",
       kChunk + 1000,
       kStart,
       {{0, kChunk + 1000 - 13}, {2, kChunk + 1000 - 3}},
       {}},
      {"font signs at fwStart are not taken; the string sign is",
       2 * kChunk,
       kStart,
       {{0, kStart}, {2, kStart}, {2, kStart + 40}},
       {}},
      {"a sign only ahead of the image",
       2 * kChunk,
       kStart,
       {{1, kStart - 20}},
       {kStart - 16, kStart - 8}},
      {"marker pair at the image's start", 2 * kChunk, kStart, {}, {kStart, kStart + 8}},
      {"an empty image: the signs and the pair after it are still found",
       kChunk,
       static_cast<int32_t>(kChunk),
       {},
       {}},
  };
  for (const BorderCase& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes p(static_cast<size_t>(c.size), 0x55);
    for (const auto& [sign, at] : c.signs) {
      put(p, at, kSigns[sign]);
    }
    for (const int64_t at : c.markers) {
      put(p, at, kReferenceMarker);
    }
    const auto image = static_cast<size_t>(c.size - c.fwStart);
    expectSurveyMatchesPlainSearch(p, c.fwStart, image);
    expectSurveyMatchesPlainSearch(p, c.fwStart, image / 3);  // a shorter image than the rest
  }
}

// A package of random bytes drawn mostly from the signs' own bytes, so that the block filters
// mark many offsets that are not signs, with `planted` signs and marker pairs placed at random.
Bytes randomPackage(std::mt19937& random, size_t size, int planted) {
  const uint8_t alphabet[] = {0x00, 0x24, 0x20, 0x0B, 'E', 'n', 'g', 0xE4, 0x04, 0x02, 0x01, 0x03};
  Bytes p(size);
  for (uint8_t& byte : p) {
    byte = random() % 4 == 0 ? static_cast<uint8_t>(random())
                             : alphabet[random() % std::size(alphabet)];
  }
  for (int i = 0; i < planted && size > 0; ++i) {
    const auto at = static_cast<int64_t>(random() % size);
    if (random() % 3 == 0) {
      put(p, at, kReferenceMarker);
      put(p, at + 8, kReferenceMarker);
    } else {
      put(p, at, kSigns[random() % std::size(kSigns)]);
    }
  }
  return p;
}

TEST(FirmwareSurvey, RandomPackagesGiveThePlainAnswers) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 12; ++round) {
    const auto size = std::uniform_int_distribution<size_t>(0, 3 * kChunk)(random);
    const Bytes p = randomPackage(random, size, 6);
    const auto fwStart = static_cast<int32_t>(size == 0 ? 0 : random() % (size + 1));
    const size_t rest = size - static_cast<size_t>(fwStart);
    const size_t image = rest == 0 ? 0 : random() % (rest + 1);
    SCOPED_TRACE(testing::Message() << "round " << round << " size " << size << " fwStart "
                                    << fwStart << " image " << image);
    expectSurveyMatchesPlainSearch(p, fwStart, image);
    if (HasFatalFailure()) {
      return;
    }
  }
}

// The block kernel at each width, on the same packages: the byte sum, the first match of each
// sign and the first pair must be the plain answers, whatever the block size and wherever the
// signs fall in and across blocks. A package shorter than a block, or ending inside one, leaves
// the rest to the offset-by-offset tail, which the kernel must hand over at the right place.
struct KernelWidth {
  const char* label;
  BlockWidth block;
  VectorWidth vector;
};

void PrintTo(const KernelWidth& width, std::ostream* out) {
  *out << width.label;
}

class KernelAtWidth : public testing::TestWithParam<KernelWidth> {
 protected:
  // A width the processor lacks is said untested, not passed over in silence.
  void SetUp() override {
    if (!processorHas(GetParam().vector)) {
      GTEST_SKIP() << "the processor has no " << GetParam().label
                   << "-byte vectors: that kernel is untested here";
    }
  }
};

// Every match of a font sign from fwStart + 1 on, with what the pass must note of it, worked out
// the plain way.
std::vector<FontSignLog::Sign> plainFontSigns(const Bytes& p, int32_t fwStart, bool old) {
  const std::span<const uint8_t> sign = old ? std::span<const uint8_t>(kOldFontSign) : kFontSign;
  const auto size = static_cast<int64_t>(p.size());
  const int64_t headerSize = old ? 36 : 40;
  std::vector<FontSignLog::Sign> signs;
  for (int64_t q = std::max<int64_t>(fwStart + 1, 0); q + 3 <= size - 1; ++q) {
    if (!std::equal(sign.begin(), sign.end(), p.begin() + q)) {
      continue;
    }
    const auto le32 = [&](int64_t at) {
      return static_cast<uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16) |
             static_cast<uint32_t>(p[at + 3]) << 24;
    };
    const bool fits = q + headerSize <= size && le32(q + 8) == (old ? 32u : 36u);
    // The font test: a total length below 0x8000 and, in the 40-byte layout, the magic.
    const bool font = fits && le32(q + 4) < 0x8000 && (old || le32(q + 32) == 0x78563412);
    signs.push_back({static_cast<int32_t>(q), fits, font});
  }
  return signs;
}

std::vector<FontSignLog::Sign> logged(const FontSignLog& log) {
  std::vector<FontSignLog::Sign> signs;
  log.visitFrom(0, [&](const FontSignLog::Sign& sign) {
    signs.push_back(sign);
    return true;
  });
  return signs;
}

}  // namespace

void PrintTo(const FontSignLog::Sign& sign, std::ostream* out) {
  *out << sign.offset << (sign.layoutFits ? " fits" : "") << (sign.readAgain ? " read" : "");
}

namespace {

// The log keeps each match in one, two or five bytes, and takes none that it has no room for.
TEST(FontSignLog, KeepsEveryMatchItHasRoomFor) {
  const std::vector<FontSignLog::Sign> signs{
      {0, false, false},     {1, false, false},          {240, false, false},
      {241, true, false},    {242, true, true},          {497, false, false},
      {498, false, false},   {754, false, false},        {70000, true, false},
      {70001, false, false}, {0x7FFFFFF0, false, false}, {0x7FFFFFF1, true, true}};
  // The bytes each takes: a step below 240 alone is one byte; a flag, or a step of 240 to 255,
  // two; a longer step five.
  const size_t lengths[] = {1, 1, 1, 2, 2, 2, 1, 5, 5, 1, 5, 2};
  size_t total = 0;
  for (size_t n = 0; n <= signs.size(); ++n) {
    FontSignLog log(total);
    std::vector<FontSignLog::Sign> taken;
    for (const FontSignLog::Sign& sign : signs) {
      if (!log.add(sign)) {
        break;
      }
      taken.push_back(sign);
    }
    EXPECT_EQ(taken.size(), n) << "room of " << total << " bytes";
    EXPECT_EQ(logged(log), taken);
    EXPECT_EQ(log.last(), taken.empty() ? -1 : taken.back().offset);
    if (n < signs.size()) {
      total += lengths[n];
    }
  }
  // The matches from an offset on.
  FontSignLog log(100);
  for (const FontSignLog::Sign& sign : signs) {
    ASSERT_TRUE(log.add(sign));
  }
  std::vector<int32_t> from;
  log.visitFrom(242, [&](const FontSignLog::Sign& sign) {
    from.push_back(sign.offset);
    return from.size() < 3;
  });
  EXPECT_EQ(from, (std::vector<int32_t>{242, 497, 498}));
}

TEST_P(KernelAtWidth, GivesThePlainAnswers) {
  const std::vector<BlockWidth> widths{GetParam().block};
  std::mt19937 random(20261216);
  for (int round = 0; round < 400; ++round) {
    const auto size = std::uniform_int_distribution<size_t>(0, round < 200 ? 100 : 4000)(random);
    const Bytes p = randomPackage(random, size, 4);
    const auto fwStart = static_cast<int32_t>(size == 0 ? 0 : random() % (size / 2 + 1));
    const auto count = static_cast<int64_t>(size) - fwStart;
    uint8_t plainSum = 0;
    for (size_t i = static_cast<size_t>(fwStart); i < size; ++i) {
      plainSum = static_cast<uint8_t>(plainSum + p[i]);
    }
    for (const BlockWidth width : widths) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << " size " << size << " fwStart " << fwStart << " width "
                   << (width == BlockWidth::k64   ? 64
                       : width == BlockWidth::k32 ? 32
                                                  : 16));
      SignSearch signs(static_cast<int64_t>(p.size()), fwStart);
      ReferencePairScan pairs;
      const uint8_t sum =
          scanBytes(p.data() + fwStart, fwStart, count, count, {&signs, &pairs}, width);
      EXPECT_EQ(sum, plainSum);
      for (size_t i = 0; i < std::size(kSigns); ++i) {
        EXPECT_EQ(signs.match(i), firstMatch(p, kSigns[i], signStart(i, fwStart))) << "sign " << i;
      }
      EXPECT_EQ(pairs.pair().value_or(-1), firstPair(p, fwStart));
      // Every match of the font signs, in a log with room for all of them and in one that
      // fills up on the way.
      for (const size_t room : {size_t{1} << 16, size_t{7}}) {
        SignSearch keeping(static_cast<int64_t>(p.size()), fwStart, room);
        scanBytes(p.data() + fwStart, fwStart, count, count, {&keeping, nullptr}, width);
        for (const bool old : {false, true}) {
          const size_t index = old ? kOldFontSignIndex : kFontSignIndex;
          std::vector<FontSignLog::Sign> expected = plainFontSigns(p, fwStart, old);
          EXPECT_EQ(keeping.match(index), expected.empty() ? -1 : expected.front().offset);
          const std::vector<FontSignLog::Sign> kept = logged(keeping.takeLog(index));
          if (keeping.found(index)) {
            ASSERT_LT(kept.size(), expected.size()) << "a full log of sign " << index;
            expected.resize(kept.size());
          }
          EXPECT_EQ(kept, expected) << "the log of sign " << index << ", room " << room;
        }
      }
      // The sum alone, and the pairs alone, as byteSum and findRefStart ask for them.
      EXPECT_EQ(scanBytes(p.data() + fwStart, fwStart, count, count, {}, width), plainSum);
      ReferencePairScan pairsAlone;
      scanBytes(p.data() + fwStart, fwStart, count, count, {nullptr, &pairsAlone}, width);
      EXPECT_EQ(pairsAlone.pair().value_or(-1), firstPair(p, fwStart));
      if (HasFailure()) {
        return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBlockWidth, KernelAtWidth,
                         testing::Values(KernelWidth{"16", BlockWidth::k16, VectorWidth::k16},
                                         KernelWidth{"32", BlockWidth::k32, VectorWidth::k32},
                                         KernelWidth{"64", BlockWidth::k64, VectorWidth::k64}),
                         [](const testing::TestParamInfo<KernelWidth>& info) {
                           return std::string("Bytes") + info.param.label;
                         });

// Each kernel stops where less than a block and two bytes are left, and sums what it passed.
TEST(FirmwareScan, EachKernelCoversTheWholeBlocksBeforeTheTail) {
  Bytes p(1000);
  for (size_t i = 0; i < p.size(); ++i) {
    p[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  struct Case {
    int64_t count;
    int64_t available;
    int64_t end16;
    int64_t end32;
    int64_t end64;
  };
  const Case cases[] = {{0, 0, 0, 0, 0},
                        {17, 17, 0, 0, 0},
                        {18, 18, 16, 0, 0},
                        {34, 34, 32, 32, 0},
                        {34, 36, 32, 32, 0},
                        {64, 65, 48, 32, 0},
                        {64, 66, 64, 64, 64},
                        {1000, 1000, 992, 992, 960},
                        {1000, 1001, 992, 992, 960},
                        {990, 1000, 976, 960, 960},
                        {130, 130, 128, 128, 128},
                        {129, 129, 112, 96, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " available " << c.available);
    const auto sumTo = [&](int64_t end) {
      uint8_t sum = 0;
      for (int64_t i = 0; i < end; ++i) {
        sum = static_cast<uint8_t>(sum + p[static_cast<size_t>(i)]);
      }
      return sum;
    };
    const BlockScan narrow = scanBlocks16(p.data(), 0, c.count, c.available, {});
    EXPECT_EQ(narrow.end, c.end16);
    EXPECT_EQ(narrow.sum, sumTo(c.end16));
    if (processorHas(VectorWidth::k32)) {
      const BlockScan wide = scanBlocks32(p.data(), 0, c.count, c.available, {});
      EXPECT_EQ(wide.end, c.end32);
      EXPECT_EQ(wide.sum, sumTo(c.end32));
    }
    if (processorHas(VectorWidth::k64)) {
      const BlockScan widest = scanBlocks64(p.data(), 0, c.count, c.available, {});
      EXPECT_EQ(widest.end, c.end64);
      EXPECT_EQ(widest.sum, sumTo(c.end64));
    }
  }
}

TEST(FirmwareScan, ByteSumWrapsModulo256) {
  Bytes p(1001, 0xFF);
  EXPECT_EQ(byteSum(p), static_cast<uint8_t>(1001 * 0xFF));
  EXPECT_EQ(byteSum({}), 0);
  p[500] = 0x01;
  EXPECT_EQ(byteSum(p), static_cast<uint8_t>(1000 * 0xFF + 1));
}

}  // namespace
}  // namespace kelbo
