// Standard output of a run. Messages are printed exactly as given; a captured console keeps
// them in memory instead, so that the phases can be checked without a process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelbo {

class Console {
 public:
  // Prints to `stream` (normally stdout).
  explicit Console(std::FILE* stream) : stream_(stream) {}
  // Keeps everything printed in text().
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() { flush(); }

  void print(std::string_view text);
  void printLine(std::string_view text);
  [[gnu::format(printf, 2, 3)]] void printf(const char* format, ...);
  // `before`, `value` as eight upper-case hex digits, `after`: the form of the lines a scan
  // prints once per candidate, without a printf call for each.
  void printHex8(std::string_view before, uint32_t value, std::string_view after);
  void flush();

  const std::string& text() const { return captured_; }

 private:
  // Text waiting for the stream, written out in large blocks; everything when captured.
  std::FILE* stream_ = nullptr;
  std::string captured_;
};

}  // namespace kelbo
