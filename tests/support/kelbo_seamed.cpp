// kelbo with the seams of its run set for the tests: KELBO_PROGRESS_DELAY_MS=N draws the progress
// line once the run has taken N milliseconds (0: at once, so that a short run shows it).
#include <chrono>
#include <cstdlib>

#include "main/run.h"

int main(int argc, char** argv) {
  kelbo::RunSeams seams;
  if (const char* delay = std::getenv("KELBO_PROGRESS_DELAY_MS")) {
    seams.progressDelay = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
  }
  return kelbo::kelboMain(argc, argv, seams);
}
