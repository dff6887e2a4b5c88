// The one pass over the firmware image: it adds up the image's bytes for the checksum, and on
// the way finds where each sign and the reference-marker pair first stand, so that the later
// phases of discovery need not search the image again for them.
#pragma once

#include <cstdint>
#include <vector>

#include "io/package_reader.h"
#include "package/firmware_scan.h"

namespace kelbo {

// What the pass found. Offsets are package offsets; -1 where there is none.
struct FirmwareSurvey {
  int32_t imageStart = 0;  // where the image begins: the start of every search below
  uint8_t byteSum = 0;     // of the bytes summed that the package holds
  int64_t bytesSummed = 0;
  // The first match of the string sign and of the image sign at or after imageStart, and of
  // the font sign and the old font sign at or after imageStart + 1; findPattern's answers.
  int32_t stringSign = -1;
  int32_t imageSign = -1;
  int32_t fontSign = -1;
  int32_t oldFontSign = -1;
  // Every match of the font sign and of the old font sign, from imageStart + 1 on, in order:
  // complete when the flag says so, otherwise as many of the first as the log holds.
  FontSignLog fontSigns;
  FontSignLog oldFontSigns;
  bool fontSignsComplete = false;
  bool oldFontSignsComplete = false;
  // The reference-marker pair over [imageStart, end of the package): the first marker of the
  // first pair on the 4-byte steps from imageStart.
  int32_t referencePair = -1;
};

// Reads the package from `imageStart` to its end once. Adds up the first `sumLength` bytes of
// the image, as far as the package holds them; finds the signs and the pair in the whole of
// the rest of the package, as the searches of the later phases would.
// The room the pass takes for the log of each font sign's matches: about a million matches, a
// 64 MiB image as dense with them as real firmware. The font scan walks the package for those
// after the last one kept.
inline constexpr size_t kFontSignLogBytes = size_t{1} << 20;

// Without `everyFontSign`, the logs keep only the matches whose header passes the layout test
// (for a reader that has no use for the candidates).
FirmwareSurvey surveyFirmware(const PackageReader& package, int32_t imageStart, int32_t sumLength,
                              size_t fontSignLog = kFontSignLogBytes, bool everyFontSign = true);

}  // namespace kelbo
