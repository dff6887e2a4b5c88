/*
 * Builds the map between firmware addresses and package offsets from the survey's reference-marker
 * pair and string sign, sending each value found to the sink as a line. If the sink refuses any
 * step, the build ends with no map. The outcome records how far the build got.
 */
#include "package/address_map.h"

#include "io/find_pattern.h"
#include "io/wrap32.h"

namespace kelbo {

// Fields after refStart and strSegAddr are copied only when their phase ran.
AddressMapValues AddressMap::values() const {
  AddressMapValues v;
  v.refStart = refStart;
  v.strSegAddr = strSegAddr;
  if (outcome != AddressMapOutcome::NoStringSign) {
    v.strSegOffset = strSegOffset;
    v.fwOffset = fwOffset;
    v.addrDelta = addrDelta;
  }
  if (outcome == AddressMapOutcome::Complete) {
    v.strRefOffset = strRefOffset;
  }
  return v;
}

std::optional<AddressMap> buildAddressMap(const PackageReader& package, int32_t fwStart,
                                          const FirmwareSurvey& survey, LayoutSink& sink) {
  AddressMap map;
  // The pair's word, with refStart at its first marker; or the failure line and 0.
  if (survey.referencePair < 0) {
    if (!sink.step(Message::line("Can not find string offset"))) {
      return std::nullopt;
    }
  } else {
    map.refStart = survey.referencePair;
    map.strSegAddr =
        static_cast<int32_t>(package.le32At(int64_t{survey.referencePair} + 4).value_or(0));
  }
  if (!sink.step(Message::printf("refStart = %08Xh\n", hex32(map.refStart)))) {
    return std::nullopt;
  }

  map.strSegOffset = survey.stringSign;
  if (map.strSegOffset <= 0) {
    map.strSegOffset = 0;
    // The map keeps the NoStringSign outcome, and fwOffset and addrDelta stay 0.
    return sink.step(Message::line("No String Sign")) ? std::optional(map) : std::nullopt;
  }
  // For example, fwStart 0x100, strSegAddr 0x8000 and strSegOffset 0x500 give fwOffset 0x7C00,
  // addrDelta 0x100 - 0x7C00 = -0x7B00, and segmentAddress 0x8000, which is strSegAddr again; all
  // values wrap in 32 bits.
  map.fwOffset = sub32(add32(map.strSegAddr, fwStart), map.strSegOffset);
  map.addrDelta = sub32(fwStart, map.fwOffset);
  const int32_t segmentAddress = sub32(map.strSegOffset, map.addrDelta);
  if (!sink.step(Message::printf("fwOffset = %08Xh\n", hex32(map.fwOffset))) ||
      !sink.step(Message::printf("String Segment at offset %08Xh\n", hex32(map.strSegOffset))) ||
      !sink.step(Message::printf("String Segment at segment %08Xh\n", hex32(segmentAddress)))) {
    return std::nullopt;
  }

  // Set before the search so the early return below reports NoStringReference.
  map.outcome = AddressMapOutcome::NoStringReference;
  // Searches from refStart on for the segment address as a little-endian word; a result of 0 or
  // less counts as absent.
  map.strRefOffset = findPattern(package, le32Bytes(segmentAddress), map.refStart);
  if (map.strRefOffset <= 0) {
    map.strRefOffset = 0;
    return sink.step(Message::line("No String Reference")) ? std::optional(map) : std::nullopt;
  }
  map.outcome = AddressMapOutcome::Complete;
  if (!sink.step(Message::printf("String Reference at offset %08Xh\n", hex32(map.strRefOffset))) ||
      !sink.step(Message::printf("String Reference at address %08Xh\n",
                                 hex32(sub32(map.strRefOffset, map.addrDelta))))) {
    return std::nullopt;
  }
  return map;
}

}  // namespace kelbo
