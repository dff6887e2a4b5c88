// The one place that decides how wide the vector code runs: the scan kernel over the firmware
// image (16, 32 or 64 bytes a block) and the writer of a block's candidate offsets (16 at a time
// with AVX-512, or the plain loop). Each runs the widest the processor has, unless the
// environment variable KELBO_VECTOR_WIDTH caps it at 16 or 32 bytes: the switch that runs the
// narrower paths, down to the plain ones, on a processor that has wider ones (the tests run the
// differential tests that way too).
#pragma once

namespace kelbo {

enum class VectorWidth { k16, k32, k64 };

// Whether the processor can run code of that width: SSE2 (every x86-64 processor) for 16 bytes,
// AVX2 for 32, AVX-512 with its byte instructions for 64.
bool processorHas(VectorWidth width);

// The widest the processor has, capped by KELBO_VECTOR_WIDTH (16 or 32; any other value leaves
// it uncapped). Decided at the first call, after the program's start-up.
VectorWidth vectorWidth();

}  // namespace kelbo
