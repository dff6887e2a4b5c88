/*
 * Compares a raw piece's file with the package bytes kelbo wrote for it, reading the file in
 * blocks of at most 1 MiB rather than whole. Body bytes that lie inside the package become
 * differences in the returned ChangeSet. Body bytes past the package's end must still be the FF
 * padding. The file's last byte is judged on its own: as an empty piece's one byte, as the
 * firmware checksum, or as an ordinary package byte.
 */
#include "pack/raw_piece.h"

#include "package/layout.h"

#include <algorithm>
#include <vector>

namespace kelbo {

namespace {

// The buffer is this size, or the file's length where that is smaller.
constexpr size_t kBlock = size_t{1} << 20;

}  // namespace

RawEdit compareRawPiece(PieceFile& file, const RawPiece& piece, std::span<const uint8_t> package,
                        Problems& problems) {
  RawEdit edit;
  edit.changes = ChangeSet::fromFile(piece.path, file, piece.logged.pos);
  const auto size = static_cast<int64_t>(package.size());
  const int64_t length = piece.logged.rawBytes();
  // The length is checked before anything is compared, because the loop below walks package
  // offsets from the piece's start and expects exactly that many bytes from the file.
  if (file.size != static_cast<uint64_t>(length)) {
    problems.push_back({piece.path, 0,
                        "is " + plural(file.size, "byte", "bytes") +
                            (piece.logged.count > 0
                                 ? ", but its piece of the package is " +
                                       plural(static_cast<uint64_t>(length), "byte", "bytes") +
                                       " long: a piece cannot grow or shrink in place (every piece "
                                       "after it would move), so its file keeps that length"
                                 : "; kelbo wrote 1 byte for this piece, which holds none: a piece "
                                   "cannot grow in place (every piece after it would move)")});
    return edit;
  }
  const int64_t bodyEnd = piece.logged.lastByteOffset();
  std::vector<uint8_t> block(std::min<size_t>(kBlock, static_cast<size_t>(length)));
  bool pastEndReported = false;
  std::string error;
  // `at` is a package offset running from the piece's start through bodyEnd inclusive, one block
  // per turn, so the last turn is the one whose block ends on the last byte.
  for (int64_t at = piece.logged.pos; at < bodyEnd + 1;) {
    const auto want = static_cast<size_t>(std::min<int64_t>(block.size(), bodyEnd + 1 - at));
    const int64_t got = readBlock(file, block.data(), want, error);
    // A short read means the file changed size after its length was checked; the edit gathered up
    // to here is returned with the problem.
    if (got < 0 || static_cast<size_t>(got) < want) {
      problems.push_back({piece.path, 0, got < 0 ? error : "was shortened while it was read"});
      return edit;
    }
    // The body: bytes before the last one, as far as the package holds them.
    const int64_t inBody = std::clamp<int64_t>(bodyEnd - at, 0, static_cast<int64_t>(want));
    // Example: a package of 0x180 bytes and a piece at 0x100 whose last byte is at 0x1FF give one
    // block of 0x100 bytes, with inBody 0xFF and inPackage 0x80, so block bytes 0x80 to 0xFE lie
    // past the package and are checked below against the padding.
    const int64_t inPackage = std::clamp<int64_t>(std::min(size, bodyEnd) - at, 0, inBody);
    const std::span<const uint8_t> read(block.data(), want);
    if (inPackage > 0) {
      edit.changes.addDifferences(
          at, package.subspan(static_cast<size_t>(at), static_cast<size_t>(inPackage)),
          read.first(static_cast<size_t>(inPackage)));
    }
    // Only the first changed padding byte is reported, and pastEndReported also keeps the last
    // byte's own past-end check from reporting a second time.
    for (int64_t i = inPackage; i < inBody && !pastEndReported; ++i) {
      if (read[static_cast<size_t>(i)] != kPastEnd) {
        problems.push_back({piece.path, 0,
                            "changes the byte at package offset " + hex8(at + i) +
                                ", past the end of the original package (kelbo padded it with "
                                "FF): the package cannot grow"});
        pastEndReported = true;
      }
    }
    // The last byte is judged only in the block that ends on it.
    if (at + static_cast<int64_t>(want) == bodyEnd + 1) {
      const uint8_t last = read[want - 1];
      if (piece.logged.count <= 0) {
        if (last != piece.lastByte) {
          problems.push_back({piece.path, 0,
                              "holds the one byte that kelbo writes for a piece of no bytes; it "
                              "cannot be edited"});
        }
      } else if (piece.lastIsChecksum) {
        // A changed checksum byte is only flagged and never added to the changes, because the
        // checksum is set anew after every edit.
        edit.checksumEdited = last != piece.lastByte;
      } else if (bodyEnd < size) {
        edit.changes.addByte(bodyEnd, package[static_cast<size_t>(bodyEnd)], last);
      } else if (last != piece.lastByte && !pastEndReported) {
        problems.push_back({piece.path, 0,
                            "changes the byte at package offset " + hex8(bodyEnd) +
                                ", past the end of the original package: the package cannot "
                                "grow"});
      }
    }
    at += static_cast<int64_t>(want);
  }
  return edit;
}

}  // namespace kelbo
