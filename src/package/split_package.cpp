#include "package/split_package.h"

#include <algorithm>
#include <array>

#include "io/extract_segment.h"
#include "io/wrap32.h"
#include "package/segment_record.h"

namespace kelbo {

namespace {
constexpr std::array<uint8_t, 4> kMagic{'K', 'p', 'G', 'r'};

// fw_all.bin: logged and created as every piece; the pass over the image copies its body (all
// but the last byte) and adds it up, and the last byte is then corrected as the sum asks. In a
// run that lists its pieces the pass only surveys the image.
std::optional<FirmwareSurvey> writeFirmwareImage(RunIo& io, int32_t fwStart, int32_t length) {
  std::optional<OutputFile> out =
      beginPiece(io, kFirmwareImageName, fwStart, length, kGap, ExtractKind::RAW);
  if (!out && io.listing == nullptr) {
    return std::nullopt;
  }
  const int32_t body = length > 1 ? length - 1 : 0;
  const FirmwareSurvey survey = surveyFirmware(io.package, fwStart, body, out ? &*out : nullptr);
  if (out) {
    finishRaw(io, *out, true, fwStart, length, survey.byteSum);
    out->close();
  }
  return survey;
}

}  // namespace

std::optional<SplitResult> splitPackage(RunIo& io) {
  PackageReader& package = io.package;
  package.seek(0);
  const std::span<const uint8_t> head = package.read(kFirstRecordOffset);
  if (head.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), head.begin())) {
    io.console.printLine("Invalid magic");
    return std::nullopt;
  }
  const std::optional<SegmentRecord> first =
      SegmentRecord::parse(package.view(kFirstRecordOffset, SegmentRecord::kSize));
  if (!first || !first->consistent()) {
    io.console.printLine("Size's Mismatch");
    return std::nullopt;
  }
  const int32_t p1 = first->payloadSize;
  const int32_t bootStart = sub32(add32(kHeaderRegionSize, p1), kBootSegmentSize);
  extractSegment(io, "header.bin", 0, kHeaderRegionSize, kGap, ExtractKind::RAW);
  extractSegment(io, "loader.bin", kHeaderRegionSize, sub32(p1, kBootSegmentSize), kGap,
                 ExtractKind::RAW);
  extractSegment(io, "bootseg.bin", bootStart, kBootSegmentSize, kGap, ExtractKind::RAW);

  const int32_t secondOffset = add32(kHeaderRegionSize, p1);
  const std::optional<SegmentRecord> second =
      SegmentRecord::parse(package.view(secondOffset, SegmentRecord::kSize));
  if (!second || !second->consistent()) {
    io.console.printLine("Size's Mismatch");
    return std::nullopt;
  }
  const int32_t fwStart = add32(secondOffset, SegmentRecord::kSize);
  std::optional<FirmwareSurvey> survey = writeFirmwareImage(io, fwStart, second->payloadSize);
  io.console.printf("Firmware image at %08Xh\n", hex32(fwStart));
  return SplitResult{fwStart, survey};
}

}  // namespace kelbo
