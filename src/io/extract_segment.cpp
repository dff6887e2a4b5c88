#include "io/extract_segment.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "io/escaped_text.h"
#include "io/output_file.h"
#include "io/seek_or_exit.h"
#include "io/wrap32.h"
#include "package/firmware_scan.h"
#include "resources/ilbm_writer.h"

namespace kelbo {

namespace {

// The bytes of a RAW piece's body that the package holds: all but its last byte.
std::span<const uint8_t> rawBody(const PackageReader& package, int32_t pos, int32_t count) {
  return count > 1 ? package.view(pos, static_cast<uint64_t>(count) - 1)
                   : std::span<const uint8_t>{};
}

// A byte copy whose final byte is tested against the sum of the ones before it. In the
// firmware image a wrong final byte is replaced by the one that makes the sum 0.
void writeRaw(RunIo& io, OutputFile& out, const std::string& name, int32_t pos, int32_t count) {
  const bool checksummed = name == kFirmwareImageName;
  const std::span<const uint8_t> present = rawBody(io.package, pos, count);
  out.copyFrom(io.package, present);
  // Only the firmware image's sum is looked at.
  finishRaw(io, out, checksummed, pos, count, checksummed ? byteSum(present) : 0);
}

// NUL-terminated strings as escaped text, one string a line. Bytes past the end of the
// package are not written: the file holds only what the package holds.
void writeText(RunIo& io, OutputFile& out, int32_t pos, int32_t count) {
  if (count <= 0) {
    return;
  }
  std::span<const uint8_t> present = io.package.view(pos, static_cast<size_t>(count));
  std::array<uint8_t, 1 << 16> block;
  for (std::span<const uint8_t> rest = present; !rest.empty();) {
    out.write(block.data(), renderTextBlock(rest, block));
  }
  io.package.seek(add32(pos, static_cast<int32_t>(present.size())));
}

}  // namespace

std::string numberedName(const char* pattern, int number) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, number);
  return name;
}

std::optional<OutputFile> beginPiece(RunIo& io, const std::string& name, int32_t pos, int32_t count,
                                     int gap, ExtractKind kind) {
  io.log.writeLine(name, pos, count, gap);
  std::optional<OutputFile> out;
  if (io.listing != nullptr) {
    io.listing->push_back({name, pos, count, kind});
  } else {
    out = OutputFile::create(name, io.package.identity());
    if (!out) {
      io.console.printf("File [%s] open error\n", name.c_str());
      return std::nullopt;
    }
  }
  seekOrExit(io.package, add32(pos, count));
  seekOrExit(io.package, pos);
  return out;
}

void finishRaw(RunIo& io, OutputFile& out, bool checksummed, int32_t pos, int32_t count,
               uint8_t bodySum) {
  uint8_t sum = bodySum;
  int64_t lastPos = pos;
  if (count > 1) {
    const uint64_t body = static_cast<uint64_t>(count) - 1;
    const uint64_t missing = body - rawBody(io.package, pos, count).size();
    sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(missing * kPastEnd));
    out.fill(kPastEnd, missing);
    lastPos = static_cast<int64_t>(pos) + static_cast<int64_t>(body);
  }
  const uint8_t checksum = io.package.byteAt(lastPos, kPastEnd);
  const auto expected = static_cast<uint8_t>(-sum);
  uint8_t last = checksum;
  if (checksummed && checksum != expected) {
    last = expected;
    io.console.printf("CRC corrected from %.2X to %.2X\n", checksum, expected);
  }
  out.put(last);
  io.package.seek(static_cast<int32_t>(lastPos + 1));
}

int32_t extractSegment(RunIo& io, const std::string& name, int32_t pos, int32_t count, int gap,
                       ExtractKind kind) {
  std::optional<OutputFile> out = beginPiece(io, name, pos, count, gap, kind);
  if (!out) {
    return io.listing != nullptr ? 0 : -1;  // listed, or the file could not be created
  }
  int32_t result = 0;
  switch (kind) {
    case ExtractKind::RAW:
      writeRaw(io, *out, name, pos, count);
      break;
    case ExtractKind::TEXT:
      writeText(io, *out, pos, count);
      break;
    case ExtractKind::IMAGE:
      result = writeIlbm(io.package, *out, count, io.console);
      break;
  }
  out->close();
  return result;
}

}  // namespace kelbo
