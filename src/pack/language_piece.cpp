#include "pack/language_piece.h"

namespace kelbo {

PieceEdit packLanguagePiece(PieceFile&, const std::string& path, const LoggedPiece& piece,
                            std::span<const uint8_t>, Problems&) {
  return {path, piece.name, piece.pos, {}, {}};
}

}  // namespace kelbo
