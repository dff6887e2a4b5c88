// The scan over firmware bytes, written once: it adds up the bytes, hands every reference marker
// on the 4-byte steps to the pair search and finds the first place of each sign, looking at a
// block of 16, 32 or 64 offsets at a time. The pass over the firmware image makes it with every
// target; the reference-pair search and the checksum's byte sum make it with fewer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Every match of a font sign that the pass over the image keeps, in increasing order, with what
// the font scan needs of each: whether its header passes the layout test, and whether the font
// scan is to read its header again (it passes the font test too, or the pass could not see all
// of it). A match takes one byte where it stands less than 240 bytes after the one before and
// its header fails the layout test (most of them, in firmware dense with matches), two or five
// bytes otherwise; the log holds no more than the capacity it was given. For a reader that has
// no use for the candidates, the log keeps only the matches whose header passes the layout test,
// and the offset of the last match.
class FontSignLog {
 public:
  struct Sign {
    int32_t offset;
    bool layoutFits;
    bool readAgain;
    bool operator==(const Sign&) const = default;
  };
  // The room is taken at once; its pages are touched only as matches fill them.
  explicit FontSignLog(size_t capacity = 0, bool everyMatch = true)
      : bytes_(capacity > 0 ? std::make_unique_for_overwrite<uint8_t[]>(capacity) : nullptr),
        capacity_(capacity),
        everyMatch_(everyMatch) {}
  // Appends a match after the last one; false, adding nothing, when the log has no room for it.
  bool add(const Sign& sign) {
    const bool flagged = sign.layoutFits || sign.readAgain;
    if (!flagged && !everyMatch_) {
      last_ = sign.offset;
      return true;
    }
    const auto step = static_cast<uint32_t>(int64_t{sign.offset} - lastKept_);
    if (flagged || step >= kFlagged || used_ == capacity_) {
      return addFlagged(sign, step);
    }
    bytes_[used_++] = static_cast<uint8_t>(step);
    last_ = lastKept_ = sign.offset;
    return true;
  }
  // The last match the log has seen, or -1.
  int32_t last() const { return last_; }
  // Calls visit(sign) for every match at or after `from`, in order, until it returns false.
  template <typename Visit>
  void visitFrom(int64_t from, Visit visit) const {
    int64_t offset = -1;
    for (size_t i = 0; i < used_;) {
      const uint8_t lead = bytes_[i++];
      Sign sign{0, false, false};
      uint32_t step = lead;
      if (lead >= kFlagged) {
        sign.layoutFits = (lead & kLayoutFitsBit) != 0;
        sign.readAgain = (lead & kReadAgainBit) != 0;
        if ((lead & kLongStepBit) != 0) {
          step = loadStep(i);
          i += 4;
        } else {
          step = bytes_[i++];
        }
      }
      offset += step;
      sign.offset = static_cast<int32_t>(offset);
      if (offset >= from && !visit(sign)) {
        return;
      }
    }
  }

 private:
  // A lead byte below kFlagged is the step from the match before, the whole entry; from it on,
  // its bits say what follows: the step in one byte or in four, little-endian.
  static constexpr uint8_t kFlagged = 0xF0;
  static constexpr uint8_t kLayoutFitsBit = 1;
  static constexpr uint8_t kReadAgainBit = 2;
  static constexpr uint8_t kLongStepBit = 4;
  // The entry of a match that is flagged, or stands far from the one before.
  bool addFlagged(const Sign& sign, uint32_t step);
  uint32_t loadStep(size_t at) const;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  bool everyMatch_ = true;
  size_t used_ = 0;
  int32_t last_ = -1;      // the last match seen
  int32_t lastKept_ = -1;  // the last match in the log
};

// The first match of each sign, searched for as findPattern searches: the string sign and the
// image sign from `imageStart` on, both font signs from imageStart + 1 on, and a match counts
// only where it ends before the package's last byte.
class SignSearch {
 public:
  // The test of a match's end needs the package's size. With a `fontSignLog` capacity, every
  // match of both font signs is kept too, in a log of that many bytes for each (those whose
  // header passes the layout test alone, without `everyMatch`), while they stand no denser
  // than kSparseGrace and kSparseSpan say.
  SignSearch(int64_t packageSize, int64_t imageStart, size_t fontSignLog = 0,
             bool everyMatch = true);

  // Tests offset q, whose bytes stand at `at` with `available` of them readable, against every
  // sign still searched for.
  void examine(int64_t q, const uint8_t* at, int64_t available);
  // The matches of font sign `sign` at offsets base + j for every bit j of `bits`, in a block
  // whose bytes stand at `at`.
  template <typename Bits>
  void fontSigns(size_t sign, int64_t base, Bits bits, const uint8_t* at, int64_t available);

  // A log is kept while its sign's matches are sparse: past the first kSparseGrace, no more
  // than one in every kSparseSpan bytes from the start. Where they are denser, the font scan's
  // own walk, which takes a block of them at a time, is quicker than a log.
  static constexpr int64_t kSparseGrace = int64_t{1} << 16;
  static constexpr int64_t kSparseSpan = 16;

  bool pending() const { return found_ != (1u << kSignCount) - 1; }
  // True once `sign` is no longer searched for: its first match is found and, for a font sign
  // whose every match is kept, as many as its log holds.
  bool found(size_t sign) const { return (found_ & (1u << sign)) != 0; }
  // The first match of `sign` (a SignIndex), or -1 when it has not been found.
  int64_t match(size_t sign) const { return matches_[sign]; }

  // Hands over the log of a font sign's matches; complete up to where the scan has come while
  // found() is false. Once, when the scan is done.
  FontSignLog takeLog(size_t sign) { return std::move(logs_[sign]); }

 private:
  // A match of font sign `sign` at q.
  void fontSign(size_t sign, int64_t q, const uint8_t* at, int64_t available);
  // The entry of one whose header may pass the layout test (old: of the old sign).
  [[gnu::noinline]] FontSignLog::Sign flaggedFontSign(bool old, int64_t q, const uint8_t* at,
                                                      int64_t available) const;

  int64_t size_;
  int64_t starts_[kSignCount];
  int64_t matches_[kSignCount] = {-1, -1, -1, -1};
  uint32_t found_ = 0;
  bool keepsEvery_ = false;
  FontSignLog logs_[kSignCount];
  int64_t seen_[kSignCount] = {};  // the matches each log has been handed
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
