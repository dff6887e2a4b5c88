// Converts one image from the display's column layout into an IFF FORM ILBM file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/output_file.h"
#include "resources/image_descriptor.h"

namespace kelbo {

inline constexpr int32_t kMaxPixelBytes = 0x4000;

// True when the writer converts an image of `pixelBytes` bytes of pixel data and `descriptor`:
// at most 16,384 bytes and a depth of 30 or less. The file of an image it does not convert is
// left empty.
bool ilbmConverts(int64_t pixelBytes, const ImageDescriptor& descriptor);

// True when the BODY of the file holds fewer bytes than it declares (depths other than 1, 2
// and 4 are written with one plane only): the writer then prints "Q".
bool ilbmBodyIsShort(const ImageDescriptor& descriptor);

// Writes the whole picture for `pixels` and `descriptor` to `out`; the image must be one that
// the writer converts.
void writeIlbm(OutputFile& out, std::span<const uint8_t> pixels, const ImageDescriptor& descriptor);

// The length of the file that writeIlbm writes for `pixelBytes` bytes of pixel data and
// `descriptor`; nothing when it refuses the image and writes no byte.
std::optional<uint64_t> ilbmFileSize(size_t pixelBytes, const ImageDescriptor& descriptor);

// Where the bytes of an ILBM file go as they are made, a block at a time.
class IlbmSink {
 public:
  virtual void write(const void* data, size_t size) = 0;

 protected:
  ~IlbmSink() = default;
};

// Makes the bytes that writeIlbm writes for the pixel data `pixels` and its descriptor into
// `sink`; nothing when it refuses the image. The file of a large depth holds a palette of
// 3 * 2^depth bytes; ilbmFileSize tells the size before anything is made.
void emitIlbmFile(std::span<const uint8_t> pixels, const ImageDescriptor& descriptor,
                  IlbmSink& sink);

// True when `file` is byte for byte what writeIlbm writes for `pixels` and `descriptor` (no
// byte when it refuses the image). Compares as the file is made, without holding it.
bool matchesIlbm(std::span<const uint8_t> file, std::span<const uint8_t> pixels,
                 const ImageDescriptor& descriptor);

}  // namespace kelbo
