// kelbo --list: a package's layout as aligned text, one line per piece of a run that can
// create every file, then the address map.
#pragma once

#include <string>

#include "main/run_outcome.h"
#include "package/layout.h"

namespace kelbo {

// The whole listing, every line ending in "\n". `bytes` reads the package, for the number of
// strings in each language.
//
//   package   262144 bytes, magic KpGr, firmware image at 0000704Bh
//   FILE          ROLE      OFFSET    COUNT     ADDRESS   AT A GLANCE
//   header.bin    region    00000000  0000003C  -
//   fw_all.bin    firmware  0000704B  00038FB5  10000000  checksum byte 31, corrected to 6B
//   lang_001.txt  language  0003E82B  0000018D  100377E0  46 strings, 397 bytes
//   image001.lbm  image     0003F6EF  0000002D  100386A4  11 x 11, depth 2
//   font002.bin   font      0003FB1B  000004AA  10038AD0  new layout, code page 1250, vector
//   address map
//     refStart      0003E7DBh
//     ...
//     strRefOffset  absent
std::string layoutListing(const Layout& layout, const PackageBytes& bytes);

}  // namespace kelbo
