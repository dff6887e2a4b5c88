// kelbo that kills itself with SIGKILL at a set point of putting its files in place, for the
// tests of what a kill leaves: KELBO_KILL_AT_RENAME=N ends it just before its Nth rename (1:
// the first), as a kill from outside could; KELBO_KILL_SIGNAL=S raises the signal S instead of
// SIGKILL (the program's own handlers then run). The stop point is here, not in the product: the
// program is linked with --wrap=renameat and --wrap=renameat2, so every rename kelbo makes
// passes through the counter below.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "main/run.h"

namespace {

std::atomic<long> renames{0};

void countRename() {
  static const long killAt = [] {
    const char* at = std::getenv("KELBO_KILL_AT_RENAME");
    return at != nullptr ? std::strtol(at, nullptr, 10) : 0L;
  }();
  static const int signal = [] {
    const char* number = std::getenv("KELBO_KILL_SIGNAL");
    return number != nullptr ? static_cast<int>(std::strtol(number, nullptr, 10)) : SIGKILL;
  }();
  if (killAt > 0 && renames.fetch_add(1) + 1 == killAt) {
    ::raise(signal);
  }
}

}  // namespace

extern "C" {
int __real_renameat(int, const char*, int, const char*);
int __real_renameat2(int, const char*, int, const char*, unsigned int);

int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to) {
  countRename();
  return __real_renameat(fromDir, from, toDir, to);
}

int __wrap_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  countRename();
  return __real_renameat2(fromDir, from, toDir, to, flags);
}
}

int main(int argc, char** argv) {
  return kelbo::kelboMain(argc, argv, kelbo::RunSeams{});
}
