/*
 * Formats problems and warnings as the one-line text the tool prints, with their file, line and
 * column in front, and shapes the numbers that messages share: package offsets in hex and counted
 * nouns.
 */
#include "pack/problems.h"

#include <cstdio>

#include "io/standard_streams.h"

namespace kelbo {

namespace {

std::string place(const Problem& problem) {
  std::string text = shownName(problem.file);
  if (problem.line > 0) {
    text += ':' + std::to_string(problem.line);
    if (problem.column > 0) {
      text += ':' + std::to_string(problem.column);
    }
  }
  return text + ": ";
}

}  // namespace

std::string formatProblem(const Problem& problem) {
  return place(problem) + oneLine(problem.message);
}

std::string formatWarning(const Problem& warning) {
  return place(warning) + "warning: " + oneLine(warning.message);
}

std::string hex8(int64_t offset) {
  char text[16];
  // The cast keeps the low 32 bits, so an offset of -1 shows as FFFFFFFF.
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(offset));
  return text;
}

std::string plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string problemCount(uint64_t problems, uint64_t warnings) {
  return plural(problems, "problem", "problems") + ", " + plural(warnings, "warning", "warnings");
}

}  // namespace kelbo
