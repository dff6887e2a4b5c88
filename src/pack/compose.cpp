#include "pack/compose.h"

#include <algorithm>

namespace kelbo {

namespace {

constexpr int64_t kBlock = int64_t{1} << 20;

uint8_t sumOf(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (const uint8_t byte : bytes) {
    sum = static_cast<uint8_t>(sum + byte);
  }
  return sum;
}

}  // namespace

std::optional<ChecksumByte> composePackage(
    std::span<const uint8_t> package, const std::vector<const ChangeSet*>& changes,
    std::optional<ChecksumRange> checksum,
    const std::function<bool(std::span<const uint8_t>)>& write) {
  std::vector<const ChangeRun*> runs;
  for (const ChangeSet* set : changes) {
    for (const ChangeRun& run : set->runs()) {
      runs.push_back(&run);
    }
  }
  std::sort(runs.begin(), runs.end(),
            [](const ChangeRun* a, const ChangeRun* b) { return a->pos < b->pos; });

  const auto size = static_cast<int64_t>(package.size());
  std::optional<ChecksumByte> result;
  uint8_t sum = 0;
  std::vector<uint8_t> buffer;
  std::vector<const ChangeRun*> active;  // runs that reach into the current block
  size_t next = 0;
  for (int64_t begin = 0; begin < size; begin += kBlock) {
    const int64_t end = std::min(size, begin + kBlock);
    while (next < runs.size() && runs[next]->pos < end) {
      active.push_back(runs[next++]);
    }
    const bool holdsChecksum = checksum && checksum->last >= begin && checksum->last < end;
    std::span<const uint8_t> block =
        package.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
    if (!active.empty() || holdsChecksum) {
      buffer.assign(block.begin(), block.end());
      for (const ChangeRun* run : active) {
        const int64_t from = std::max(begin, run->pos);
        const int64_t to = std::min(end, run->end());
        for (int64_t pos = from; pos < to; ++pos) {
          const uint8_t value = run->bytes[static_cast<size_t>(pos - run->pos)];
          // A run's own unchanged bytes leave what another piece set there alone.
          if (value != package[static_cast<size_t>(pos)]) {
            buffer[static_cast<size_t>(pos - begin)] = value;
          }
        }
      }
      std::erase_if(active, [end](const ChangeRun* run) { return run->end() <= end; });
      block = buffer;
    }
    if (checksum) {
      // The image's bytes before its checksum byte, as far as this block holds them.
      const int64_t from = std::clamp(checksum->start, begin, end);
      const int64_t to = std::clamp(checksum->last, begin, end);
      if (from < to) {
        sum = static_cast<uint8_t>(sum + sumOf(block.subspan(static_cast<size_t>(from - begin),
                                                             static_cast<size_t>(to - from))));
      }
      if (holdsChecksum) {
        uint8_t& last = buffer[static_cast<size_t>(checksum->last - begin)];
        result =
            ChecksumByte{package[static_cast<size_t>(checksum->last)], static_cast<uint8_t>(-sum)};
        last = result->after;
      }
    }
    if (write && !write(block)) {
      break;
    }
  }
  return result;
}

}  // namespace kelbo
