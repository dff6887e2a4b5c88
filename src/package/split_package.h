// The package header, its two segment records and the four fixed regions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "io/package_reader.h"
#include "package/firmware_pass.h"
#include "package/layout.h"

namespace kelbo {

// The package's first four bytes.
inline constexpr std::string_view kPackageMagic = "KpGr";
inline constexpr int32_t kFirstRecordOffset = 45;  // behind the 45-byte header
inline constexpr int32_t kHeaderRegionSize = 60;   // the 45-byte header and the first record
inline constexpr int32_t kBootSegmentSize = 0x4000;

struct PackageSplit {
  int32_t fwStart = 0;
  FirmwareSurvey survey;  // of the firmware image, for the phases after the split
};

// The firmware image's final byte (FF past the end of the package) and the one that makes all
// its bytes add up to 0: the bytes before it as `survey` summed them, FF for each that the
// package does not hold.
ChecksumByte firmwareChecksum(const PackageReader& package, const Piece& image,
                              const FirmwareSurvey& survey);

// Checks the magic and both segment records and reports the header's facts, the pieces
// header.bin, loader.bin, bootseg.bin and fw_all.bin (with its checksum byte) and "Firmware
// image at". Gives fwStart and the image's survey, or nothing when the package was rejected
// ("Invalid magic", "Size's Mismatch" reported) or the sink stopped.
std::optional<PackageSplit> splitPackage(const PackageReader& package, LayoutSink& sink,
                                         size_t fontSignLog = kFontSignLogBytes);

}  // namespace kelbo
