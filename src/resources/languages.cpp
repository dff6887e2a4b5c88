#include "resources/languages.h"

#include "io/extract_segment.h"
#include "io/seek_or_exit.h"
#include "io/wrap32.h"

namespace kelbo {

void extractLanguages(RunIo& io, int32_t strSegOffset, int32_t strRefOffset, int32_t addrDelta,
                      int32_t fwStart, int32_t fileSize) {
  int32_t segStart = strSegOffset;
  int64_t cursor = strRefOffset;
  for (int n = 1; n <= kMaxLanguages; ++n) {
    cursor += 8;
    if (!io.package.holds(cursor, 4)) {
      return;
    }
    seekOrExit(io.package, static_cast<int32_t>(cursor));
    const uint32_t word = loadLe32(io.package.read(4).data());
    const int32_t nextStart = add32(static_cast<int32_t>(word), addrDelta);
    if (nextStart < fwStart || nextStart > fileSize) {
      return;
    }
    extractSegment(io, numberedName("lang_%03d.txt", n), segStart, sub32(nextStart, segStart), kGap,
                   ExtractKind::TEXT);
    segStart = nextStart;
  }
}

}  // namespace kelbo
