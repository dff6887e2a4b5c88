#include "package/address_map.h"

#include <optional>
#include <span>

#include "io/find_pattern.h"
#include "io/wrap32.h"
#include "package/firmware_scan.h"

namespace kelbo {

namespace {

// The first marker of the first pair of [start, end), or nothing; the range's start is its
// first 4-byte step.
std::optional<int64_t> firstReferencePair(const PackageReader& package, int32_t start,
                                          int32_t end) {
  if (start < 0 || start >= end) {
    return std::nullopt;
  }
  const std::span<const uint8_t> range =
      package.view(start, static_cast<size_t>(static_cast<int64_t>(end) - start));
  ReferencePairScan pairs;
  const auto count = static_cast<int64_t>(range.size());
  scanBytes(range.data(), start, count, count, ScanTargets{nullptr, &pairs});
  return pairs.pair();
}

// The word between the pair's markers, with refStart set to the pair; or the failure line and 0.
int32_t pairWord(const PackageReader& package, std::optional<int64_t> pair, int32_t& refStart,
                 Console& console) {
  if (!pair) {
    console.printLine("Can not find string offset");
    return 0;
  }
  refStart = static_cast<int32_t>(*pair);
  return static_cast<int32_t>(loadLe32(package.bytes().data() + *pair + 4));
}

}  // namespace

int32_t findRefStart(const PackageReader& package, int32_t start, int32_t end, int32_t& refStart,
                     Console& console) {
  return pairWord(package, firstReferencePair(package, start, end), refStart, console);
}

AddressMap buildAddressMap(const PackageReader& package, int32_t fwStart, int32_t fileSize,
                           Console& console, const FirmwareSurvey* survey) {
  AddressMap map;
  map.refStart = 0;
  const std::optional<int64_t> pair =
      survey == nullptr           ? firstReferencePair(package, fwStart, fileSize)
      : survey->referencePair < 0 ? std::nullopt
                                  : std::optional<int64_t>(survey->referencePair);
  map.strSegAddr = pairWord(package, pair, map.refStart, console);
  console.printf("refStart = %08Xh\n", hex32(map.refStart));

  map.strSegOffset =
      survey != nullptr ? survey->stringSign : findPattern(package, kStringSign, fwStart);
  if (map.strSegOffset <= 0) {
    console.printLine("No String Sign");
    map.strSegOffset = 0;
    return map;
  }
  map.fwOffset = sub32(add32(map.strSegAddr, fwStart), map.strSegOffset);
  console.printf("fwOffset = %08Xh\n", hex32(map.fwOffset));
  map.addrDelta = sub32(fwStart, map.fwOffset);
  const int32_t segmentAddress = sub32(map.strSegOffset, map.addrDelta);
  console.printf("String Segment at offset %08Xh\n", hex32(map.strSegOffset));
  console.printf("String Segment at segment %08Xh\n", hex32(segmentAddress));

  map.outcome = AddressMapOutcome::NoStringReference;
  map.strRefOffset = findPattern(package, le32Bytes(segmentAddress), map.refStart);
  if (map.strRefOffset <= 0) {
    console.printLine("No String Reference");
    map.strRefOffset = 0;
    return map;
  }
  console.printf("String Reference at offset %08Xh\n", hex32(map.strRefOffset));
  console.printf("String Reference at address %08Xh\n",
                 hex32(sub32(map.strRefOffset, map.addrDelta)));
  map.outcome = AddressMapOutcome::Complete;
  return map;
}

}  // namespace kelbo
