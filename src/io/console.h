// Standard output of a run. Messages are printed exactly as given; a captured console keeps
// them in memory instead, so that the phases can be checked without a process. A console with
// a printer of its own writes from a thread of its own, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/background_printer.h"
#include "io/text_room.h"

namespace kelbo {

class Console {
 public:
  // Prints to `stream` (normally stdout).
  explicit Console(std::FILE* stream);
  // Prints to `stream` through a thread of its own, which turns the candidate lines into text
  // and writes while the run goes on: for a run that can print millions of them. Where no
  // thread can be started, the console writes itself, as the one above does.
  struct Background {};
  Console(std::FILE* stream, Background);
  // Keeps everything printed in text().
  Console() : buffer_(kInitialCapture), limit_(SIZE_MAX) {}
  // Drops everything printed: for a run whose messages nobody reads.
  struct Discard {};
  explicit Console(Discard) : buffer_(2 * kDiscardBlock), limit_(kDiscardBlock), discard_(true) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() { flush(); }

  void print(std::string_view text) {
    char* at = reserve(text.size());
    std::memcpy(at, text.data(), text.size());
    commit(text.size());
  }
  void printLine(std::string_view text);
  [[gnu::format(printf, 2, 3)]] void printf(const char* format, ...);
  // Writes out everything printed so far (with a printer of its own: waits until it is).
  void flush();
  // After flush(): the errno of the first write to the stream that failed, 0 when every write
  // went out. What a failed stream does not take is dropped, and the run goes on.
  int writeError() const;

  // For every value, `before`, the value's 32-bit pattern as eight upper-case hex digits and
  // `after`: the lines of a scan's candidates, which can be millions, written without a call
  // for each.
  void printHex8Lines(std::string_view before, std::span<const int32_t> values,
                      std::string_view after);

  std::string text() const { return std::string(buffer_.data(), used_); }

 private:
  // Room for `length` more bytes at the end of the text.
  char* reserve(size_t length) {
    if (buffer_.size() - used_ < length) {
      grow(length);
    }
    return buffer_.data() + used_;
  }
  void commit(size_t length) {
    used_ += length;
    if (used_ >= limit_) {
      spill();
    }
  }
  void grow(size_t length);
  // Makes room: the text goes to the stream, or to the printer.
  void spill();
  // Hands what is gathered to the printer.
  void handOver();

  // Text waiting for the stream, written out in blocks of kBlock; everything when captured.
  static constexpr size_t kBlock = 1 << 17;
  // With a printer of its own, the text between its batches of candidates is small.
  static constexpr size_t kPrinterText = 1 << 15;
  static constexpr size_t kInitialCapture = 1 << 12;
  static constexpr size_t kDiscardBlock = 1 << 12;  // dropped as soon as this much is printed
  // Candidate values gathered for the printer before they are handed over.
  static constexpr size_t kPrinterValues = size_t{1} << 14;
  std::FILE* stream_ = nullptr;
  TextRoom buffer_;
  size_t used_ = 0;
  size_t limit_ = kBlock;  // flushed (or dropped) from here on; never when captured
  bool discard_ = false;
  int error_ = 0;  // the first write that failed, without a printer
  // With a printer of its own: the values and where their lines go between the text, and the
  // printer.
  PrintBatch batch_;
  std::unique_ptr<BackgroundPrinter> printer_;
};

}  // namespace kelbo
