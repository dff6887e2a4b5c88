// Writes one piece of the package to a file of its own, after logging it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/logged_piece.h"
#include "io/output_file.h"
#include "io/run_io.h"

namespace kelbo {

inline constexpr int kGap = 255;

// What a RAW piece holds for each byte past the end of the package.
inline constexpr uint8_t kPastEnd = 0xFF;

// The one piece whose final byte is corrected when its bytes do not add up to 0.
inline constexpr const char* kFirmwareImageName = "fw_all.bin";

// Logs the piece, creates `name` and writes the `count` bytes at `pos` in the form of `kind`.
// In a run that lists its pieces (io.listing set), the piece is listed and no file is made.
// Returns 0, -1 when the file cannot be created, or writeIlbm's result for IMAGE. Throws
// SeekFailure when `pos` or `pos` + `count` is negative, leaving the file created and empty.
int32_t extractSegment(RunIo& io, const std::string& name, int32_t pos, int32_t count, int gap,
                       ExtractKind kind);

// The steps of extractSegment, for a caller that writes a piece's bytes itself.
// beginPiece logs the piece, creates `name` and checks both positions: nothing when the file
// cannot be created ("File [%s] open error" printed), or when the run lists its pieces
// (io.listing set: the piece is listed, no file is made); throws SeekFailure as extractSegment.
std::optional<OutputFile> beginPiece(RunIo& io, const std::string& name, int32_t pos, int32_t count,
                                     int gap, ExtractKind kind);
// finishRaw ends a RAW piece whose body (all but its last byte), as far as the package holds
// it, is in `out` already with the byte sum `bodySum`: the rest of the body as FF bytes, then
// the final byte, corrected when `checksummed` and the sum asks for it.
void finishRaw(RunIo& io, OutputFile& out, bool checksummed, int32_t pos, int32_t count,
               uint8_t bodySum);

// Printf-style output name with a counter: "lang_%03d.txt" and 7 give "lang_007.txt".
std::string numberedName(const char* pattern, int number);

}  // namespace kelbo
