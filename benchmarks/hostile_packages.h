// Packages that stress one search or walk of kelbo each, built to a given size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "package_builder/package_builder.h"

namespace kelbo::bench {

struct HostileShape {
  std::string name;
  bool oldFontMode;  // run with /old
  bool writesFiles;  // writes files beyond the four fixed regions
  build::Bytes (*build)(size_t packageBytes);
};

// A firmware image dense with font signs; dense with old font signs (run with /old) with one
// font sign at the very end; dense with reference markers that never pair; an image table of
// tens of thousands of small images.
const std::vector<HostileShape>& hostileShapes();

}  // namespace kelbo::bench
