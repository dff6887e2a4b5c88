// kelbo [OPTION]... PACKAGE [/old]: unpacks a device firmware package into the current
// directory (or the one -C names), or prints its layout.
#include <cstdio>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/standard_streams.h"
#include "main/diagnostics.h"
#include "main/run.h"

int main(int argc, char** argv) {
  // Before anything is opened: the package must not become standard input, nor extract.log
  // standard output.
  if (!kelbo::standStandardDescriptors()) {
    return kelbo::kStatusNotUnpacked;
  }
  kelbo::reportFileSizeLimit();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  kelbo::Console console(stdout, kelbo::Console::Background{});
  int status = kelbo::run(args, console, stderr);
  console.flush();
  if (const int error = console.writeError(); error != 0) {
    std::fputs(kelbo::writeErrorLine("kelbo", error).c_str(), stderr);
    if (status == kelbo::kStatusUnpacked) {
      status = kelbo::kStatusNotUnpacked;
    }
  }
  return status;
}
