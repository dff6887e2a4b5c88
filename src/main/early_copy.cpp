#include "main/early_copy.h"

#include <pthread.h>
#include <sched.h>

#include <utility>

namespace kelbo {

namespace {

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
    : package_(package), piece_(piece) {
  worker_ = std::jthread([this, file = std::move(out)]() mutable { copy(std::move(file)); });
  startElsewhere(worker_);
}

EarlyCopy::~EarlyCopy() {
  finish();
}

void EarlyCopy::copy(OutputFile out) {
  const auto body = static_cast<uint64_t>(int64_t{piece_.count} - 1);
  const uint64_t copied = out.copyRange(package_, piece_.pos, body);
  out.fill(kPastEnd, body - copied);
  std::optional<uint8_t> lastByte;
  {
    std::unique_lock lock(mutex_);
    endGiven_.wait(lock, [this] { return ended_; });
    lastByte = lastByte_;
  }
  if (lastByte) {
    out.put(*lastByte);
  }
  out.close();
}

void EarlyCopy::giveEnd(std::optional<uint8_t> lastByte) {
  {
    const std::lock_guard lock(mutex_);
    if (ended_) {
      return;
    }
    ended_ = true;
    lastByte_ = lastByte;
  }
  endGiven_.notify_one();
}

void EarlyCopy::end(uint8_t lastByte) {
  giveEnd(lastByte);
}

void EarlyCopy::finish() {
  giveEnd(std::nullopt);
  if (worker_.joinable()) {
    worker_.join();
  }
}

}  // namespace kelbo
