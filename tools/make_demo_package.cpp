// Writes a sample package: make_demo_package OUTPUT
#include <cstdio>
#include <fstream>

#include "package_builder/package_builder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_demo_package OUTPUT\n");
    return 1;
  }
  kelbo::build::PackageSpec spec;
  spec.firmware.assign(256, 0x11);
  const kelbo::build::Bytes package = kelbo::build::buildPackage(spec);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(package.data()),
            static_cast<std::streamsize>(package.size()));
  return out ? 0 : 1;
}
