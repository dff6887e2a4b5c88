/*
 * Records what one file changes in the package as runs of package offsets sorted by position, and
 * gives the new bytes back on request. A set made in memory copies each run's bytes into bytes_,
 * found through ChangeRun::at. A set made by fromFile keeps only the runs and the file's device,
 * inode, size and times; it reopens the file to read and fails if any of them changed.
 * firstConflict and firstChangeIn read a window at a time through read and close the files on
 * return through Released.
 */
#include "pack/change_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pack/piece_file.h"

namespace kelbo {

namespace {

constexpr size_t kCompareBlock = 256;
// A set made from a file holds at most this many runs (24 bytes each); past it, runs are joined
// over ever longer equal stretches. The joined runs hold equal bytes, which change nothing.
constexpr size_t kMaxFileRuns = size_t{1} << 15;
// Conflicts and protected bytes are looked for a window of this many bytes at a time.
constexpr int64_t kWindow = int64_t{1} << 16;

// One number per stat time, so two times compare with a single test: 2 s and 5 ns give 2000000005.
int64_t nanoseconds(const struct timespec& time) {
  return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

// The run of `runs` that holds `pos`, if any.
const ChangeRun* runAt(const std::vector<ChangeRun>& runs, int64_t pos) {
  // upper_bound finds the first run starting after pos, and the run before it holds pos only if
  // pos is before its end. With runs [10,14) and [20,25), pos 12 gives the first run and pos 15
  // gives none. The runs must be sorted by pos.
  const auto it = std::upper_bound(runs.begin(), runs.end(), pos,
                                   [](int64_t p, const ChangeRun& run) { return p < run.pos; });
  if (it == runs.begin()) {
    return nullptr;
  }
  const ChangeRun& run = *(it - 1);
  return pos < run.end() ? &run : nullptr;
}

// Closes the files of the sets it holds when it goes: a check opens them only while it runs.
struct Released {
  const ChangeSet* first = nullptr;
  const ChangeSet* second = nullptr;
  // first is set in both uses below, and second stays null in firstChangeIn.
  ~Released() {
    first->release();
    if (second != nullptr) {
      second->release();
    }
  }
};

}  // namespace

// When fstat fails, the identity fields keep their zero defaults, and read later compares the file
// against those.
ChangeSet ChangeSet::fromFile(const std::string& path, const PieceFile& file, int64_t base) {
  ChangeSet set;
  set.fromFile_ = true;
  set.path_ = path;
  set.base_ = base;
  struct stat info {};
  if (::fstat(file.fd.get(), &info) == 0) {
    set.device_ = info.st_dev;
    set.inode_ = info.st_ino;
    set.size_ = info.st_size;
    set.modified_ = nanoseconds(info.st_mtim);
    set.changedAt_ = nanoseconds(info.st_ctim);
  }
  return set;
}

// at is the buffer's size before the append, so it marks where this run's bytes start; a file set
// appends nothing, and read never uses its at.
void ChangeSet::addRun(int64_t pos, int64_t length, std::span<const uint8_t> bytes) {
  ChangeRun run{pos, length, bytes_.size()};
  if (!fromFile_) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  runs_.push_back(run);
  // Past 32768 runs, coarsen brings a file set down to at most 16384, so the next coarsen needs
  // more than 16384 further runs.
  if (fromFile_ && runs_.size() > kMaxFileRuns) {
    coarsen();
  }
}

void ChangeSet::coarsen() {
  // Each pass quadruples joinGap_ (32, 128, 512, ...) and compacts in place: kept is the last
  // surviving run, and each later run either stretches it or becomes the next survivor. Only file
  // sets get here, so bytes_ needs no change, and changed_ stays as it is.
  while (runs_.size() > kMaxFileRuns / 2) {
    joinGap_ *= 4;
    size_t kept = 0;
    for (size_t i = 1; i < runs_.size(); ++i) {
      // With joinGap_ 128, runs [0,10) and [100,105) are 90 apart and become [0,105).
      if (runs_[i].pos - runs_[kept].end() <= joinGap_) {
        runs_[kept].length = runs_[i].end() - runs_[kept].pos;
      } else {
        runs_[++kept] = runs_[i];
      }
    }
    runs_.resize(kept + 1);
  }
}

// A byte at the end of the last run lengthens it, and any other position starts a new run, so
// callers must also go in increasing order.
void ChangeSet::addByte(int64_t pos, uint8_t original, uint8_t value) {
  if (original == value) {
    return;
  }
  if (!runs_.empty() && pos == runs_.back().end()) {
    runs_.back().length += 1;
    if (!fromFile_) {
      bytes_.push_back(value);
    }
  } else {
    addRun(pos, 1, std::span<const uint8_t>(&value, 1));
  }
  ++changed_;
}

void ChangeSet::addDifferences(int64_t pos, std::span<const uint8_t> original,
                               std::span<const uint8_t> edited) {
  // Bytes past the shorter span are never compared.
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
    // The run of differences from there, with equal stretches of up to joinGap_ inside it.
    size_t end = at + 1;
    size_t lastDifferent = at;
    size_t differences = 1;
    // The run goes on while the distance from the last differing byte is at most joinGap_, and the
    // slice below stops at that byte. With joinGap_ 32 and differences at 0, 20 and 60, the scan
    // stops at 53 and gives the run [0,21) with 2 differences. The next pass starts at 21 and
    // finds 60.
    while (end < size && static_cast<int64_t>(end - lastDifferent) <= joinGap_) {
      if (original[end] != edited[end]) {
        lastDifferent = end;
        ++differences;
      }
      ++end;
    }
    const int64_t runPos = pos + static_cast<int64_t>(at);
    const std::span<const uint8_t> bytes = edited.subspan(at, lastDifferent + 1 - at);
    const int64_t lastEnd = runs_.empty() ? 0 : runs_.back().end();
    // Joined to the run before, with the package's own bytes in between: in memory only where
    // those bytes are at hand, in this call's span.
    const bool join = !runs_.empty() && runPos - lastEnd <= joinGap_ && runPos >= lastEnd &&
                      (fromFile_ || lastEnd >= pos);
    if (join) {
      ChangeRun& last = runs_.back();
      if (!fromFile_) {
        // The gap [lastEnd, runPos) is copied from original, starting at lastEnd's place in this
        // span, so the buffer matches the run's new length. With pos 100, a last run ending at 105
        // and runPos 110, original[5,10) and then the edited bytes are appended.
        const auto gapStart = static_cast<size_t>(lastEnd - pos);
        bytes_.insert(bytes_.end(), original.begin() + static_cast<std::ptrdiff_t>(gapStart),
                      original.begin() + static_cast<std::ptrdiff_t>(at));
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
      }
      last.length = runPos + static_cast<int64_t>(bytes.size()) - last.pos;
    } else {
      addRun(runPos, static_cast<int64_t>(bytes.size()), bytes);
    }
    // Only the differing bytes are counted, not the equal bytes joined in between.
    changed_ += differences;
    at = lastDifferent + 1;
  }
}

// Const so that the const checks can close the file; fd_ is mutable.
void ChangeSet::release() const {
  fd_ = UniqueFd();
}

bool ChangeSet::read(int64_t pos, std::span<uint8_t> into, std::span<const uint8_t> package,
                     std::string& error) const {
  if (into.empty()) {
    return true;
  }
  const ChangeRun* run = runAt(runs_, pos);
  // A range that crosses from one run into the next fails, so callers clamp each read to a single
  // run.
  if (run == nullptr || pos + static_cast<int64_t>(into.size()) > run->end()) {
    error = "internal error: a read outside the changes";
    return false;
  }
  if (!fromFile_) {
    std::memcpy(into.data(), bytes_.data() + run->at + static_cast<size_t>(pos - run->pos),
                into.size());
    return true;
  }
  // Closing the file makes the next read reopen it and repeat the identity check.
  const auto changedMeanwhile = [&] {
    error = "changed while it was read";
    fd_ = UniqueFd();
    return false;
  };
  if (fd_.get() < 0) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = std::string("cannot be read again: ") + std::strerror(errno);
      return false;
    }
    fd_ = UniqueFd(fd);
  }
  struct stat info {};
  // The reopened path must still be the compared file: the same device and inode, size, and
  // modification and change times to the nanosecond.
  if (::fstat(fd_.get(), &info) != 0 || info.st_dev != device_ || info.st_ino != inode_ ||
      info.st_size != size_ || nanoseconds(info.st_mtim) != modified_ ||
      nanoseconds(info.st_ctim) != changedAt_) {
    return changedMeanwhile();
  }
  size_t got = 0;
  // Short reads go on, and an interrupted read is retried; a read of zero means the file ended
  // early. The file offset is pos - base_: with base_ 4096, pos 5000 reads file offset 904.
  while (got < into.size()) {
    const ssize_t n = ::pread(fd_.get(), into.data() + got, into.size() - got,
                              static_cast<off_t>(pos - base_) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = std::string("cannot be read again: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) {
      return changedMeanwhile();
    }
    got += static_cast<size_t>(n);
  }
  // A file's bytes cannot be taken back, so after each read the dropped ranges are overwritten
  // with the package's bytes.
  for (const auto& [from, to] : dropped_) {
    const int64_t begin = std::max(from, pos);
    const int64_t end = std::min(to, pos + static_cast<int64_t>(into.size()));
    for (int64_t p = begin; p < end; ++p) {
      into[static_cast<size_t>(p - pos)] = package[static_cast<size_t>(p)];
    }
  }
  return true;
}

