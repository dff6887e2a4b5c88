// A second discovery of a package's layout, written as plainly as the rules read: every search
// is a loop over the bytes from its start, nothing found by one search is kept for another,
// and the font scan searches afresh from one past its scan position in every pass. It serves
// the tests and the fuzz target only, as the yardstick for kelbo's own discovery: both must
// give the same Layout for every package, in both font modes.
#pragma once

#include <cstdint>
#include <span>

#include "package/layout.h"

namespace kelbo::test {

// The layout that a run of kelbo over `package` produces: its messages and font candidates,
// its pieces (with the checksum byte of fw_all.bin and the detail of each language, image and
// font), the header's facts and the address map. It goes on past a piece whose positioning
// fails (the piece is marked), as a run does when that piece's file cannot be created.
Layout discoverLayoutPlainly(std::span<const uint8_t> package, bool oldFontMode);

// findPattern's guarantee, as a loop: the lowest q >= start with q + pattern length <= N - 1
// at which `package` holds `pattern`, or -1. A negative start finds nothing.
int32_t findPlainly(std::span<const uint8_t> package, std::span<const uint8_t> pattern,
                    int32_t start);

}  // namespace kelbo::test
