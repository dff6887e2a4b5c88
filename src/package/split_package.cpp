/*
 * Checks a package's magic and both segment records, then reports the package facts, the fixed
 * pieces and the firmware image to a sink. The facts go out before any step, even on rejection.
 * The three pieces of the first payload are reported before the second record's verdict. The
 * firmware image is announced through `placed` first, then surveyed, and only reported as a step
 * once its checksum byte is known.
 */
#include "package/split_package.h"

#include <algorithm>
#include <utility>

#include "io/wrap32.h"
#include "package/segment_record.h"

namespace kelbo {

namespace {

std::optional<SegmentRecord> recordAt(const PackageReader& package, int32_t pos) {
  return SegmentRecord::parse(package.bytesAt(pos, SegmentRecord::kSize));
}

}  // namespace

ChecksumByte firmwareChecksum(const PackageReader& package, const Piece& image,
                              const FirmwareSurvey& survey) {
  const int64_t body = image.rawBytes() - 1;
  // Bytes before the checksum byte that lie past the package's end, each counted as FF: body 10
  // with 8 summed gives 2.
  const auto missing = static_cast<uint64_t>(body - survey.bytesSummed);
  // With 2 missing and byteSum 0x20: 2 * 0xFF is 0x1FE, which keeps 0xFE, so the sum is 0x1E.
  const auto sum = static_cast<uint8_t>(survey.byteSum + static_cast<uint8_t>(missing * kPastEnd));
  // The negation makes the total 0 modulo 256: a sum of 0x1E gives 0xE2, and 0x1E + 0xE2 = 0x100.
  return ChecksumByte{package.byteAt(image.lastByteOffset(), kPastEnd), static_cast<uint8_t>(-sum)};
}

std::optional<PackageSplit> splitPackage(const PackageReader& package, LayoutSink& sink,
                                         size_t fontSignLog) {
  PackageFacts facts;
  facts.size = package.size();
  const std::vector<uint8_t> head = package.bytesAt(0, kPackageMagic.size());
  facts.magic.assign(head.begin(), head.end());
  if (facts.magic != kPackageMagic) {
    sink.package(facts);
    sink.step(Message::line("Invalid magic"));
    return std::nullopt;
  }
  facts.firstRecord = recordAt(package, kFirstRecordOffset);
  // An absent record means the package ends before byte 60.
  if (!facts.firstRecord || !facts.firstRecord->consistent()) {
    sink.package(facts);
    sink.step(Message::line("Size's Mismatch"));
    return std::nullopt;
  }
  const int32_t p1 = facts.firstRecord->payloadSize;
  // The second record sits right after the first payload.
  const int32_t secondOffset = add32(kHeaderRegionSize, p1);
  facts.secondRecord = recordAt(package, secondOffset);
  const bool secondPasses = facts.secondRecord && facts.secondRecord->consistent();
  if (secondPasses) {
    facts.fwStart = add32(secondOffset, SegmentRecord::kSize);
  }
  sink.package(facts);

  // The boot segment is the first payload's last 0x4000 bytes; loader.bin takes the rest. With p1
  // 0x10000, bootseg.bin starts at 60 + 0xC000.
  const int32_t bootStart = sub32(add32(kHeaderRegionSize, p1), kBootSegmentSize);
  if (!sink.step(Piece::at("header.bin", ExtractKind::RAW, 0, kHeaderRegionSize)) ||
      !sink.step(Piece::at("loader.bin", ExtractKind::RAW, kHeaderRegionSize,
                           sub32(p1, kBootSegmentSize))) ||
      !sink.step(Piece::at("bootseg.bin", ExtractKind::RAW, bootStart, kBootSegmentSize))) {
    return std::nullopt;
  }
  // A failed second record still leaves the three pieces reported above.
  if (!secondPasses) {
    sink.step(Message::line("Size's Mismatch"));
    return std::nullopt;
  }

  const int32_t fwStart = *facts.fwStart;
  const int32_t length = facts.secondRecord->payloadSize;
  Piece image = Piece::at(kFirmwareImageName, ExtractKind::RAW, fwStart, length);
  // Announced before the survey so a sink can begin on the image's bytes while it runs.
  sink.placed(image);
  FirmwareSurvey survey =
      surveyFirmware(package, fwStart, static_cast<int32_t>(image.rawBytes() - 1), fontSignLog,
                     sink.wantsCandidates());
  image.checksum = firmwareChecksum(package, image, survey);
  if (!sink.step(image) ||
      !sink.step(Message::printf("Firmware image at %08Xh\n", hex32(fwStart)))) {
    return std::nullopt;
  }
  return PackageSplit{fwStart, std::move(survey)};
}

}  // namespace kelbo
