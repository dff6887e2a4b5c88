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
#include "resources/ilbm_writer.h"

namespace kelbo {

namespace {

constexpr uint8_t kPastEnd = 0xFF;
constexpr const char* kChecksummedName = "fw_all.bin";

// The sum of the bytes modulo 256, taken sixteen bytes at a time in byte lanes that wrap as the
// sum does: the firmware image is most of the package.
uint8_t byteSum(std::span<const uint8_t> bytes) {
  using Lanes = uint8_t __attribute__((vector_size(16)));
  Lanes lanes{};
  size_t at = 0;
  for (; bytes.size() - at >= sizeof(Lanes); at += sizeof(Lanes)) {
    Lanes block;
    std::memcpy(&block, bytes.data() + at, sizeof block);
    lanes += block;
  }
  uint8_t sum = 0;
  for (size_t lane = 0; lane < sizeof(Lanes); ++lane) {
    sum = static_cast<uint8_t>(sum + lanes[lane]);
  }
  for (; at < bytes.size(); ++at) {
    sum = static_cast<uint8_t>(sum + bytes[at]);
  }
  return sum;
}

// A byte copy whose final byte is tested against the sum of the ones before it. In the
// firmware image a wrong final byte is replaced by the one that makes the sum 0.
void writeRaw(RunIo& io, OutputFile& out, const std::string& name, int32_t pos, int32_t count) {
  const bool checksummed = name == kChecksummedName;
  uint8_t sum = 0;
  int64_t lastPos = pos;
  if (count > 1) {
    const uint64_t body = static_cast<uint64_t>(count) - 1;
    const std::span<const uint8_t> present = io.package.view(pos, body);
    if (checksummed && io.copyFirmwareImage) {
      sum = io.copyFirmwareImage(pos, present, out);
    } else {
      sum = checksummed ? byteSum(present) : 0;  // only the firmware image's sum is looked at
      out.copyFrom(io.package, present);
    }
    const uint64_t missing = body - present.size();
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

int32_t extractSegment(RunIo& io, const std::string& name, int32_t pos, int32_t count, int gap,
                       ExtractKind kind) {
  io.log.writeLine(name, pos, count, gap);
  std::optional<OutputFile> out;
  if (io.listing != nullptr) {
    io.listing->push_back({name, pos, count, kind});
  } else {
    out = OutputFile::create(name, io.package.identity());
    if (!out) {
      io.console.printf("File [%s] open error\n", name.c_str());
      return -1;
    }
  }
  seekOrExit(io.package, add32(pos, count));
  seekOrExit(io.package, pos);
  if (!out) {
    return 0;  // listed, not written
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
