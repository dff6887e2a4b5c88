// Writes one piece of the package to a file of its own, after logging it.
#pragma once

#include <cstdint>
#include <string>

#include "io/logged_piece.h"
#include "io/run_io.h"

namespace kelbo {

inline constexpr int kGap = 255;

// Logs the piece, creates `name` and writes the `count` bytes at `pos` in the form of `kind`.
// In a run that lists its pieces (io.listing set), the piece is listed and no file is made.
// Returns 0, -1 when the file cannot be created, or writeIlbm's result for IMAGE. Throws
// SeekFailure when `pos` or `pos` + `count` is negative, leaving the file created and empty.
int32_t extractSegment(RunIo& io, const std::string& name, int32_t pos, int32_t count, int gap,
                       ExtractKind kind);

// Printf-style output name with a counter: "lang_%03d.txt" and 7 give "lang_007.txt".
std::string numberedName(const char* pattern, int number);

}  // namespace kelbo
