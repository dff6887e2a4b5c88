// Reads an IFF FORM ILBM picture: the files kelbo writes, and those that image editors and
// netpbm's ppmtoilbm write.
//
// Read: the chunks BMHD, CMAP and BODY in any order, every other chunk passed over (a chunk of
// odd length is followed by one pad byte); compression none or ByteRun1; 1 to 8 colour-mapped
// planes, or 24 planes of RGB (8 planes each of red, green and blue, lowest bit first);
// masking none, a mask plane (read past) or a transparent colour (ignored). A colour-mapped
// picture without CMAP is taken as even grey steps from black to white. HAM and half-bright
// pictures (CAMG) and direct-colour ones (DCOL) are refused.
#pragma once

#include <cstdint>
#include <span>

#include "pack/picture.h"

namespace kelbo {

// The picture in `file`, or what is wrong with the file. Never reads past `file`, and
// allocates for the picture only what the data present can fill.
PictureResult readIlbm(std::span<const uint8_t> file);

}  // namespace kelbo
