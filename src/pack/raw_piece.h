// A raw piece's file (a region, the firmware image, a font) against the bytes kelbo wrote for
// it: the file must keep its length, and only bytes inside the package may change.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pack/change_set.h"
#include "pack/piece_file.h"
#include "pack/problems.h"
#include "package/layout.h"

namespace kelbo {

struct RawPiece {
  std::string path;  // the file, as problems name it
  Piece logged;      // the piece as extract.log has it: its offset, count and file length
  // The file's last byte as kelbo wrote it: the package's byte (FF past the end), or for the
  // firmware image the corrected checksum.
  uint8_t lastByte = 0;
  // The last byte is the firmware image's checksum, set anew after every edit: a change of it
  // is no change of the package.
  bool lastIsChecksum = false;
};

struct RawEdit {
  ChangeSet changes;
  bool checksumEdited = false;  // the file's checksum byte differs from what kelbo wrote
};

// Compares `file` with what kelbo wrote for `piece` from `package`, a block at a time. Adds a
// problem for a file of another length, a changed byte past the end of the package, an edit of
// the one-byte file of an empty piece, or a read error.
RawEdit compareRawPiece(PieceFile& file, const RawPiece& piece, std::span<const uint8_t> package,
                        Problems& problems);

}  // namespace kelbo
