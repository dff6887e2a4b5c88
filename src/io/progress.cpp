/*
 * Draws one status line on a terminal descriptor and rewrites it in place with a carriage return
 * and an erase-to-end sequence. Drawing waits for a start-up delay and is limited by a redraw
 * interval, both measured with the injected clock; a failed write stops all further drawing.
 */
#include "io/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kelbo {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);  // at most this often
constexpr const char* kEraseToEnd = "\x1b[K";

std::string mebibytes(int64_t bytes) {
  char text[32];
  // The size is divided by 1024 squared, so 1572864 bytes gives "1.5".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

Progress::Progress(int fd, bool terminal, std::string program, int64_t totalBytes, Clock clock,
                   std::chrono::milliseconds delay)
    : fd_(fd),
      active_(terminal),
      program_(std::move(program)),
      total_(totalBytes),
      clock_(std::move(clock)),
      delay_(delay),
      start_(clock_()) {}

Progress Progress::onStandardError(std::string program, int64_t totalBytes,
                                   std::chrono::milliseconds delay) {
  return Progress(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1, std::move(program), totalBytes,
                  &std::chrono::steady_clock::now, delay);
}

Progress::~Progress() {
  finish();
}

std::string Progress::describe(const std::string& program, int64_t bytesDone, int64_t totalBytes,
                               int64_t piecesWritten) {
  std::string text = program + ": ";
  if (totalBytes > 0) {
    // The done count is clamped to between 0 and the total, so overshooting shows 100%. The
    // percentage uses integer division: 1 of 3 bytes shows 33%.
    const int64_t done = bytesDone < 0 ? 0 : (bytesDone > totalBytes ? totalBytes : bytesDone);
    text += std::to_string(done * 100 / totalBytes) + "% (" + mebibytes(done) + " of " +
            mebibytes(totalBytes) + " MiB)";
  } else {
    // Without a total, only the amount done is shown.
    text += mebibytes(bytesDone) + " MiB";
  }
  text += ", " + std::to_string(piecesWritten) +
          (piecesWritten == 1 ? " piece written" : " pieces written");
  return text;
}

void Progress::update(int64_t bytesDone, int64_t piecesWritten) {
  if (!active_) {
    return;
  }
  const auto now = clock_();
  // More than the delay must have passed (a delay of 0: at once).
  const bool early = delay_.count() > 0 && now - start_ <= delay_;
  // The redraw limit applies only once a line is shown. nextStage resets lastDrawn_ to the clock's
  // epoch, which makes the gap large, so the next call draws.
  if (early || (shown_ && now - lastDrawn_ < kRedraw)) {
    return;
  }
  lastDrawn_ = now;
  shown_ = true;
  write("\r" + describe(program_, bytesDone, total_, piecesWritten) + kEraseToEnd);
}

void Progress::clear() {
  if (shown_) {
    write(std::string("\r") + kEraseToEnd);
    shown_ = false;
  }
}

void Progress::finish() {
  clear();
  active_ = false;
}

void Progress::write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A write of zero bytes also stops drawing; retrying it could loop forever.
    if (n <= 0) {
      active_ = false;  // a terminal that went away: stop drawing
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace kelbo
