// The language string tables: one escaped text file per language's string segment.
#pragma once

#include <cstdint>

#include "io/run_io.h"

namespace kelbo {

inline constexpr int kMaxLanguages = 20;

// Walks the string reference table from `strRefOffset` and writes lang_001.txt to at most
// lang_020.txt. Ends silently at the first word that is not wholly in the package or that leads
// below `fwStart` or beyond `fileSize`.
void extractLanguages(RunIo& io, int32_t strSegOffset, int32_t strRefOffset, int32_t addrDelta,
                      int32_t fwStart, int32_t fileSize);

}  // namespace kelbo
