// Standard output written by a thread of its own. The console gathers what is printed into a
// batch: text, and between its parts the values of candidate lines, not yet turned into text.
// The thread turns the values into their lines and writes the batch out, in order, while the
// run goes on; the next batch fills meanwhile.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/text_room.h"

namespace kelbo {

struct PrintBatch {
  // Lines k: the text from the end of the lines before (or the start) up to textEnd, then a
  // line of `before`, eight hex digits and `after` for each value up to valuesEnd.
  struct Lines {
    size_t textEnd;
    size_t valuesEnd;
    std::string before;
    std::string after;
  };
  TextRoom text;  // the first textUsed bytes are the batch's
  size_t textUsed = 0;
  std::vector<Lines> lines;
  std::vector<int32_t> values;

  // Empties it, keeping its room.
  void clear() {
    textUsed = 0;
    lines.clear();
    values.clear();
  }
};

class BackgroundPrinter {
 public:
  explicit BackgroundPrinter(std::FILE* stream);
  BackgroundPrinter(const BackgroundPrinter&) = delete;
  BackgroundPrinter& operator=(const BackgroundPrinter&) = delete;
  // Writes out what it was handed, then stops.
  ~BackgroundPrinter();

  // Hands `batch` over to be written and gives back an empty one in its place, as soon as
  // the batch handed over before has been taken up.
  void hand(PrintBatch& batch);
  // Waits until everything handed over has been written (or dropped, once the stream
  // refused a write).
  void waitWritten();
  // The errno of the first write the stream refused, 0 when none was; read after
  // waitWritten().
  int error() const { return error_; }

 private:
  void run();
  void write(const PrintBatch& batch);
  void emit(const char* data, size_t size);
  void writeOut();

  std::FILE* stream_;
  std::mutex mutex_;
  std::condition_variable changed_;
  PrintBatch pending_;
  bool hasPending_ = false;
  bool busy_ = false;
  bool stopping_ = false;
  // The thread's own: the batch it writes and the text it writes it through.
  PrintBatch working_;
  TextRoom out_;
  size_t outUsed_ = 0;
  bool gone_ = false;    // the stream refused a write: the rest is dropped
  int error_ = 0;        // why it refused
  std::jthread thread_;  // last: started once everything it uses is in place
};

// Writes `size` bytes to `stream`'s descriptor, after whatever `stream` holds in its own
// buffer. 0, or the errno of the write the stream refused (what it did not take is dropped).
int writeToStream(std::FILE* stream, const char* data, size_t size);

}  // namespace kelbo
