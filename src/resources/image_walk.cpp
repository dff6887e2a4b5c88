/*
 * Finds the image reference table from the image sign and turns each of its entries into an image
 * piece. Each entry is the 32-bit firmware address of a 12-byte descriptor, and the descriptor's
 * first word is the firmware address of its pixel data, which must lie at or before it. addrDelta
 * turns both addresses into package offsets. The walk stops at the first entry that fails a test,
 * and imagePiece records each image's sizes and whether the writer converts it.
 */
#include "resources/image_walk.h"

#include <span>

#include "io/find_pattern.h"
#include "io/read_window.h"
#include "io/wrap32.h"
#include "resources/ilbm_size.h"
#include "resources/image_descriptor.h"

namespace kelbo {

namespace {

// The image whose pixel data begins at `pixels` and whose descriptor (`bytes`, as far as the
// package holds them) stands at `descriptor`.
Piece imagePiece(std::span<const uint8_t> bytes, int index, int32_t entry, int32_t descriptor,
                 int32_t pixels) {
  // The piece runs from the pixel data to the end of the descriptor: pixels at 0x1000 and a
  // descriptor at 0x1400 give 0x40C bytes, 0x400 of them pixel data.
  Piece image = Piece::at(numberedName("image%03d.lbm", index), ExtractKind::IMAGE, pixels,
                          add32(sub32(descriptor, pixels), ImageDescriptor::kSize));
  ImageDetail detail;
  detail.tableOffset = entry;
  detail.descriptorOffset = descriptor;
  detail.descriptor = ImageDescriptor::parse(bytes).value_or(ImageDescriptor{});
  const int64_t pixelBytes = int64_t{descriptor} - pixels;
  detail.converted = ilbmConverts(pixelBytes, detail.descriptor);
  detail.shortBody = detail.converted && ilbmBodyIsShort(detail.descriptor);
  image.detail = detail;
  return image;
}

}  // namespace

bool extractImages(const PackageReader& package, const FirmwareSurvey& survey, int32_t fileSize,
                   int32_t addrDelta, LayoutSink& sink) {
  const int32_t signOffset = survey.imageSign;
  if (signOffset <= 0) {
    return sink.step(Message::line("No IMG Sign"));
  }
  // The descriptor stands 4 bytes before the sign, and subtracting addrDelta gives the firmware
  // address that its table entry holds.
  const int32_t signedDescriptor = sub32(signOffset, 4);
  const int32_t signedAddress = sub32(signedDescriptor, addrDelta);
  const int32_t tableStart = findPattern(package, le32Bytes(signedAddress), signedDescriptor);
  if (tableStart <= 0) {
    return sink.step(Message::line("No IMG Ref"));
  }
  int imageIndex = 0;
  ReadWindow table(package);
  ReadWindow descriptors(package);
  for (int64_t entry = tableStart;; entry += 4) {
    const std::span<const uint8_t> address = table.bytesAt(entry, 4);
    if (address.size() < 4) {
      return true;
    }
    const int32_t descriptor = add32(static_cast<int32_t>(loadLe32(address.data())), addrDelta);
    if (descriptor < 0 || descriptor > fileSize ||
        !package.holds(descriptor, ImageDescriptor::kSize)) {
      return true;
    }
    // The descriptor begins with the pixel data's address.
    const std::span<const uint8_t> bytes = descriptors.bytesAt(descriptor, ImageDescriptor::kSize);
    if (bytes.size() < 4) {
      return true;
    }
    const int32_t pixels = add32(static_cast<int32_t>(loadLe32(bytes.data())), addrDelta);
    if (pixels < 0 || pixels > descriptor) {
      return true;
    }
    ++imageIndex;
    if (!sink.step(
            imagePiece(bytes, imageIndex, static_cast<int32_t>(entry), descriptor, pixels))) {
      return false;
    }
  }
}

}  // namespace kelbo
