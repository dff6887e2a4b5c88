// The map between firmware addresses and package offsets, found from the reference-marker
// pair and the string sign.
#pragma once

#include <cstdint>
#include <optional>

#include "io/console.h"
#include "io/package_reader.h"
#include "package/firmware_pass.h"
#include "package/firmware_signs.h"

namespace kelbo {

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

// Scans the whole words of [start, end) in 4-byte steps from `start`, keeping the most recent
// reference marker; a marker 8 bytes after it completes the pair (a marker at `start` itself
// can open one). Gives the word between the two markers and sets `refStart` to the first;
// otherwise, also for an empty or inverted range, prints "Can not find string offset" and
// gives 0, leaving `refStart` as it was.
int32_t findRefStart(const PackageReader& package, int32_t start, int32_t end, int32_t& refStart,
                     Console& console);

// Finds refStart, the string segment and the string reference, printing each. With the survey
// of the image at fwStart (and fileSize the package's size), the pair and the string sign are
// taken from it; without, they are searched for.
AddressMap buildAddressMap(const PackageReader& package, int32_t fwStart, int32_t fileSize,
                           Console& console, const FirmwareSurvey* survey = nullptr);

}  // namespace kelbo
