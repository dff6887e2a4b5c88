// kelbo-pack with a stop for the tests: KELBO_PACK_STOP_AT=listed, compared, written or flushed
// makes the run stop itself (SIGSTOP) at that point, so that a test can change ORIGINAL, take OUT's
// name, signal or kill the run there, then let it go on. KELBO_PACK_NAMED_TEMPORARY=1 writes
// OUT to a named temporary file, as on a file system without unnamed files.
// KELBO_PROGRESS_DELAY_MS=N draws the progress line once the run has taken N milliseconds (0: at
// once, so that a short run shows it).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace {

kelbo::PackStep stopAt = kelbo::PackStep::kListed;

void stopHere(kelbo::PackStep step) {
  if (step == stopAt) {
    std::raise(SIGSTOP);
  }
}

}  // namespace

int main(int argc, char** argv) {
  kelbo::PackSeams seams;
  if (const char* stop = std::getenv("KELBO_PACK_STOP_AT")) {
    const std::string name = stop;
    stopAt = name == "listed"     ? kelbo::PackStep::kListed
             : name == "compared" ? kelbo::PackStep::kCompared
             : name == "flushed"  ? kelbo::PackStep::kFlushed
                                  : kelbo::PackStep::kWritten;
    seams.atStep = stopHere;
  }
  if (const char* named = std::getenv("KELBO_PACK_NAMED_TEMPORARY")) {
    seams.namedTemporary = std::strcmp(named, "1") == 0;
  }
  if (const char* delay = std::getenv("KELBO_PROGRESS_DELAY_MS")) {
    seams.progressDelay = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = kelbo::packMain(args, stdout, stderr, seams);
  std::fflush(stdout);
  return status;
}
