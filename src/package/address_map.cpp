#include "package/address_map.h"

#include <array>
#include <cstring>
#include <optional>

#include "io/find_pattern.h"
#include "io/wrap32.h"

namespace kelbo {

namespace {

constexpr std::array<uint8_t, 4> kReferenceMarker{0x00, 0x00, 0xE4, 0x04};
constexpr std::array<uint8_t, 12> kStringSign{'E', 'n',  'g', 'l', 'i', 's',
                                              'h', 0x00, 'J', 'A', 'N', 0x00};

}  // namespace

int32_t findRefStart(const PackageReader& package, int32_t start, int32_t end, int32_t& refStart,
                     Console& console) {
  if (start >= 0 && start < end) {
    const std::span<const uint8_t> range =
        package.view(start, static_cast<size_t>(static_cast<int64_t>(end) - start));
    std::optional<size_t> recentMarker;
    for (size_t offset = 0; offset + 4 <= range.size(); offset += 4) {
      if (std::memcmp(range.data() + offset, kReferenceMarker.data(), 4) != 0) {
        continue;
      }
      if (recentMarker && offset - *recentMarker == 8) {
        refStart = start + static_cast<int32_t>(*recentMarker);
        return static_cast<int32_t>(loadLe32(range.data() + *recentMarker + 4));
      }
      recentMarker = offset;
    }
  }
  console.printLine("Can not find string offset");
  return 0;
}

AddressMap buildAddressMap(PackageReader& package, int32_t fwStart, int32_t fileSize,
                           Console& console) {
  AddressMap map;
  map.refStart = 0;
  map.strSegAddr = findRefStart(package, fwStart, fileSize, map.refStart, console);
  console.printf("refStart = %08Xh\n", hex32(map.refStart));

  map.strSegOffset = findPattern(package, kStringSign, fwStart);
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
