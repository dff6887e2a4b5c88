// kelbo-diff [--old] [--json] [--sheet FILE.png] A B: what changed between two packages.
#include <cstdio>
#include <string>
#include <vector>

#include "diff/diff_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = kelbo::diffMain(args, stdout, stderr);
  if (std::fflush(stdout) != 0 && status != kelbo::kDiffTrouble) {
    std::fputs("kelbo-diff: standard output cannot be written\n", stderr);
    return kelbo::kDiffTrouble;
  }
  return status;
}
