#include "run_budget.h"

#include <algorithm>
#include <array>
#include <vector>

#include "io/console.h"
#include "io/find_pattern.h"
#include "io/package_reader.h"
#include "io/wrap32.h"
#include "package/address_map.h"
#include "package/firmware_signs.h"
#include "resources/image_descriptor.h"

namespace kelbo::fuzz {

namespace {

constexpr int64_t kHeaderRegion = 60;
constexpr int64_t kBootSegment = 0x4000;
constexpr int64_t kRecordSize = 15;
constexpr int64_t kPixelLimit = 0x4000;

int32_t le32At(std::span<const uint8_t> bytes, int64_t pos) {
  if (pos < 0 || pos + 4 > static_cast<int64_t>(bytes.size())) {
    return 0;
  }
  return static_cast<int32_t>(loadLe32(bytes.data() + pos));
}

// A RAW or TEXT piece writes at most three bytes for every byte it covers, and at least one.
uint64_t pieceBytes(int64_t count) {
  return count <= 0 ? 1 : static_cast<uint64_t>(count) * 4;
}

// The size of the ILBM file for the descriptor at `descriptor`: the palette of 2^depth entries
// and up to four plane rows a row.
uint64_t ilbmBytes(const PackageReader& package, int64_t descriptor) {
  const std::optional<ImageDescriptor> d =
      ImageDescriptor::parse(package.view(descriptor, ImageDescriptor::kSize));
  if (!d) {
    return 0;
  }
  if (d->depth > 40) {
    return UINT64_MAX / 4;
  }
  const uint64_t palette = 3 * (uint64_t{1} << d->depth);
  const uint64_t planes = 4;
  const uint64_t rows = uint64_t{d->height} * planes * 2 * ((uint64_t{d->width} + 15) / 16);
  return 56 + palette + rows;
}

// Every image that the table walk would reach, the same way the walk finds them.
uint64_t imageBytes(PackageReader& package, int32_t fwStart, int32_t addrDelta) {
  const int32_t fileSize = package.size();
  const int32_t sign = findPattern(package, kImageSign, fwStart);
  if (sign <= 0) {
    return 0;
  }
  const int32_t signedDescriptor = sub32(sign, 4);
  const int32_t table =
      findPattern(package, le32Bytes(sub32(signedDescriptor, addrDelta)), signedDescriptor);
  if (table <= 0) {
    return 0;
  }
  uint64_t total = 0;
  for (int64_t entry = table; package.holds(entry, 4); entry += 4) {
    const int32_t descriptor = add32(static_cast<int32_t>(*package.le32At(entry)), addrDelta);
    if (descriptor < 0 || descriptor > fileSize || !package.holds(descriptor, 12)) {
      break;
    }
    const int32_t pixels = add32(static_cast<int32_t>(*package.le32At(descriptor)), addrDelta);
    if (pixels < 0 || pixels > descriptor) {
      break;
    }
    total += 64;  // the log line
    if (int64_t{descriptor} - pixels <= kPixelLimit) {
      total += ilbmBytes(package, descriptor);
    }
    if (total > UINT64_MAX / 8) {
      break;
    }
  }
  return total;
}

// Every font header after the firmware image's start that passes the tests, in either layout:
// the scans of both modes visit no others.
uint64_t fontBytes(std::span<const uint8_t> bytes, int64_t fwStart) {
  uint64_t total = 0;
  const auto size = static_cast<int64_t>(bytes.size());
  for (int64_t k = std::max<int64_t>(fwStart + 1, 0); k + 36 <= size; ++k) {
    if ((bytes[k] != 0x24 && bytes[k] != 0x20) || bytes[k + 1] != 0 || bytes[k + 2] != 0) {
      continue;
    }
    const auto length = static_cast<uint32_t>(le32At(bytes, k + 4));
    if (length < 0x8000) {
      total += 64 + std::max<uint32_t>(length, 1);
    }
  }
  return total;
}

}  // namespace

uint64_t declaredOutputBytes(std::span<const uint8_t> bytes) {
  const auto size = static_cast<int64_t>(bytes.size());
  if (size < kHeaderRegion) {
    return 0;
  }
  const int64_t p1 = le32At(bytes, 45 + 11);
  uint64_t total =
      4 * 64 + pieceBytes(kHeaderRegion) + pieceBytes(p1 - kBootSegment) + pieceBytes(kBootSegment);
  const int64_t second = kHeaderRegion + p1;
  if (second < 0 || second + kRecordSize > size) {
    return total;
  }
  const int64_t p2 = le32At(bytes, second + 11);
  total += pieceBytes(p2);
  const int64_t fwStart = second + kRecordSize;
  if (fwStart > INT32_MAX) {
    return total;
  }

  PackageReader package(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  Console quiet;
  const AddressMap map =
      buildAddressMap(package, static_cast<int32_t>(fwStart), package.size(), quiet);
  // Languages: at most 20 pieces, each within the package.
  total += 20 * (64 + pieceBytes(size));
  total += imageBytes(package, static_cast<int32_t>(fwStart), map.addrDelta);
  total += fontBytes(bytes, fwStart);
  return total;
}

}  // namespace kelbo::fuzz
