// Converts one image from the display's column layout into an IFF FORM ILBM file, of the shape
// that resources/ilbm_size.h gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/output_file.h"
#include "resources/ilbm_size.h"
#include "resources/image_descriptor.h"

namespace kelbo {

// Writes the whole picture for `pixels` and `descriptor` to `out`; the image must be one that
// the writer converts. Its one buffer is had before the first byte is written: where it cannot
// be had (std::bad_alloc), `out` stays as it was.
void writeIlbm(OutputFile& out, std::span<const uint8_t> pixels, const ImageDescriptor& descriptor);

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
