#include "pack/problems.h"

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

}  // namespace kelbo
