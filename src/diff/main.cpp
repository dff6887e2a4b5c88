// kelbo-diff [--old] [--json] [--sheet FILE.png] A B: what changed between two packages.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diff/diff_run.h"
#include "io/standard_streams.h"

int main(int argc, char** argv) {
  // Before anything is opened: no package may take a standard stream's place.
  if (!kelbo::standStandardDescriptors()) {
    return kelbo::kDiffTrouble;
  }
  kelbo::reportFileSizeLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  kelbo::WatchedOutput out(STDOUT_FILENO);
  std::FILE* report = out.stream() != nullptr ? out.stream() : stdout;
  int status = kelbo::runWithinMemory(
      "kelbo-diff", kelbo::kDiffTrouble, [&] { return kelbo::diffMain(args, report, stderr); },
      [&] { std::fflush(report); });
  if (const int error = out.flush(); error != 0) {
    // A report that could not be written is trouble, whatever it would have said.
    std::fputs(kelbo::writeErrorLine("kelbo-diff", error).c_str(), stderr);
    status = kelbo::kDiffTrouble;
  }
  return status;
}
