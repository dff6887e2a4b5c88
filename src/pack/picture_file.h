// Reading an edited picture file no further than the picture in it needs: the chunks that make
// the picture, never the bytes behind its end (behind a PNG's IEND, an ILBM's FORM), and not
// the large chunks that only annotate it (text, unknown data), which are passed over unread.
// The picture's width and height are checked against the image's as soon as the header gives
// them, before its pixel data is read, and the pixel data is read only as far as a picture of
// the image's size can need. What is read is a file the readers take as it is: the same chunks,
// in the same order, with a FORM length that counts only those kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/piece_file.h"

namespace kelbo {

struct PictureFrame {
  uint32_t width = 0;  // the image's size, which the picture must have
  uint32_t height = 0;
  // Only checked against the size when true; otherwise the file is read whole as far as
  // `limit`, and a larger one is refused unread.
  bool checkSize = true;
  uint64_t limit = 0;
};

// The bytes of the ILBM (or whatever else) at the start of `file`. Nothing, with `error` set,
// when the picture has another size than the image, holds more pixel data than a picture of
// that size needs, or cannot be read.
std::optional<std::vector<uint8_t>> readIlbmPicture(PieceFile& file, const PictureFrame& frame,
                                                    std::string& error);

// The same for a PNG file.
std::optional<std::vector<uint8_t>> readPngPicture(PieceFile& file, const PictureFrame& frame,
                                                   std::string& error);

}  // namespace kelbo
