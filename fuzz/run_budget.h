// How many bytes a run over a package would write, estimated from above before the run.
// The fuzz target skips packages whose pieces are too large to write thousands of times a
// second; kelbo itself writes such pieces as declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelbo::fuzz {

// An upper bound of the bytes that one run in each font mode writes into its folder, taken
// from the sizes that the package's records, image descriptors and font headers declare.
uint64_t declaredOutputBytes(std::span<const uint8_t> package);

}  // namespace kelbo::fuzz
