// A line on standard error that shows how far a long run is: bytes of the package done and
// pieces written, redrawn in place. Only on a terminal, and only once the run has taken more
// than a second; a run that is quicker, or whose standard error is a file or a pipe, shows
// nothing at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kelbo {

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Draws on `fd` when `terminal` is true. `program` begins the line ("kelbo",
  // "kelbo-pack"); `totalBytes` is the size of the work (the package). The clock starts now;
  // nothing is drawn until `delay` has passed.
  Progress(int fd, bool terminal, std::string program, int64_t totalBytes,
           Clock clock = &std::chrono::steady_clock::now, std::chrono::milliseconds delay = kDelay);
  static constexpr std::chrono::milliseconds kDelay{1000};

  // On standard error, when it is a terminal.
  static Progress onStandardError(std::string program, int64_t totalBytes,
                                  std::chrono::milliseconds delay = kDelay);

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Erases the line, as finish() does.
  ~Progress();

  // How far the run is. Cheap enough to call for every piece or chunk: it looks at the clock
  // and draws only after the first second, and then at most ten times a second.
  void update(int64_t bytesDone, int64_t piecesWritten);

  // Erases the line, if one is shown, so that what is printed next starts on a clean line
  // (call it before standard output is flushed to the same terminal). The next update draws
  // it again.
  void clear();

  // True when the line may be drawn at all: on a terminal.
  bool active() const { return active_; }

  // Erases the line for good: later updates draw nothing.
  void finish();

  // The next stage of a run: `program` begins the line from now on, and `totalBytes` is the
  // size of the stage's work; the next update draws at once (once the delay has passed).
  void nextStage(std::string program, int64_t totalBytes) {
    program_ = std::move(program);
    total_ = totalBytes;
    lastDrawn_ = {};
  }

  // The text of the line, without the carriage return and the erase sequence.
  static std::string describe(const std::string& program, int64_t bytesDone, int64_t totalBytes,
                              int64_t piecesWritten);

 private:
  void write(const std::string& text);

  int fd_;
  bool active_;
  std::string program_;
  int64_t total_;
  Clock clock_;
  std::chrono::milliseconds delay_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool shown_ = false;
};

}  // namespace kelbo