void ChangeSet::drop(int64_t from, int64_t to, std::span<const uint8_t> package) {
  for (const ChangeRun& run : runs_) {
    const int64_t begin = std::max(from, run.pos);
    const int64_t end = std::min(to, run.end());
    if (begin >= end) {
      continue;
    }
    if (!fromFile_) {
      // A set made in memory puts the package's byte back into its buffer and uncounts each byte
      // that differed.
      for (int64_t pos = begin; pos < end; ++pos) {
        uint8_t& value = bytes_[run.at + static_cast<size_t>(pos - run.pos)];
        const uint8_t original = package[static_cast<size_t>(pos)];
        if (value != original) {
          value = original;
          --changed_;
        }
      }
      continue;
    }
    // A file set counts the bytes that still differ before recording the range. Because read
    // already applies earlier drops, a range dropped twice is not uncounted twice. A failed read
    // leaves changed_ alone, but the range is still recorded.
    std::vector<uint8_t> bytes(static_cast<size_t>(end - begin));
    std::string error;
    if (read(begin, bytes, package, error)) {
      for (int64_t pos = begin; pos < end; ++pos) {
        if (bytes[static_cast<size_t>(pos - begin)] != package[static_cast<size_t>(pos)]) {
          --changed_;
        }
      }
    }
    dropped_.emplace_back(begin, end);
  }
}

