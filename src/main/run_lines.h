// The lines that kelbo's writer prints for the steps of a layout beside discovery's messages,
// each formatted here alone: the writer prints them, and a run told from a layout (--list,
// --json, the tests' model of a run) takes them from here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "package/layout.h"

namespace kelbo {

// A font candidate's line: this, its offset as eight upper-case hex digits, then kCandidateAfter.
inline constexpr std::string_view kCandidateBefore = "Found: ";
inline constexpr std::string_view kCandidateAfter = "h\n";
std::string candidateLine(int32_t offset);

// "fseek Error at pos %Xh\n": the piece lies before the start of the package, and the run that
// created its file ends there.
std::string seekFailureLine(int32_t at);

// "CRC corrected from %.2X to %.2X\n" where fw_all.bin's checksum byte is corrected; empty
// where the package holds the right one.
std::string checksumLine(const ChecksumByte& checksum);

// Printed, with no line end, after an image whose BODY holds fewer bytes than it declares.
inline constexpr std::string_view kShortBodyMark = "Q";

// Whether the writer prints kShortBodyMark after the piece's file: a converted image whose
// BODY is short.
bool marksShortBody(const Piece& piece);

}  // namespace kelbo
