// Writes the demo package: make_demo_package [-h|--help] [--release N] [--] OUTPUT [SIZE_MIB]
//
// Without SIZE_MIB the package is small (256 KiB); with it, the firmware's code is padded so
// that the package is SIZE_MIB MiB, for measurements on large packages. --release N writes the
// demo firmware's Nth version (1, the default, is the demo as it always was; see
// package_builder/demo_package.h for what each later one changes). The output is the same on
// every run.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "package_builder/demo_package.h"

namespace {

// Packages must stay below 2 GiB, so that every offset fits a signed 32-bit number.
constexpr long kMaxSizeMib = 2047;

void printUsage(std::FILE* to) {
  std::fprintf(to, "usage: make_demo_package [--release N] [--] OUTPUT [SIZE_MIB]\n");
  std::fprintf(to, "Writes the demo package to OUTPUT.\n");
  std::fprintf(to, "  SIZE_MIB     package size in MiB, 1 to %ld (default: 256 KiB)\n",
               kMaxSizeMib);
  std::fprintf(to,
               "  --release N  the demo firmware's version N, 1 to %d (default 1): each later one\n"
               "               inserts, removes and changes strings, swaps two languages, gives\n"
               "               the languages room and changes a few code bytes\n",
               kelbo::build::kDemoReleases);
  std::fprintf(to, "  -h, --help   print this text\n");
  std::fprintf(to, "Exit status: 0 written; 1 a usage error, or OUTPUT cannot be written.\n");
}

int usage() {
  printUsage(stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const option options[] = {{"help", no_argument, nullptr, 'h'},
                            {"release", required_argument, nullptr, 'r'},
                            {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int release = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, "+h", options, nullptr);
    if (c == -1) {
      break;
    }
    if (c == 'h') {
      printUsage(stdout);
      return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
    }
    if (c == 'r') {
      char* end = nullptr;
      const long number = std::strtol(optarg, &end, 10);
      if (end == optarg || *end != '\0' || number < 1 || number > kelbo::build::kDemoReleases) {
        std::fprintf(stderr, "make_demo_package: --release takes 1 to %d, not '%s'\n",
                     kelbo::build::kDemoReleases, optarg);
        return usage();
      }
      release = static_cast<int>(number);
      continue;
    }
    std::fprintf(stderr, "make_demo_package: unknown option '%s'\n", argv[optind - 1]);
    return usage();
  }
  const int operands = argc - optind;
  if (operands < 1 || operands > 2) {
    return usage();
  }
  const char* output = argv[optind];
  size_t size = kelbo::build::kDemoPackageSize;
  if (operands == 2) {
    const char* text = argv[optind + 1];
    char* end = nullptr;
    errno = 0;
    const long mib = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || mib < 1 || mib > kMaxSizeMib) {
      return usage();
    }
    size = static_cast<size_t>(mib) << 20;
  }
  kelbo::build::Bytes package;
  try {
    package = kelbo::build::buildDemoPackage(size, kelbo::build::DemoCode::Instructions, release);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_package: %s\n", e.what());
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package.data()),
            static_cast<std::streamsize>(package.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_demo_package: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
