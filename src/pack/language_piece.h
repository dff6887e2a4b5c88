// A language file against the string segment kelbo rendered it from.
#pragma once

#include <span>
#include <string>

#include "pack/piece_edit.h"
#include "pack/piece_file.h"
#include "pack/problems.h"
#include "package/layout.h"

namespace kelbo {

// Decodes `file` (a lang_NNN.txt at `path`) into the bytes of `piece`'s segment and gives what
// differs from the package; adds a problem for each fault of the file.
PieceEdit packLanguagePiece(PieceFile& file, const std::string& path, const Piece& piece,
                            std::span<const uint8_t> package, Problems& problems);

}  // namespace kelbo
