// The scan over firmware bytes, written once: it adds up the bytes, hands every reference marker
// on the 4-byte steps to the pair search and finds the first place of each sign, looking at a
// block of 16, 32 or 64 offsets at a time. The pass over the firmware image makes it with every
// target; the reference-pair search and the checksum's byte sum make it with fewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelbo {

enum SignIndex : size_t {
  kStringSignIndex,
  kImageSignIndex,
  kFontSignIndex,
  kOldFontSignIndex,
  kSignCount
};

// The first match of each sign, searched for as findPattern searches: the string sign and the
// image sign from `imageStart` on, both font signs from imageStart + 1 on, and a match counts
// only where it ends before the package's last byte.
class SignSearch {
 public:
  // The test of a match's end needs the package's size. With `everyFontSign`, every match of
  // both font signs is kept too, up to kKeptFontSigns of each.
  SignSearch(int64_t packageSize, int64_t imageStart, bool everyFontSign = false);

  // Tests offset q, whose bytes stand at `at` with `available` of them readable, against every
  // sign still searched for.
  void examine(int64_t q, const uint8_t* at, int64_t available);

  bool pending() const { return found_ != (1u << kSignCount) - 1; }
  // True once `sign` is no longer searched for: its first match is found and, for a font sign
  // whose every match is kept, as many as are kept.
  bool found(size_t sign) const { return (found_ & (1u << sign)) != 0; }
  // The first match of `sign` (a SignIndex), or -1 when it has not been found.
  int64_t match(size_t sign) const { return matches_[sign]; }

  static constexpr size_t kKeptFontSigns = size_t{1} << 16;
  // A kept match of a font sign, and whether its header could pass the layout test: its
  // layoutCheck word is the one its kind asks for and the whole header lies in the package.
  // Eight bytes: a package is smaller than 2 GiB.
  struct Kept {
    int32_t offset;
    bool layoutFits;
  };
  // Hands over the matches of a font sign kept so far, in increasing order; complete up to
  // where the scan has come while found() is false. Once, when the scan is done.
  std::vector<Kept> takeEvery(size_t sign) { return std::move(every_[sign]); }

 private:
  int64_t size_;
  int64_t starts_[kSignCount];
  int64_t matches_[kSignCount] = {-1, -1, -1, -1};
  uint32_t found_ = 0;
  bool keepsEvery_[kSignCount] = {};
  std::vector<Kept> every_[kSignCount];
};

// The pair search of findRefStart, fed with the reference markers of its range in order.
class ReferencePairScan {
 public:
  // One reference marker at package offset `offset`, on a 4-byte step from the range's start
  // and after every marker given before. True once a pair has been found: a marker exactly 8
  // bytes after the most recent one completes it.
  bool marker(int64_t offset);
  // The package offset of the first pair's first marker.
  std::optional<int64_t> pair() const { return pair_; }

 private:
  std::optional<int64_t> recent_;  // the most recent marker
  std::optional<int64_t> pair_;
};

// What a scan looks for besides the byte sum; either may be left out.
struct ScanTargets {
  SignSearch* signs = nullptr;
  ReferencePairScan* pairs = nullptr;
};

// The widths of the block kernel: 16 bytes (SSE2, on every x86-64 processor), 32 (AVX2) or
// 64 (AVX-512 with its byte instructions).
enum class BlockWidth { k16, k32, k64 };
// The widest one that the processor has, as io/vector_width decides it.
BlockWidth bestBlockWidth();

// Scans the `count` bytes at `data`, which stand at package offset `base` (a 4-byte step from
// the start of the range whose pairs are searched for). `available` >= count bytes are
// readable there: the bytes after the count complete a sign that begins inside it. Gives the
// byte sum of the `count` bytes, modulo 256.
// The blocks go to the kernel of the given width, what is left over is examined offset by
// offset.
uint8_t scanBytes(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                  const ScanTargets& targets, BlockWidth width = bestBlockWidth());

// The sum of the bytes modulo 256.
uint8_t byteSum(std::span<const uint8_t> bytes);

// The block kernel itself, at each width. It looks at offsets 0 to count - 1 a block at a
// time while a whole block and two bytes more are at hand, and gives how far it came and the
// byte sum of the bytes before that. scanBlocks32 needs AVX2, scanBlocks64 AVX-512BW (see
// bestBlockWidth).
struct BlockScan {
  int64_t end;
  uint8_t sum;
};
BlockScan scanBlocks16(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                       const ScanTargets& targets);
BlockScan scanBlocks32(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                       const ScanTargets& targets);
BlockScan scanBlocks64(const uint8_t* data, int64_t base, int64_t count, int64_t available,
                       const ScanTargets& targets);

}  // namespace kelbo
