#include "package/firmware_pass.h"

#include <algorithm>
#include <span>

#include "package/firmware_scan.h"

namespace kelbo {

namespace {

// The bytes after a chunk that complete what begins in it: a sign (at most 12 bytes) and the
// header of a font sign's match (at most 40).
constexpr int64_t kLookahead = 64;

}  // namespace

FirmwareSurvey surveyFirmware(const PackageReader& package, int32_t imageStart, int32_t sumLength,
                              size_t fontSignLog, bool everyFontSign) {
  const int64_t size = package.size();
  const int64_t first = std::clamp<int64_t>(imageStart, 0, size);
  const int64_t sumEnd =
      std::clamp<int64_t>(int64_t{imageStart} + std::max(sumLength, 0), first, size);
  SignSearch signs(size, imageStart, fontSignLog, everyFontSign);
  int64_t scannedTo = first;
  ReferencePairScan pairs;
  // A range that begins before the package holds no pair.
  const ScanTargets targets{&signs, imageStart >= 0 ? &pairs : nullptr};
  uint8_t sum = 0;
  int64_t summed = 0;
  package.readChunks(
      first, size, kLookahead, [&](int64_t at, std::span<const uint8_t> chunk, size_t body) {
        const auto count = static_cast<int64_t>(body);
        const uint8_t chunkSum =
            scanBytes(chunk.data(), at, count, static_cast<int64_t>(chunk.size()), targets);
        // Only the image's own bytes are summed; a chunk reaches past them at most once.
        const int64_t inImage = std::clamp<int64_t>(sumEnd - at, 0, count);
        sum = static_cast<uint8_t>(
            sum +
            (inImage == count ? chunkSum : byteSum(chunk.first(static_cast<size_t>(inImage)))));
        summed += inImage;
        scannedTo = at + count;
        // On while some of the sum, a sign or the pair is still wanted.
        return at + count < sumEnd || signs.pending() ||
               (targets.pairs != nullptr && !pairs.pair());
      });
  const auto offset = [](int64_t match) { return static_cast<int32_t>(match); };
  FirmwareSurvey survey;
  survey.imageStart = imageStart;
  survey.byteSum = sum;
  survey.bytesSummed = summed;
  survey.stringSign = offset(signs.match(kStringSignIndex));
  survey.imageSign = offset(signs.match(kImageSignIndex));
  survey.fontSign = offset(signs.match(kFontSignIndex));
  survey.oldFontSign = offset(signs.match(kOldFontSignIndex));
  survey.referencePair = offset(pairs.pair().value_or(-1));
  // The pass reads on while a font sign's matches are being kept, so they are all kept when
  // it reached the package's end still keeping them.
  survey.fontSignsComplete = !signs.found(kFontSignIndex) && scannedTo >= size;
  survey.oldFontSignsComplete = !signs.found(kOldFontSignIndex) && scannedTo >= size;
  survey.fontSigns = signs.takeLog(kFontSignIndex);
  survey.oldFontSigns = signs.takeLog(kOldFontSignIndex);
  return survey;
}

}  // namespace kelbo
