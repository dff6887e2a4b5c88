// libFuzzer target: the language file decoder over arbitrary bytes, split into an original
// segment, a logged count and a file (layout in pack/language_file_probe.h). The probe checks
// the decoder's rules and aborts when one breaks; crashes, leaks, out-of-bounds access and
// undefined behaviour are the sanitizers' part.
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/language_file_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelbo::probeLanguageFile(std::span<const uint8_t>(data, size));
  return 0;
}
