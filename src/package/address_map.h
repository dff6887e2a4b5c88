// The map between firmware addresses and package offsets, found from the reference-marker
// pair and the string sign.
#pragma once

#include <cstdint>
#include <optional>

#include "io/package_reader.h"
#include "package/firmware_pass.h"
#include "package/layout.h"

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

  // The values as the layout shows them: each one the run defines.
  AddressMapValues values() const;
};

// Finds refStart (the reference-marker pair and the string sign come from the survey of the
// firmware image at fwStart), the string segment and the string reference, and reports each
// line. Gives nothing when the sink stopped.
std::optional<AddressMap> buildAddressMap(const PackageReader& package, int32_t fwStart,
                                          const FirmwareSurvey& survey, LayoutSink& sink);

}  // namespace kelbo
