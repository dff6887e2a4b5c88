#include "pack/problems.h"

#include <cstdio>

namespace kelbo {

std::string formatProblem(const Problem& problem) {
  std::string text = problem.file;
  if (problem.line > 0) {
    text += ':' + std::to_string(problem.line);
  }
  text += ": ";
  text += problem.message;
  return text;
}

std::string hex8(int64_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(offset));
  return text;
}

std::string plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace kelbo
