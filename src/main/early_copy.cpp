#include "main/early_copy.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include "io/helper_threads.h"

namespace kelbo {

namespace {

// A part of the body: big enough that taking one costs nothing beside copying it, small
// enough that the two copiers end close together.
constexpr uint64_t kPart = uint64_t{4} << 20;

// A new thread starts on its parent's processor and can wait there for longer than the copy
// takes before the scheduler moves it: the worker is sent to the process's other processors
// from the start, where it has any. The system may still move either thread later.
void startElsewhere(std::jthread& worker) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int here = ::sched_getcpu();
  if (here < 0 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
      !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) {
    return;
  }
  CPU_CLR(here, &allowed);
  ::pthread_setaffinity_np(worker.native_handle(), sizeof allowed, &allowed);
}

}  // namespace

EarlyCopy::EarlyCopy(const PackageReader& package, const Piece& piece, OutputFile out)
    : package_(package),
      piece_(piece),
      body_(static_cast<uint64_t>(piece.rawBytes() - 1)),
      out_(std::move(out)) {
  if (!helperThreadsAllowed()) {
    return;  // finish() copies every part
  }
  try {
    worker_ = std::jthread([this] {
      std::unique_ptr<uint8_t[]> block;
      copyParts(block);
    });
    startElsewhere(worker_);
  } catch (const std::system_error&) {
    // No thread to be had (a limit on processes or on memory): finish() copies every part.
  }
}

EarlyCopy::~EarlyCopy() {
  finish();
}

void EarlyCopy::copyParts(std::unique_ptr<uint8_t[]>& block) {
  // Once a write has failed (a full disk, a limit on the file's size), the rest is not tried.
  while (out_.error() == 0) {
    const uint64_t from = nextPart_.fetch_add(1, std::memory_order_relaxed) * kPart;
    if (from >= body_) {
      return;
    }
    const uint64_t size = std::min(kPart, body_ - from);
    if (!block) {
      block = std::make_unique_for_overwrite<uint8_t[]>(OutputFile::kCopyBlock);
    }
    const std::span<uint8_t> room(block.get(), OutputFile::kCopyBlock);
    uint64_t done = out_.copyRangeTo(from, package_,
                                     int64_t{piece_.pos} + static_cast<int64_t>(from), size, room);
    if (done < size && out_.error() == 0) {
      // Past the end of the package (not a write that failed): FF.
      std::fill(room.begin(), room.end(), kPastEnd);
      while (done < size) {
        const auto step = static_cast<size_t>(std::min<uint64_t>(size - done, room.size()));
        if (!out_.writeAt(from + done, room.first(step))) {
          break;
        }
        done += step;
      }
    }
  }
}

void EarlyCopy::end(uint8_t lastByte) {
  out_.writeAt(body_, std::span(&lastByte, 1));
}

bool EarlyCopy::finish() {
  if (finished_) {
    return written_;
  }
  finished_ = true;
  std::unique_ptr<uint8_t[]> block;
  copyParts(block);
  if (worker_.joinable()) {
    worker_.join();
  }
  written_ = out_.close();
  return written_;
}

}  // namespace kelbo
