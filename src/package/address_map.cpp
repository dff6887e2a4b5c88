#include "package/address_map.h"

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/find_pattern.h"
#include "io/wrap32.h"

namespace kelbo {

namespace {

// The word offsets (in words from the range's start) of the reference markers, in increasing
// order, handed to `onMarker` until it returns true. Eight words are compared at a time.
template <typename OnMarker>
bool forEachMarker(std::span<const uint8_t> range, OnMarker onMarker) {
  const size_t words = range.size() / 4;
  const uint8_t* bytes = range.data();
  size_t word = 0;
#if defined(__SSE2__)
  const __m128i marker = _mm_set1_epi32(static_cast<int32_t>(loadLe32(kReferenceMarker.data())));
  for (; words - word >= 8; word += 8) {
    const auto* at = reinterpret_cast<const __m128i*>(bytes + 4 * word);
    const auto low =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(at), marker)));
    const auto high =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(at + 1), marker)));
    // Four mask bits per word; one of them is enough.
    uint32_t found = (low | (high << 16)) & 0x11111111u;
    while (found != 0) {
      if (onMarker(word + static_cast<size_t>(std::countr_zero(found)) / 4)) {
        return true;
      }
      found &= found - 1;
    }
  }
#endif
  for (; word < words; ++word) {
    if (std::memcmp(bytes + 4 * word, kReferenceMarker.data(), 4) == 0 && onMarker(word)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReferencePairScan::marker(int64_t offset) {
  if (!pair_) {
    if (recent_ && offset - *recent_ == 8) {
      pair_ = recent_;
    } else {
      recent_ = offset;
    }
  }
  return pair_.has_value();
}

bool ReferencePairScan::feed(int64_t at, std::span<const uint8_t> bytes) {
  if (!pair_) {
    forEachMarker(bytes, [&](size_t word) { return marker(at + 4 * static_cast<int64_t>(word)); });
  }
  return pair_.has_value();
}

int32_t findRefStart(const PackageReader& package, int32_t start, int32_t end, int32_t& refStart,
                     Console& console) {
  if (start >= 0 && start < end) {
    std::optional<int64_t> pair;
    if (const std::optional<int64_t> known =
            package.rememberedAnswer(kReferencePairQuestion, start, end)) {
      pair = *known >= 0 ? known : std::nullopt;
    } else {
      ReferencePairScan scan;
      scan.feed(start, package.view(start, static_cast<size_t>(static_cast<int64_t>(end) - start)));
      pair = scan.pair();
    }
    if (pair) {
      refStart = static_cast<int32_t>(*pair);
      return static_cast<int32_t>(loadLe32(package.bytes().data() + *pair + 4));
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
