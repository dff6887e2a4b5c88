// Writes the demo package: make_demo_package OUTPUT [SIZE_MIB]
//
// Without SIZE_MIB the package is small (256 KiB); with it, the firmware's code is padded so
// that the package is SIZE_MIB MiB, for measurements on large packages. The output is the same
// on every run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "package_builder/demo_package.h"

namespace {

// Packages must stay below 2 GiB, so that every offset fits a signed 32-bit number.
constexpr long kMaxSizeMib = 2047;

int usage() {
  std::fprintf(stderr, "usage: make_demo_package OUTPUT [SIZE_MIB]\n");
  std::fprintf(stderr, "  SIZE_MIB: package size in MiB, 1 to %ld (default: 256 KiB)\n",
               kMaxSizeMib);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    return usage();
  }
  size_t size = kelbo::build::kDemoPackageSize;
  if (argc == 3) {
    char* end = nullptr;
    errno = 0;
    const long mib = std::strtol(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0' || mib < 1 || mib > kMaxSizeMib) {
      return usage();
    }
    size = static_cast<size_t>(mib) << 20;
  }
  kelbo::build::Bytes package;
  try {
    package = kelbo::build::buildDemoPackage(size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_package: %s\n", e.what());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package.data()),
            static_cast<std::streamsize>(package.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_demo_package: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
