/*
 * Writes batches of text and hex candidate lines to a stream from a worker thread, with at most
 * one batch waiting and one being written. hand() swaps the caller's batch into pending_, waiting
 * while an earlier one is still unclaimed. run() swaps pending_ into working_, sets busy_ and
 * writes outside the lock, so the caller fills the next batch meanwhile. All output passes through
 * out_, which write() fills and writeOut() sends to writeToStream; after the first failed write,
 * gone_ makes everything later be dropped. The destructor sets stopping_ and joins, and run()
 * returns only once no batch is waiting.
 */
#include "io/background_printer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "io/hex_lines.h"

namespace kelbo {

namespace {

constexpr size_t kOutBlock = size_t{1} << 16;  // written out from this much on

}  // namespace

// Flushing first keeps bytes the stream has already buffered ahead of this text; a stream with no
// descriptor falls back to fwrite and a second flush.
int writeToStream(std::FILE* stream, const char* data, size_t size) {
  // Whatever the stream holds goes first; then the text, in as few writes as the system takes.
  if (std::fflush(stream) != 0) {
    return errno != 0 ? errno : EIO;
  }
  const int fd = ::fileno(stream);
  if (fd < 0) {
    const bool whole = std::fwrite(data, 1, size, stream) == size;
    if (std::fflush(stream) != 0 || !whole) {
      return errno != 0 ? errno : EIO;
    }
    return 0;
  }
  size_t done = 0;
  while (done < size) {
    // write may take only part, so the loop resumes at done; EINTR retries, and a return of 0 is
    // reported as EIO so the loop cannot spin.
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return wrote < 0 ? errno : EIO;  // standard output is gone
    }
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

BackgroundPrinter::BackgroundPrinter(std::FILE* stream)
    : stream_(stream), out_(2 * kOutBlock), thread_([this] { run(); }) {}

BackgroundPrinter::~BackgroundPrinter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundPrinter::hand(PrintBatch& batch) {
  {
    std::unique_lock lock(mutex_);
    // Only one batch waits at a time: a second hand() blocks until run() has taken the first.
    changed_.wait(lock, [this] { return !hasPending_; });
    std::swap(pending_, batch);
    hasPending_ = true;
  }
  changed_.notify_all();
}

void BackgroundPrinter::waitWritten() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !hasPending_ && !busy_; });
}

void BackgroundPrinter::run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return hasPending_ || stopping_; });
      if (!hasPending_) {
        return;  // stopping, and everything is written
      }
      std::swap(working_, pending_);  // pending_ gets the batch written before, emptied
      hasPending_ = false;
      busy_ = true;
    }
    // Wakes a hand() waiting for pending_ to empty.
    changed_.notify_all();
    write(working_);
    working_.clear();
    {
      const std::lock_guard lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
  }
}

void BackgroundPrinter::write(const PrintBatch& batch) {
  size_t textFrom = 0;
  size_t valuesFrom = 0;
  for (const PrintBatch::Lines& lines : batch.lines) {
    emit(batch.text.data() + textFrom, lines.textEnd - textFrom);
    textFrom = lines.textEnd;
    // Each line is before, eight digits and after: with before "  " and after "\n", length is 11.
    const size_t length = lines.before.size() + 8 + lines.after.size();
    while (valuesFrom < lines.valuesEnd) {
      // writeHex8Lines gets kHex8LineSlack bytes beyond its lines, as Console::printHex8Lines also
      // reserves.
      if (out_.size() - outUsed_ < length + kHex8LineSlack) {
        writeOut();
      }
      // Counts whole lines that fit while leaving the slack free; count is then capped by the
      // values this entry has left.
      const size_t room = (out_.size() - outUsed_ - kHex8LineSlack) / length;
      const size_t count = std::min(room, lines.valuesEnd - valuesFrom);
      const char* end =
          writeHex8Lines(out_.data() + outUsed_, lines.before,
                         std::span(batch.values).subspan(valuesFrom, count), lines.after);
      outUsed_ = static_cast<size_t>(end - out_.data());
      valuesFrom += count;
      // Sending out_ once it passes kOutBlock keeps each stream write near one block.
      if (outUsed_ >= kOutBlock) {
        writeOut();
      }
    }
  }
  // The text after the last lines entry, up to textUsed.
  emit(batch.text.data() + textFrom, batch.textUsed - textFrom);
  // Everything reaches the stream before busy_ clears, which waitWritten() relies on.
  writeOut();
}

void BackgroundPrinter::emit(const char* data, size_t size) {
  if (out_.size() - outUsed_ < size) {
    writeOut();
  }
  // A piece larger than the whole buffer goes straight to the stream instead of through out_.
  if (size > out_.size()) {
    if (!gone_) {
      error_ = writeToStream(stream_, data, size);
      gone_ = error_ != 0;
    }
    return;
  }
  std::copy_n(data, size, out_.data() + outUsed_);
  outUsed_ += size;
}

void BackgroundPrinter::writeOut() {
  // After a failure the gathered text is discarded, but outUsed_ still resets so the buffer keeps
  // its room.
  if (outUsed_ > 0 && !gone_) {
    error_ = writeToStream(stream_, out_.data(), outUsed_);
    gone_ = error_ != 0;
  }
  outUsed_ = 0;
}

}  // namespace kelbo
