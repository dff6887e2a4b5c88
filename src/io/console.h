// Standard output of a run. Messages are printed exactly as given; a captured console keeps
// them in memory instead, so that the phases can be checked without a process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

class Console {
 public:
  // Prints to `stream` (normally stdout).
  explicit Console(std::FILE* stream);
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
  // `before`, `value` as eight upper-case hex digits, `after`: the form of the lines a scan
  // prints once per candidate, without a printf call for each.
  void printHex8(std::string_view before, uint32_t value, std::string_view after) {
    const size_t length = before.size() + 8 + after.size();
    char* at = reserve(length);
    std::memcpy(at, before.data(), before.size());
    writeHex8(at + before.size(), value);
    std::memcpy(at + before.size() + 8, after.data(), after.size());
    commit(length);
  }
  void flush();

  // For every value, `before`, the value's 32-bit pattern as eight upper-case hex digits and
  // `after` (together at most kLineTemplate - 8 bytes): the lines of a scan's candidates, which
  // can be millions, written without a call for each.
  void printHex8Lines(std::string_view before, std::span<const int32_t> values,
                      std::string_view after);

  // Eight upper-case hex digits, the most significant first: each nibble is spread to a byte
  // of its own and turned into its digit in all eight bytes at once.
  static void writeHex8(char* at, uint32_t value) {
    uint64_t x = value;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;  // nibble k in byte k, lowest first
    const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    x += 0x3030303030303030ull + letters * 7;  // '0' to '9', and 'A' to 'F' where above 9
    x = __builtin_bswap64(x);
    std::memcpy(at, &x, sizeof x);
  }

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
      flush();
    }
  }
  void grow(size_t length);

  // Text waiting for the stream, written out in blocks of kBlock; everything when captured.
  static constexpr size_t kBlock = 1 << 17;
  static constexpr size_t kInitialCapture = 1 << 12;
  static constexpr size_t kDiscardBlock = 1 << 12;  // dropped as soon as this much is printed
  static constexpr size_t kLineTemplate = 32;
  std::FILE* stream_ = nullptr;
  std::vector<char> buffer_;
  size_t used_ = 0;
  size_t limit_ = kBlock;  // flushed (or dropped) from here on; never when captured
  bool discard_ = false;
};

}  // namespace kelbo
