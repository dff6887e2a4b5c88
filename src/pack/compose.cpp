#include "pack/compose.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "package/firmware_scan.h"

namespace kelbo {

namespace {

constexpr int64_t kBlock = int64_t{1} << 20;

// The sum of the bytes of `block` (at package offset `begin`) that lie in [from, to).
uint8_t partSum(std::span<const uint8_t> block, int64_t begin, int64_t from, int64_t to) {
  const auto end = begin + static_cast<int64_t>(block.size());
  from = std::clamp(from, begin, end);
  to = std::clamp(to, begin, end);
  if (from >= to) {
    return 0;
  }
  return byteSum(block.subspan(static_cast<size_t>(from - begin), static_cast<size_t>(to - from)));
}

// Reads the original's bytes [begin, begin + into.size()) from its file; false when the file
// ends (or fails) before.
bool readOriginal(const PackageReader& package, int64_t begin, std::span<uint8_t> into) {
  return package.readFile(begin, into) == into.size();
}

struct Pending {
  const ChangeRun* run;
  size_t set;
};

}  // namespace

Composed composePackage(const PackageReader& package, const std::vector<const ChangeSet*>& changes,
                        std::optional<ChecksumRange> checksum, OutputFile* out,
                        const std::function<void(int64_t)>& written) {
  std::vector<Pending> runs;
  for (size_t i = 0; i < changes.size(); ++i) {
    for (const ChangeRun& run : changes[i]->runs()) {
      runs.push_back({&run, i});
    }
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Pending& a, const Pending& b) { return a.run->pos < b.run->pos; });

  Composed result;
  const std::span<const uint8_t> compared = package.bytes();
  const auto size = static_cast<int64_t>(compared.size());
  uint8_t sum = 0;  // the written image bytes before the checksum byte
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(size, kBlock)));
  std::vector<uint8_t> edited;
  std::vector<Pending> active;  // runs that reach into the current block
  size_t next = 0;
  for (int64_t begin = 0; begin < size; begin += kBlock) {
    const int64_t end = std::min(size, begin + kBlock);
    const auto length = static_cast<size_t>(end - begin);
    const bool holdsChecksum = checksum && checksum->last >= begin && checksum->last < end;
    while (next < runs.size() && runs[next].run->pos < end) {
      active.push_back(runs[next++]);
    }
    if (out != nullptr && active.empty() && !holdsChecksum) {
      // A block that no edit reaches is copied from the file by the kernel; the sum is taken of
      // the bytes compared, which the file still holds unless it changed (which ends the run).
      if (out->copyFileRange(package, begin, length) != length) {
        result.originalShortened = true;
        return result;
      }
      if (checksum) {
        sum =
            static_cast<uint8_t>(sum + partSum(compared.subspan(static_cast<size_t>(begin), length),
                                               begin, checksum->start, checksum->last));
      }
      continue;
    }
    buffer.resize(length);
    if (!readOriginal(package, begin, buffer)) {
      result.originalShortened = true;
      return result;
    }
    const uint8_t checksumBefore =
        holdsChecksum ? buffer[static_cast<size_t>(checksum->last - begin)] : 0;
    for (const Pending& pending : active) {
      const int64_t from = std::max(begin, pending.run->pos);
      const int64_t to = std::min(end, pending.run->end());
      edited.resize(static_cast<size_t>(to - from));
      if (!changes[pending.set]->read(from, edited, compared, result.error)) {
        result.failedSet = pending.set;
        return result;
      }
      for (int64_t pos = from; pos < to; ++pos) {
        const uint8_t value = edited[static_cast<size_t>(pos - from)];
        // A run's own unchanged bytes leave what another piece set there alone.
        if (value != compared[static_cast<size_t>(pos)]) {
          buffer[static_cast<size_t>(pos - begin)] = value;
        }
      }
    }
    std::erase_if(active, [&](const Pending& pending) {
      if (pending.run->end() > end) {
        return false;
      }
      if (pending.run == &changes[pending.set]->runs().back()) {
        changes[pending.set]->release();  // its file is read no more
      }
      return true;
    });
    if (checksum) {
      sum = static_cast<uint8_t>(sum + partSum(buffer, begin, checksum->start, checksum->last));
      if (holdsChecksum) {
        const auto at = static_cast<size_t>(checksum->last - begin);
        result.checksum = ChecksumChange{checksumBefore, static_cast<uint8_t>(-sum)};
        buffer[at] = result.checksum->after;
      }
    }
    if (out != nullptr) {
      out->write(buffer);
    }
    if (written) {
      written(end);
    }
  }
  return result;
}

}  // namespace kelbo
