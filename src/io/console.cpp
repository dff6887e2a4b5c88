/*
 * Gathers printed text in buffer_ and sends it on once it reaches limit_: to the stream, to a
 * BackgroundPrinter through handOver(), or nowhere when discarding. A captured console has no
 * reachable limit and keeps growing. Hex candidate lines go as raw values into batch_ when a
 * printer runs, and are otherwise formatted in place. flush() writes everything and, with a
 * printer, waits until it is written.
 */
#include "io/console.h"

#include <algorithm>
#include <cstdarg>
#include <system_error>
#include <vector>

#include "io/helper_threads.h"
#include "io/hex_lines.h"

namespace kelbo {

Console::Console(std::FILE* stream) : stream_(stream), buffer_(2 * kBlock) {}

// Starts with the printer's smaller buffer and limit; below, these become kBlock sizes when no
// printer could be made.
Console::Console(std::FILE* stream, Background)
    : stream_(stream), buffer_(2 * kPrinterText), limit_(kPrinterText) {
  if (helperThreadsAllowed()) {
    try {
      printer_ = std::make_unique<BackgroundPrinter>(stream);
    } catch (const std::system_error&) {
      // No thread to be had (a limit on processes or on memory).
    }
  }
  if (!printer_) {
    // The console writes itself.
    buffer_.grow(2 * kBlock, 0);
    limit_ = kBlock;
    return;
  }
  batch_.values.reserve(kPrinterValues);
}

int Console::writeError() const {
  return printer_ ? printer_->error() : error_;
}

void Console::grow(size_t length) {
  // A console bound to a stream, or discarding, sends its text off first, so its buffer grows only
  // for a piece larger than the free room; a captured one grows, at least doubling.
  if (stream_ != nullptr || discard_) {
    spill();
  }
  if (buffer_.size() - used_ < length) {
    buffer_.grow(std::max(2 * buffer_.size(), used_ + length), used_);
  }
}

void Console::spill() {
  if (printer_) {
    handOver();
  } else {
    flush();
  }
}

void Console::printLine(std::string_view text) {
  print(text);
  print("\n");
}

void Console::printHex8Lines(std::string_view before, std::span<const int32_t> values,
                             std::string_view after) {
  if (printer_) {
    // The values go to the printer as they are; it writes their lines.
    batch_.values.insert(batch_.values.end(), values.begin(), values.end());
    // used_ marks where in the batch text these lines go, so the printer writes the text up to
    // here before them.
    batch_.lines.push_back({used_, batch_.values.size(), std::string(before), std::string(after)});
    if (batch_.values.size() >= kPrinterValues) {
      handOver();
    }
    return;
  }
  const size_t length = before.size() + 8 + after.size();
  constexpr size_t kBatch = 4096;
  while (!values.empty()) {
    const size_t count = std::min(values.size(), kBatch);
    // kHex8LineSlack extra room is reserved, but only count * length is committed.
    char* at = reserve(count * length + kHex8LineSlack);
    writeHex8Lines(at, before, values.first(count), after);
    commit(count * length);
    values = values.subspan(count);
  }
}

void Console::handOver() {
  // With nothing gathered, no empty batch is handed over.
  if (used_ == 0 && batch_.values.empty()) {
    return;
  }
  // The buffer's storage becomes the batch text, and the returned batch's text storage becomes the
  // new buffer, so no text is copied.
  batch_.text.swap(buffer_);
  batch_.textUsed = used_;
  printer_->hand(batch_);  // gives back the batch written before, emptied
  buffer_.swap(batch_.text);
  buffer_.grow(2 * kPrinterText, 0);
  batch_.values.reserve(kPrinterValues);
  used_ = 0;
}

void Console::printf(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // vsnprintf consumes args, so the copy serves a second pass when the text is 256 bytes or
  // longer: a length of 300 gets a 301-byte vector for the terminator. A negative length prints
  // nothing.
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    print(std::string_view(small, static_cast<size_t>(length)));
  } else if (length >= 0) {
    std::vector<char> large(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    print(std::string_view(large.data(), static_cast<size_t>(length)));
  }
  va_end(again);
}

void Console::flush() {
  if (discard_) {
    used_ = 0;
    return;
  }
  if (printer_) {
    handOver();
    printer_->waitWritten();
    return;
  }
  if (stream_ != nullptr) {
    // What the stream cannot take is dropped; the first failure is kept.
    if (error_ == 0) {
      error_ = writeToStream(stream_, buffer_.data(), used_);
    }
    used_ = 0;
  }
}

}  // namespace kelbo
