// Converts one image from the display's column layout into an IFF FORM ILBM file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/console.h"
#include "io/output_file.h"
#include "io/package_reader.h"
#include "resources/image_descriptor.h"

namespace kelbo {

inline constexpr int32_t kMaxPixelBytes = 0x4000;

// Reads `count` - 12 pixel bytes from the package's position, then the ImageDescriptor, and
// writes the whole picture to `out`. Returns 0, or -1 (nothing read, nothing written) when the
// pixel data is larger than 16,384 bytes, the descriptor is not wholly in the package, or the
// depth is 31 or more.
int32_t writeIlbm(PackageReader& package, OutputFile& out, int32_t count, Console& console);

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
