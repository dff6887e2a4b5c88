// What stands in the way of packing: each problem names its file and, where it helps, the line,
// in the form editors jump to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelbo {

struct Problem {
  std::string file;
  int line = 0;  // 1-based; 0 when no line helps
  std::string message;
};

// "FILE:LINE: message", or "FILE: message" without a line.
std::string formatProblem(const Problem& problem);

using Problems = std::vector<Problem>;

// A package offset as messages and the report show it: eight upper-case hex digits of its
// 32-bit pattern.
std::string hex8(int64_t offset);

// "1 pixel", "2 pixels".
std::string plural(uint64_t count, const char* one, const char* many);

}  // namespace kelbo
