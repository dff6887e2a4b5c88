#include "pack/compose.h"

#include <algorithm>

#include "package/firmware_scan.h"

namespace kelbo {

namespace {

constexpr int64_t kBlock = int64_t{1} << 20;

// The sum of the image's bytes before its checksum byte that lie in `block`, at `begin`.
uint8_t imagePartSum(std::span<const uint8_t> block, int64_t begin, const ChecksumRange& range) {
  const auto end = begin + static_cast<int64_t>(block.size());
  const int64_t from = std::clamp(range.start, begin, end);
  const int64_t to = std::clamp(range.last, begin, end);
  if (from >= to) {
    return 0;
  }
  return byteSum(block.subspan(static_cast<size_t>(from - begin), static_cast<size_t>(to - from)));
}

}  // namespace

std::optional<ChecksumChange> composePackage(const PackageReader& package,
                                             const std::vector<const ChangeSet*>& changes,
                                             std::optional<ChecksumRange> checksum,
                                             OutputFile* out) {
  std::vector<const ChangeRun*> runs;
  for (const ChangeSet* set : changes) {
    for (const ChangeRun& run : set->runs()) {
      runs.push_back(&run);
    }
  }
  std::sort(runs.begin(), runs.end(),
            [](const ChangeRun* a, const ChangeRun* b) { return a->pos < b->pos; });

  const std::span<const uint8_t> bytes = package.bytes();
  const auto size = static_cast<int64_t>(bytes.size());
  // The image's sum before its checksum byte: the original's, corrected block by block.
  uint8_t sum = checksum ? checksum->originalSum : 0;
  std::optional<ChecksumChange> result;
  std::vector<uint8_t> buffer;
  std::vector<const ChangeRun*> active;  // runs that reach into the current block
  size_t next = 0;
  // Blocks that nothing changes are gathered and copied in one piece.
  int64_t pendingFrom = 0;
  const auto copyPending = [&](int64_t to) {
    if (out != nullptr && to > pendingFrom) {
      out->copyFrom(package, bytes.subspan(static_cast<size_t>(pendingFrom),
                                           static_cast<size_t>(to - pendingFrom)));
    }
  };
  for (int64_t begin = 0; begin < size; begin += kBlock) {
    const int64_t end = std::min(size, begin + kBlock);
    while (next < runs.size() && runs[next]->pos < end) {
      active.push_back(runs[next++]);
    }
    const bool holdsChecksum = checksum && checksum->last >= begin && checksum->last < end;
    if (active.empty() && !holdsChecksum) {
      continue;  // copied with the next changed block, or at the end
    }
    const std::span<const uint8_t> original =
        bytes.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
    buffer.assign(original.begin(), original.end());
    for (const ChangeRun* run : active) {
      const int64_t from = std::max(begin, run->pos);
      const int64_t to = std::min(end, run->end());
      for (int64_t pos = from; pos < to; ++pos) {
        const uint8_t value = run->bytes[static_cast<size_t>(pos - run->pos)];
        // A run's own unchanged bytes leave what another piece set there alone.
        if (value != bytes[static_cast<size_t>(pos)]) {
          buffer[static_cast<size_t>(pos - begin)] = value;
        }
      }
    }
    std::erase_if(active, [end](const ChangeRun* run) { return run->end() <= end; });
    if (checksum) {
      sum = static_cast<uint8_t>(sum + imagePartSum(buffer, begin, *checksum) -
                                 imagePartSum(original, begin, *checksum));
      if (holdsChecksum) {
        result =
            ChecksumChange{bytes[static_cast<size_t>(checksum->last)], static_cast<uint8_t>(-sum)};
        buffer[static_cast<size_t>(checksum->last - begin)] = result->after;
      }
    }
    copyPending(begin);
    if (out != nullptr) {
      out->write(buffer);
    }
    pendingFrom = end;
  }
  copyPending(size);
  return result;
}

}  // namespace kelbo
