// What stands in the way of packing: each problem names its file and, where it helps, the line,
// in the form editors jump to.
#pragma once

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

}  // namespace kelbo
