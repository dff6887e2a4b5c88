// kelbo [OPTION]... PACKAGE [/old]: unpacks a device firmware package into the current
// directory (or the one -C names), or prints its layout.
#include <cstdio>
#include <string>
#include <vector>

#include "io/console.h"
#include "main/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  kelbo::Console console(stdout, kelbo::Console::Background{});
  const int status = kelbo::run(args, console, stderr);
  console.flush();
  return status;
}
