// Successive searches for one pattern over the package, each from a start at or after the one
// before: the cursor carries on from where the previous search stopped, so that a walk from
// match to match reads the package once and costs a few instructions per match.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

#include "io/package_reader.h"
#include "io/pattern_filter.h"

namespace kelbo {

class MatchCursor {
 public:
  // `pattern` (1 to 512 bytes) must outlive the cursor.
  MatchCursor(const PackageReader& package, std::span<const uint8_t> pattern)
      : package_(package),
        bytes_(package.bytes()),
        pattern_(pattern),
        filter_(pattern),
        last_(static_cast<int64_t>(bytes_.size()) - static_cast<int64_t>(pattern.size()) - 1),
        blockLast_(static_cast<int64_t>(bytes_.size()) -
                   static_cast<int64_t>(PatternFilter::kBlock + filter_.reach())) {}

  // The lowest offset q >= start with q + length <= N - 1 at which the package holds the
  // pattern, or -1 (start >= 0). Fastest when starts never decrease from call to call.
  int64_t firstFrom(int64_t start) {
    if (start < start_) {
      restart(start);
    }
    start_ = start;
    if (found_ == kNone || found_ >= start) {
      return found_;  // also the answer from this later start
    }
    skipTo(start);
    return search();
  }

  // Calls `visit` with every match at or after `start` (>= 0), in increasing order, and gives
  // the last of them, or -1. The cursor is left at its end.
  template <typename Visit>
  [[gnu::always_inline]] int64_t forEachFrom(int64_t start, Visit visit) {
    // Everything the loop needs is held in locals: `visit` may store bytes anywhere as far as
    // the compiler knows, and members would be read again after each store.
    const PatternFilter filter = filter_;
    const uint8_t* const data = bytes_.data();
    const int64_t last = last_;
    const int64_t blockLast = blockLast_;
    int64_t lastMatch = kNone;
    const int64_t first = firstFrom(start);
    if (first == kNone) {
      return kNone;
    }
    int64_t base = first;
    uint32_t mask = blockAt(first);
    int64_t populated = base;  // pages from here on may not be mapped in yet
    for (;;) {
      while (mask == 0 && base <= last) {
        base += static_cast<int64_t>(PatternFilter::kBlock);
        if (base >= populated) {
          populated = base + kPopulateAhead;
          package_.populate(base, populated + kLookahead);
        }
        mask = base <= blockLast ? filter.candidates(data + base) : blockAt(base);
      }
      const int64_t at = base + std::countr_zero(mask);
      if (mask == 0 || at > last) {
        break;
      }
      mask &= mask - 1;
      if (filter.exact() || matchesAt(at)) {
        visit(at);
        lastMatch = at;
      }
    }
    // No match is left after the last one visited.
    assume(lastMatch == kNone ? start : lastMatch + 1, kNone);
    return lastMatch;
  }

  // Tells the cursor that the first match at or after `start` is `match` (-1: none), as an
  // earlier search or the pass over the firmware image found it; the next call from a start in
  // between costs nothing.
  void assume(int64_t start, int64_t match) {
    start_ = start;
    found_ = match;
    base_ = match < 0 ? last_ + 1 : match;
    mask_ = match < 0 ? 0 : 1;
  }

 private:
  static constexpr int64_t kNone = -1;
  // A walk over many matches maps in the pages ahead of it this many bytes at a time.
  static constexpr int64_t kPopulateAhead = int64_t{2} << 20;
  static constexpr int64_t kLookahead = 1024;  // past the last block: its filter reads
  static constexpr int64_t kUnknown = -2;

  void restart(int64_t start) {
    start_ = start;
    found_ = kUnknown;
    base_ = start;
    mask_ = blockAt(start);
  }

  // Drops the candidates below `start`.
  void skipTo(int64_t start) {
    const int64_t into = start - base_;
    if (into >= static_cast<int64_t>(PatternFilter::kBlock)) {
      base_ = start;
      mask_ = blockAt(start);
    } else if (into > 0) {
      mask_ &= ~uint32_t{0} << into;
    }
  }

  int64_t search() {
    for (;;) {
      while (mask_ == 0) {
        base_ += PatternFilter::kBlock;
        if (base_ > last_) {
          return found_ = kNone;
        }
        if (base_ >= populated_) {
          populated_ = base_ + kPopulateAhead;
          package_.populate(base_, populated_ + kLookahead);
        }
        mask_ = blockAt(base_);
      }
      const int64_t at = base_ + std::countr_zero(mask_);
      if (at > last_) {
        return found_ = kNone;
      }
      if (filter_.exact() || matchesAt(at)) {
        return found_ = at;  // stays a candidate until a later start passes it
      }
      mask_ &= mask_ - 1;
    }
  }

  bool matchesAt(int64_t at) const {
    const uint8_t* p = bytes_.data() + at;
    for (size_t i = 1; i < pattern_.size(); ++i) {
      if (p[i] != pattern_[i]) {
        return false;
      }
    }
    return true;
  }

  // Candidate positions base to base + 31 that are offsets tried (at most last_).
  uint32_t blockAt(int64_t base) const {
    if (base > last_) {
      return 0;
    }
    if (base <= blockLast_) {
      return filter_.candidates(bytes_.data() + base);
    }
    uint32_t mask = 0;
    const int64_t end = std::min<int64_t>(last_, base + PatternFilter::kBlock - 1);
    for (int64_t at = base; at <= end; ++at) {
      if (filter_.candidate(bytes_.data() + at)) {
        mask |= uint32_t{1} << (at - base);
      }
    }
    return mask;
  }

  const PackageReader& package_;
  std::span<const uint8_t> bytes_;
  std::span<const uint8_t> pattern_;
  PatternFilter filter_;
  int64_t last_;       // the highest offset tried
  int64_t blockLast_;  // the highest block start whose filter reads stay inside the package
  int64_t start_ = INT64_MAX;
  int64_t found_ = kUnknown;  // first match from start_, once known
  int64_t base_ = 0;          // the block under examination
  uint32_t mask_ = 0;         // its candidates not yet ruled out
  int64_t populated_ = 0;     // pages up to here have been mapped in ahead of the scan
};

}  // namespace kelbo
