#include "resources/image_walk.h"

#include "io/extract_segment.h"
#include "io/find_pattern.h"
#include "io/seek_or_exit.h"
#include "io/wrap32.h"
#include "package/firmware_signs.h"
#include "resources/image_descriptor.h"

namespace kelbo {

void extractImages(RunIo& io, int32_t fwStart, int32_t fileSize, int32_t addrDelta,
                   const FirmwareSurvey* survey) {
  PackageReader& package = io.package;
  const int32_t signOffset =
      survey != nullptr ? survey->imageSign : findPattern(package, kImageSign, fwStart);
  if (signOffset <= 0) {
    io.console.printLine("No IMG Sign");
    return;
  }
  const int32_t signedDescriptor = sub32(signOffset, 4);
  const int32_t signedAddress = sub32(signedDescriptor, addrDelta);
  const int32_t tableStart = findPattern(package, le32Bytes(signedAddress), signedDescriptor);
  if (tableStart <= 0) {
    io.console.printLine("No IMG Ref");
    return;
  }
  int imageIndex = 0;
  for (int64_t entry = tableStart; package.holds(entry, 4); entry += 4) {
    seekOrExit(package, static_cast<int32_t>(entry));
    const auto address = static_cast<int32_t>(loadLe32(package.read(4).data()));
    const int32_t descriptor = add32(address, addrDelta);
    if (descriptor < 0 || descriptor > fileSize ||
        !package.holds(descriptor, ImageDescriptor::kSize)) {
      return;
    }
    seekOrExit(package, descriptor);
    const auto pixelAddress = static_cast<int32_t>(loadLe32(package.read(4).data()));
    const int32_t pixels = add32(pixelAddress, addrDelta);
    if (pixels < 0 || pixels > descriptor) {
      return;
    }
    ++imageIndex;
    extractSegment(io, numberedName("image%03d.lbm", imageIndex), pixels,
                   add32(sub32(descriptor, pixels), ImageDescriptor::kSize), kGap,
                   ExtractKind::IMAGE);
  }
}

}  // namespace kelbo
