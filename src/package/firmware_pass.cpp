#include "package/firmware_pass.h"

#include <algorithm>
#include <span>

#include "package/firmware_scan.h"

namespace kelbo {

namespace {

// Every sign is at most 12 bytes long, so 16 bytes after a chunk complete any match in it.
constexpr int64_t kLookahead = 16;

}  // namespace

// The package is read a chunk at a time (PackageReader::readChunks), and each chunk is written
// while it is still in the cache.
FirmwareSurvey surveyFirmware(const PackageReader& package, int32_t imageStart, int32_t copyLength,
                              OutputFile* copy) {
  const std::span<const uint8_t> bytes = package.bytes();
  const auto size = static_cast<int64_t>(bytes.size());
  const int64_t first = std::clamp<int64_t>(imageStart, 0, size);
  const int64_t copyEnd =
      std::clamp<int64_t>(int64_t{imageStart} + std::max(copyLength, 0), first, size);
  SignSearch signs(bytes, imageStart);
  ReferencePairScan pairs;
  // A range that begins before the package holds no pair: findRefStart finds none there.
  const ScanTargets targets{&signs, imageStart >= 0 ? &pairs : nullptr};
  uint8_t sum = 0;
  package.readChunks(
      first, size, kLookahead, [&](int64_t at, std::span<const uint8_t> chunk, size_t body) {
        const auto count = static_cast<int64_t>(body);
        const uint8_t chunkSum =
            scanBytes(chunk.data(), at, count, static_cast<int64_t>(chunk.size()), targets);
        // Only the image's own bytes are copied and summed; a chunk reaches past them at most
        // once.
        const int64_t inImage = std::clamp<int64_t>(copyEnd - at, 0, count);
        const std::span<const uint8_t> image = chunk.first(static_cast<size_t>(inImage));
        sum = static_cast<uint8_t>(sum + (inImage == count ? chunkSum : byteSum(image)));
        if (copy != nullptr) {
          copy->write(image);
        }
        // On while some of the copy, a sign or the pair is still wanted.
        return at + count < copyEnd || signs.pending() ||
               (targets.pairs != nullptr && !pairs.pair());
      });
  const auto offset = [](int64_t match) { return static_cast<int32_t>(match); };
  FirmwareSurvey survey;
  survey.imageStart = imageStart;
  survey.byteSum = sum;
  survey.stringSign = offset(signs.match(kStringSignIndex));
  survey.imageSign = offset(signs.match(kImageSignIndex));
  survey.fontSign = offset(signs.match(kFontSignIndex));
  survey.oldFontSign = offset(signs.match(kOldFontSignIndex));
  survey.referencePair = offset(pairs.pair().value_or(-1));
  return survey;
}

}  // namespace kelbo
