// kelbo --sheet FILE.png PACKAGE: the contact sheet of a package, every image in one picture,
// for choosing what to edit; no other file is written and nothing is printed on standard output.
#pragma once

#include <cstdio>
#include <string>

namespace kelbo {

// Draws the sheet of `package` into `sheet`. Status 0 when it is drawn; 1 when the package
// cannot be opened or is rejected, or the sheet cannot be written (which is said on `errors`
// and leaves no sheet behind); 3 when the package changed while it was read.
int drawPackageSheet(const std::string& package, const std::string& sheet, bool oldFontMode,
                     std::FILE* errors);

}  // namespace kelbo
