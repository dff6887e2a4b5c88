// kelbo's exit statuses and the lines it writes to standard error: what standard output does
// not say. Every line begins with "kelbo: " and ends with its line end; standard output stays
// the same bytes with or without them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/output_folder.h"
#include "package/layout.h"

namespace kelbo {

// The exit statuses.
inline constexpr int kStatusUnpacked = 0;      // also no argument, --help, --version
inline constexpr int kStatusNotUnpacked = 1;   // package or log not opened, rejected, usage
inline constexpr int kStatusPieceBefore = 2;   // "fseek Error at pos ...h"
inline constexpr int kStatusChanged = 3;       // the package changed while it was read
inline constexpr int kStatusLogFailure = 255;  // extract.log not written or closed

// Why a package could not be opened.
enum class OpenFailureKind {
  System,      // an errno value says it
  Directory,   // the path is a folder
  NotRegular,  // a device, a FIFO, a socket
  TooLarge,    // 2 GiB or larger: beyond a 32-bit package offset
};
struct OpenFailure {
  OpenFailureKind kind = OpenFailureKind::System;
  int error = 0;  // the errno value, for System
  bool operator==(const OpenFailure&) const = default;
};

// Why openPackage failed, from the error it gave: EISDIR a folder, EINVAL not a regular file,
// kPackageTooLarge too large, any other errno value as it is.
OpenFailure openFailureOf(int error);

// "kelbo: PATH: No such file or directory", "kelbo: PATH: is a directory",
// "kelbo: PATH: is not a regular file", "kelbo: PATH: 2 GiB or larger".
std::string openFailureLine(std::string_view path, const OpenFailure& failure);

// "kelbo: PATH: MESSAGE": a file other than the package (extract.log, the output folder) that
// could not be created or written; `error` is an errno value.
std::string fileErrorLine(std::string_view path, std::string_view what, int error);

// "kelbo: out/image003.lbm: 65535 x 65535 pixels, more than 4,194,304: not converted (empty
// file)": an image that the ILBM writer refuses for its size.
std::string tooManyPixelsLine(std::string_view path, uint32_t width, uint32_t height);

// "kelbo: PACKAGE changed while it was read; the files written may not match it".
std::string changedLine(std::string_view package);

// The bytes a piece's file gets from the package, as the writer writes it, reach past the
// package's end (`packageSize` bytes), so that some of them are the FF padding. Only RAW
// pieces are padded: a RAW piece writes max(count, 1) bytes from pos (a count of 0 or less
// still writes the byte at pos). A TEXT piece never reaches past the end (the language table
// ends at the first segment that would), and an IMAGE piece whose pixel data or descriptor is
// not wholly in the package is left empty instead of padded. A piece whose positioning fails
// is left empty too.
bool paddedWithFF(const Piece& piece, int64_t packageSize);

// "kelbo: PKG ends at 000186A0h; 3 pieces reach past it and were padded with FF" (or "1 piece
// reaches past it and was padded with FF"); nothing for `padded` 0.
std::optional<std::string> paddingLine(std::string_view package, int64_t packageSize, int padded);

}  // namespace kelbo
