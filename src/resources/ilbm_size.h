// The shape of the ILBM file that an image is written as: which images the form takes, the
// sizes its header declares and the file's length. Discovery reports the first for each image;
// the writer (forms/ilbm_writer) and kelbo-pack's check of an edited picture go by the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "resources/image_descriptor.h"

namespace kelbo {

inline constexpr int32_t kMaxPixelBytes = 0x4000;

// The most pixels (width x height) of a picture the writer converts. A descriptor can declare
// 65535 x 65535, whose pixels beyond the at most 16 KiB of data would all be 0: such a file
// would be gigabytes long.
inline constexpr uint64_t kMaxIlbmPixels = uint64_t{1} << 22;

// True when the writer converts an image of `pixelBytes` bytes of pixel data and `descriptor`:
// at most 16,384 bytes, at most kMaxIlbmPixels pixels and a depth of 30 or less. The file of an
// image it does not convert is left empty.
bool ilbmConverts(int64_t pixelBytes, const ImageDescriptor& descriptor);

// True when the descriptor declares more than kMaxIlbmPixels pixels: the one refusal that is
// said on standard error.
bool ilbmHasTooManyPixels(const ImageDescriptor& descriptor);

// True when the BODY of the file holds fewer bytes than it declares (depths other than 1, 2
// and 4 are written with one plane only): the writer then prints "Q".
bool ilbmBodyIsShort(const ImageDescriptor& descriptor);

// The length of the file that writeIlbm writes for `pixelBytes` bytes of pixel data and
// `descriptor`; nothing when it refuses the image and writes no byte.
std::optional<uint64_t> ilbmFileSize(size_t pixelBytes, const ImageDescriptor& descriptor);

// The sizes that the file declares, as unsigned 32-bit values.
struct IlbmDeclaredSizes {
  uint32_t entries;
  uint32_t paletteBytes;
  uint32_t wordsPerRow;
  uint32_t bodySize;
  uint32_t formSize;
};

IlbmDeclaredSizes ilbmDeclaredSizes(const ImageDescriptor& descriptor);

}  // namespace kelbo
