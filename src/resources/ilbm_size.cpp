/*
 * Decides which images the ILBM writer takes and the sizes their files declare and hold. refused
 * is the one test that both ilbmConverts and ilbmFileSize apply. The declared sizes count every
 * plane of the depth, while writtenBodyBytes counts only the planes that the pixel layout holds,
 * and ilbmBodyIsShort compares the two.
 */
#include "resources/ilbm_size.h"

#include "resources/pixel_layout.h"

namespace kelbo {

namespace {

// Depths from here on would need a palette of 2^depth entries beyond 32 bits.
constexpr unsigned kMaxDepth = 30;

bool refused(size_t pixelBytes, const ImageDescriptor& descriptor) {
  return pixelBytes > static_cast<size_t>(kMaxPixelBytes) || descriptor.depth > kMaxDepth ||
         ilbmHasTooManyPixels(descriptor);
}

// The row bytes that really follow the BODY length: every row holds the planes of the layout.
uint64_t writtenBodyBytes(const ImageDescriptor& descriptor) {
  const PixelLayout layout = pixelLayout(descriptor.depth, descriptor.height);
  // Each row takes wordsPerRow 16-bit words per plane: width 20, height 10 and depth 3 give 10 * 1
  // * 2 * 2 = 40 bytes.
  return uint64_t{descriptor.height} * layout.planes * 2 * ((uint32_t{descriptor.width} + 15) / 16);
}

}  // namespace

bool ilbmHasTooManyPixels(const ImageDescriptor& descriptor) {
  return uint64_t{descriptor.width} * descriptor.height > kMaxIlbmPixels;
}

IlbmDeclaredSizes ilbmDeclaredSizes(const ImageDescriptor& descriptor) {
  IlbmDeclaredSizes s{};
  s.entries = uint32_t{1} << descriptor.depth;
  s.paletteBytes = 3 * s.entries;
  s.wordsPerRow = (uint32_t{descriptor.width} + 15) / 16;
  // For that same image this declares 2 * 10 * 2 * 3 = 120 bytes, so its body is short.
  s.bodySize = s.wordsPerRow * descriptor.height * 2 * descriptor.depth;
  s.formSize = 48 + s.paletteBytes + s.bodySize;
  return s;
}

bool ilbmConverts(int64_t pixelBytes, const ImageDescriptor& descriptor) {
  // A negative count means the pixel data comes after its descriptor, and it is refused before the
  // cast to size_t.
  return pixelBytes >= 0 && !refused(static_cast<size_t>(pixelBytes), descriptor);
}

bool ilbmBodyIsShort(const ImageDescriptor& descriptor) {
  return descriptor.depth != 2 && descriptor.depth != 4 &&
         writtenBodyBytes(descriptor) != ilbmDeclaredSizes(descriptor).bodySize;
}

std::optional<uint64_t> ilbmFileSize(size_t pixelBytes, const ImageDescriptor& descriptor) {
  if (refused(pixelBytes, descriptor)) {
    return std::nullopt;
  }
  return 56 + uint64_t{ilbmDeclaredSizes(descriptor).paletteBytes} + writtenBodyBytes(descriptor);
}

}  // namespace kelbo
