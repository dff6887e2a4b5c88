// An image's ILBM file, or a PNG beside it or in its place, against the image kelbo converted.
#pragma once

#include <string>

#include "io/package_reader.h"
#include "pack/folder_names.h"
#include "pack/piece_edit.h"
#include "pack/problems.h"
#include "package/layout.h"

namespace kelbo {

// Reads `folder`/imageNNN.lbm and `folder`/imageNNN.png for `piece` (either may be missing;
// with `emptyIsMissing`, an empty .lbm is taken as missing) and gives the pixel bytes that
// differ from the package; adds a problem for each fault, and a warning where pixels that are
// not exactly a grey of the palette are packed as the nearest.
PieceEdit packImagePiece(const std::string& folder, const Piece& piece,
                         const PackageReader& package, bool emptyIsMissing, Problems& problems,
                         Problems& warnings);

}  // namespace kelbo
