#include "pack/image_piece.h"

namespace kelbo {

PieceEdit packImagePiece(const std::string& folder, const LoggedPiece& piece, const PackageReader&,
                         bool, Problems&) {
  return {folder + "/" + piece.name, piece.name, piece.pos, {}, {}};
}

}  // namespace kelbo
