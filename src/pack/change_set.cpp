#include "pack/change_set.h"

#include <algorithm>
#include <cstring>

namespace kelbo {

namespace {

// Differences at most this many bytes apart share one run: fewer, longer runs for a scattered
// edit, while the equal bytes in between cost no more than a run's own bookkeeping.
constexpr int64_t kJoinGap = 32;
constexpr size_t kCompareBlock = 256;

}  // namespace

void ChangeSet::addByte(int64_t pos, uint8_t original, uint8_t value) {
  if (original == value) {
    return;
  }
  if (!runs_.empty() && pos == runs_.back().end()) {
    runs_.back().bytes.push_back(value);
  } else {
    runs_.push_back({pos, {value}});
  }
  ++changed_;
}

void ChangeSet::addDifferences(int64_t pos, std::span<const uint8_t> original,
                               std::span<const uint8_t> edited) {
  const size_t size = std::min(original.size(), edited.size());
  size_t at = 0;
  while (at < size) {
    // The next difference: equal blocks are passed over by the library's compare.
    while (size - at >= kCompareBlock &&
           std::memcmp(original.data() + at, edited.data() + at, kCompareBlock) == 0) {
      at += kCompareBlock;
    }
    while (at < size && original[at] == edited[at]) {
      ++at;
    }
    if (at >= size) {
      break;
    }
    // The run of differences from there, with equal stretches of up to kJoinGap inside it.
    size_t end = at + 1;
    size_t lastDifferent = at;
    size_t differences = 1;
    while (end < size && static_cast<int64_t>(end - lastDifferent) <= kJoinGap) {
      if (original[end] != edited[end]) {
        lastDifferent = end;
        ++differences;
      }
      ++end;
    }
    const int64_t runPos = pos + static_cast<int64_t>(at);
    const std::span<const uint8_t> bytes = edited.subspan(at, lastDifferent + 1 - at);
    if (!runs_.empty() && runPos - runs_.back().end() <= kJoinGap && runPos >= runs_.back().end()) {
      // Joined to the run before, with the package's own bytes in between.
      ChangeRun& last = runs_.back();
      const size_t gap = static_cast<size_t>(runPos - last.end());
      const size_t gapStart = at - gap;
      last.bytes.insert(last.bytes.end(), original.begin() + static_cast<std::ptrdiff_t>(gapStart),
                        original.begin() + static_cast<std::ptrdiff_t>(at));
      last.bytes.insert(last.bytes.end(), bytes.begin(), bytes.end());
    } else {
      runs_.push_back({runPos, {bytes.begin(), bytes.end()}});
    }
    changed_ += differences;
    at = lastDifferent + 1;
  }
}

void ChangeSet::drop(int64_t from, int64_t to, std::span<const uint8_t> package) {
  for (ChangeRun& run : runs_) {
    const int64_t begin = std::max(from, run.pos);
    const int64_t end = std::min(to, run.end());
    for (int64_t pos = begin; pos < end; ++pos) {
      uint8_t& value = run.bytes[static_cast<size_t>(pos - run.pos)];
      const uint8_t original = package[static_cast<size_t>(pos)];
      if (value != original) {
        value = original;
        --changed_;
      }
    }
  }
}

std::optional<int64_t> firstConflict(const ChangeSet& a, const ChangeSet& b,
                                     std::span<const uint8_t> package) {
  const std::vector<ChangeRun>& left = a.runs();
  const std::vector<ChangeRun>& right = b.runs();
  size_t i = 0;
  size_t j = 0;
  while (i < left.size() && j < right.size()) {
    const ChangeRun& x = left[i];
    const ChangeRun& y = right[j];
    const int64_t begin = std::max(x.pos, y.pos);
    const int64_t end = std::min(x.end(), y.end());
    for (int64_t pos = begin; pos < end; ++pos) {
      const uint8_t original = package[static_cast<size_t>(pos)];
      const uint8_t u = x.bytes[static_cast<size_t>(pos - x.pos)];
      const uint8_t v = y.bytes[static_cast<size_t>(pos - y.pos)];
      if (u != original && v != original && u != v) {
        return pos;
      }
    }
    if (x.end() <= y.end()) {
      ++i;
    } else {
      ++j;
    }
  }
  return std::nullopt;
}

}  // namespace kelbo
