/*
 * Formats the writer's fixed lines: hex offsets through snprintf, a checksum line only when the
 * stored byte differs from the corrected one, and whether the short-body mark is due.
 */
#include "main/run_lines.h"

#include <cstdio>
#include <variant>

namespace kelbo {

std::string candidateLine(int32_t offset) {
  char digits[16];
  // The cast prints the offset's bits, so 0x1A0 gives "000001A0".
  std::snprintf(digits, sizeof digits, "%08X", static_cast<uint32_t>(offset));
  return std::string(kCandidateBefore) + digits + std::string(kCandidateAfter);
}

std::string seekFailureLine(int32_t at) {
  char text[64];
  std::snprintf(text, sizeof text, "fseek Error at pos %Xh\n", static_cast<uint32_t>(at));
  return text;
}

std::string checksumLine(const ChecksumByte& checksum) {
  // Equal bytes give an empty line, which callers skip.
  if (checksum.stored == checksum.corrected) {
    return "";
  }
  char text[64];
  std::snprintf(text, sizeof text, "CRC corrected from %.2X to %.2X\n",
                static_cast<unsigned>(checksum.stored), static_cast<unsigned>(checksum.corrected));
  return text;
}

bool marksShortBody(const Piece& piece) {
  const auto* image = std::get_if<ImageDetail>(&piece.detail);
  return image != nullptr && image->converted && image->shortBody;
}

}  // namespace kelbo
