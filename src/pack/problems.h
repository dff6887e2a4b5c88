// What stands in the way of packing, and what may be a mistake without standing in its way:
// each problem or warning names its file and, where it helps, the line and column, in the form
// editors jump to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelbo {

struct Problem {
  std::string file;
  int line = 0;  // 1-based; 0 when no line helps
  std::string message;
  int column = 0;  // 1-based, in bytes of the line; 0 when no column helps
};

// "FILE:LINE:COLUMN: message", without the column or the line where there is none.
std::string formatProblem(const Problem& problem);

// The same with "warning: " before the message.
std::string formatWarning(const Problem& warning);

using Problems = std::vector<Problem>;

// A package offset as messages and the report show it: eight upper-case hex digits of its
// 32-bit pattern.
std::string hex8(int64_t offset);

// "1 pixel", "2 pixels".
std::string plural(uint64_t count, const char* one, const char* many);

// What a run found, for its last line: "2 problems, 1 warning".
std::string problemCount(uint64_t problems, uint64_t warnings);

}  // namespace kelbo
