// Standard output of a run. Messages are printed exactly as given; a captured console keeps
// them in memory instead, so that the phases can be checked without a process.
#pragma once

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

  void print(std::string_view text);
  void printLine(std::string_view text);
  [[gnu::format(printf, 2, 3)]] void printf(const char* format, ...);
  void flush();

  const std::string& text() const { return captured_; }

 private:
  std::FILE* stream_ = nullptr;
  std::string captured_;
};

}  // namespace kelbo
