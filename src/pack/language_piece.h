// A language file against the string segment kelbo rendered it from.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "pack/language_file.h"
#include "pack/piece_edit.h"
#include "pack/piece_file.h"
#include "pack/problems.h"
#include "package/layout.h"

namespace kelbo {

// The segment's bytes in `package`: the piece's count of bytes at its offset, as far as the
// package holds them; none for a count of 0 or less.
std::span<const uint8_t> originalSegment(const Piece& piece, std::span<const uint8_t> package);

// Decodes `file` (a lang_NNN.txt at `path`) into the bytes of `piece`'s segment; adds a problem
// for each fault of the file (and gives nothing when there is one) and a warning for each line
// that may be a mistake.
std::optional<LanguageSegment> readLanguagePiece(PieceFile& file, const std::string& path,
                                                 const Piece& piece,
                                                 std::span<const uint8_t> package,
                                                 Problems& problems, Problems& warnings);

// The same, as what differs from the package.
PieceEdit packLanguagePiece(PieceFile& file, const std::string& path, const Piece& piece,
                            std::span<const uint8_t> package, Problems& problems,
                            Problems& warnings);

}  // namespace kelbo
