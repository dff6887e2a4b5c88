// kelbo-pack [--force] [--check] ORIGINAL FOLDER OUT: builds a new package from the files that
// kelbo unpacked, after they were edited.
#include <cstdio>
#include <string>
#include <vector>

#include "pack/pack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = kelbo::packMain(args, stdout, stderr);
  std::fflush(stdout);
  return status;
}
