// kelbo-pack [--force] [--check] ORIGINAL FOLDER OUT: builds a new package from the files that
// kelbo unpacked, after they were edited.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/standard_streams.h"
#include "pack/pack.h"

int main(int argc, char** argv) {
  // Before anything is opened: no file may take a standard stream's place.
  if (!kelbo::standStandardDescriptors()) {
    return kelbo::kPackUnusable;
  }
  kelbo::reportFileSizeLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  kelbo::WatchedOutput out(STDOUT_FILENO);
  std::FILE* report = out.stream() != nullptr ? out.stream() : stdout;
  int status = kelbo::runWithinMemory(
      "kelbo-pack", kelbo::kPackUnusable, [&] { return kelbo::packMain(args, report, stderr); },
      [&] { std::fflush(report); });
  if (const int error = out.flush(); error != 0) {
    std::fputs(kelbo::writeErrorLine("kelbo-pack", error).c_str(), stderr);
    if (status == kelbo::kPackDone) {
      status = kelbo::kPackProblems;
    }
  }
  return status;
}
