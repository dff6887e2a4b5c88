// The map between firmware addresses and package offsets, found from the reference-marker
// pair and the string sign.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "io/console.h"
#include "io/package_reader.h"

namespace kelbo {

inline constexpr std::array<uint8_t, 4> kReferenceMarker{0x00, 0x00, 0xE4, 0x04};
// "English", a zero byte, "JAN", a zero byte: how the first language's strings begin.
inline constexpr std::array<uint8_t, 12> kStringSign{'E', 'n',  'g', 'l', 'i', 's',
                                                     'h', 0x00, 'J', 'A', 'N', 0x00};

enum class AddressMapOutcome { NoStringSign, NoStringReference, Complete };

struct AddressMap {
  AddressMapOutcome outcome = AddressMapOutcome::NoStringSign;
  int32_t refStart = 0;
  int32_t strSegAddr = 0;
  int32_t strSegOffset = 0;
  int32_t fwOffset = 0;
  // Package offset minus firmware address. Without the string sign it stays 0, and firmware
  // addresses are taken as package offsets.
  int32_t addrDelta = 0;
  int32_t strRefOffset = 0;
};

// The pair search of findRefStart, fed with its range one piece after the other.
class ReferencePairScan {
 public:
  // Examines the whole words of `bytes`, which begin at package offset `at`: the range's
  // start, or 4-byte steps after it, right where the previous piece ended. True once a pair
  // has been found.
  bool feed(int64_t at, std::span<const uint8_t> bytes);
  // One reference marker at package offset `offset`, on a 4-byte step from the range's start
  // and after every marker given before; the same answer as feed().
  bool marker(int64_t offset);
  // The package offset of the first pair's first marker.
  std::optional<int64_t> pair() const { return pair_; }

 private:
  std::optional<int64_t> recent_;  // the most recent marker
  std::optional<int64_t> pair_;
};

// How the first pair of a range is remembered when it has been found ahead of time
// (PackageReader::rememberAnswer, -1 for none).
inline constexpr std::string_view kReferencePairQuestion = "reference-marker pair";

// Scans the whole words of [start, end) in 4-byte steps from `start`, keeping the most recent
// reference marker; a marker 8 bytes after it completes the pair (a marker at `start` itself
// can open one). Gives the word between the two markers and sets `refStart` to the first;
// otherwise, also for an empty or inverted range, prints "Can not find string offset" and
// gives 0, leaving `refStart` as it was.
int32_t findRefStart(const PackageReader& package, int32_t start, int32_t end, int32_t& refStart,
                     Console& console);

// Finds refStart, the string segment and the string reference, printing each.
AddressMap buildAddressMap(PackageReader& package, int32_t fwStart, int32_t fileSize,
                           Console& console);

}  // namespace kelbo
