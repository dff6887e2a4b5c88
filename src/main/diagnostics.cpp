#include "main/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

#include "io/package_reader.h"
#include "io/standard_streams.h"

namespace kelbo {

std::optional<OpenFailure> probeOpenFailure(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return OpenFailure{OpenFailureKind::System, errno};
  }
  if (S_ISDIR(info.st_mode)) {
    return OpenFailure{OpenFailureKind::Directory, 0};
  }
  if (!S_ISREG(info.st_mode)) {
    return OpenFailure{OpenFailureKind::NotRegular, 0};
  }
  if (info.st_size > kMaxPackageSize) {
    return OpenFailure{OpenFailureKind::TooLarge, 0};
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return OpenFailure{OpenFailureKind::System, errno};
  }
  ::close(fd);
  return std::nullopt;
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
      line += std::strerror(failure.error);
      break;
  }
  return line + "\n";
}

std::string fileErrorLine(std::string_view path, std::string_view what, int error) {
  std::string line = "kelbo: ";
  line += shownName(path);
  line += ": ";
  if (!what.empty()) {
    line += what;
    line += ": ";
  }
  line += std::strerror(error);
  return line + "\n";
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
  return int64_t{piece.pos} + piece.rawBytes() > packageSize;
}

int paddedPieceCount(const Layout& layout) {
  int padded = 0;
  for (const LayoutEntry& step : layout.steps) {
    const auto* piece = std::get_if<Piece>(&step);
    if (piece == nullptr) {
      continue;
    }
    if (piece->seekFailure) {
      break;  // the run ends at this piece, whose file stays empty
    }
    if (paddedWithFF(*piece, layout.package.size)) {
      ++padded;
    }
  }
  return padded;
}

std::optional<std::string> paddingLine(std::string_view package, int64_t packageSize, int padded) {
  if (padded <= 0) {
    return std::nullopt;
  }
  char end[16];
  std::snprintf(end, sizeof end, "%08X", static_cast<unsigned>(packageSize));
  std::string line = "kelbo: ";
  line += shownName(package);
  line += " ends at ";
  line += end;
  line += padded == 1
              ? "h; 1 piece reaches past it and was padded with FF\n"
              : "h; " + std::to_string(padded) + " pieces reach past it and were padded with FF\n";
  return line;
}

}  // namespace kelbo
