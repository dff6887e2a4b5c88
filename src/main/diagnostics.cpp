/*
 * Builds the one-line messages kelbo writes to standard error: openFailureOf sorts the error that
 * opening the package gave into a kind, and each line builder starts with "kelbo: " and the path
 * as shownName shows it, then adds the reason and a line end. paddingLine reports a count of
 * pieces that reach past the package's end, the pieces paddedWithFF picks out one at a time.
 */
#include "main/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/package_reader.h"
#include "io/standard_streams.h"

namespace kelbo {

OpenFailure openFailureOf(int error) {
  switch (error) {
    case EISDIR:
      return {OpenFailureKind::Directory, 0};
    case EINVAL:
      return {OpenFailureKind::NotRegular, 0};
    case kPackageTooLarge:
      return {OpenFailureKind::TooLarge, 0};
    default:
      return {OpenFailureKind::System, error};
  }
}

std::string openFailureLine(std::string_view path, const OpenFailure& failure) {
  std::string line = "kelbo: ";
  line += shownName(path);
  switch (failure.kind) {
    case OpenFailureKind::Directory:
      line += ": is a directory";
      break;
    case OpenFailureKind::NotRegular:
      line += ": is not a regular file";
      break;
    case OpenFailureKind::TooLarge:
      line += ": 2 GiB or larger";
      break;
    case OpenFailureKind::System:
      line += ": ";
      // For System the errno value is turned into the C library's text, e.g. ENOENT as "No such
      // file or directory".
      line += std::strerror(failure.error);
      break;
  }
  return line + "\n";
}

std::string fileErrorLine(std::string_view path, std::string_view what, int error) {
  std::string line = "kelbo: ";
  line += shownName(path);
  line += ": ";
  // An empty `what` leaves out the middle part, giving "kelbo: PATH: MESSAGE".
  if (!what.empty()) {
    line += what;
    line += ": ";
  }
  line += std::strerror(error);
  return line + "\n";
}

std::string tooManyPixelsLine(std::string_view path, uint32_t width, uint32_t height) {
  return "kelbo: " + shownName(path) + ": " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels, more than 4,194,304: not converted (empty file)\n";
}

std::string changedLine(std::string_view package) {
  std::string line = "kelbo: ";
  line += shownName(package);
  return line + " changed while it was read; the files written may not match it\n";
}

bool paddedWithFF(const Piece& piece, int64_t packageSize) {
  if (piece.kind != ExtractKind::RAW || piece.seekFailure) {
    return false;
  }
  // Widened to 64 bits before adding, so a pos near 2^31 plus its byte count cannot overflow; pos
  // 99999 with 2 bytes against a size of 100000 gives 100001 > 100000, padded.
  return int64_t{piece.pos} + piece.rawBytes() > packageSize;
}

std::optional<std::string> paddingLine(std::string_view package, int64_t packageSize, int padded) {
  if (padded <= 0) {
    return std::nullopt;
  }
  char end[16];
  // Eight uppercase hex digits of the size's low 32 bits: 100000 gives "000186A0".
  std::snprintf(end, sizeof end, "%08X", static_cast<unsigned>(packageSize));
  std::string line = "kelbo: ";
  line += shownName(package);
  line += " ends at ";
  line += end;
  // A count of 1 takes the singular wording, any larger count the plural with the number.
  line += padded == 1
              ? "h; 1 piece reaches past it and was padded with FF\n"
              : "h; " + std::to_string(padded) + " pieces reach past it and were padded with FF\n";
  return line;
}

}  // namespace kelbo