std::optional<int64_t> firstConflict(const ChangeSet& a, const ChangeSet& b,
                                     std::span<const uint8_t> package, std::string& error) {
  const Released released{&a, &b};
  const std::vector<ChangeRun>& left = a.runs();
  const std::vector<ChangeRun>& right = b.runs();
  std::vector<uint8_t> u;
  std::vector<uint8_t> v;
  size_t i = 0;
  size_t j = 0;
  // A merge over both sorted run lists: each pair's overlap is checked, then the run that ends
  // first is passed. On a tie the left one is passed and the right one meets the left's next run.
  // Pairs that do not overlap give begin >= end and check nothing.
  while (i < left.size() && j < right.size()) {
    const ChangeRun& x = left[i];
    const ChangeRun& y = right[j];
    const int64_t begin = std::max(x.pos, y.pos);
    const int64_t end = std::min(x.end(), y.end());
    // Windows of at most 65536 bytes keep both buffers bounded however long the runs are.
    for (int64_t from = begin; from < end; from += kWindow) {
      const auto count = static_cast<size_t>(std::min(kWindow, end - from));
      u.resize(count);
      v.resize(count);
      if (!a.read(from, u, package, error) || !b.read(from, v, package, error)) {
        return std::nullopt;
      }
      for (size_t k = 0; k < count; ++k) {
        const uint8_t original = package[static_cast<size_t>(from) + k];
        // A byte conflicts only when both sets change it and give it different values.
        if (u[k] != original && v[k] != original && u[k] != v[k]) {
          return from + static_cast<int64_t>(k);
        }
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

std::optional<int64_t> firstChangeIn(const ChangeSet& changes, int64_t from, int64_t to,
                                     std::span<const uint8_t> package, std::string& error) {
  const Released released{&changes};
  std::vector<uint8_t> bytes;
  // Runs come in offset order, so the first differing byte found is the lowest; a run outside
  // [from, to) gives an empty range and is skipped.
  for (const ChangeRun& run : changes.runs()) {
    const int64_t begin = std::max(from, run.pos);
    const int64_t end = std::min(to, run.end());
    for (int64_t at = begin; at < end; at += kWindow) {
      const auto count = static_cast<size_t>(std::min(kWindow, end - at));
      bytes.resize(count);
      if (!changes.read(at, bytes, package, error)) {
        return std::nullopt;
      }
      for (size_t k = 0; k < count; ++k) {
        if (bytes[k] != package[static_cast<size_t>(at) + k]) {
          return at + static_cast<int64_t>(k);
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace kelbo
