/*
 * Decides the vector width once per run: decide() reads the optional cap from KELBO_VECTOR_WIDTH
 * and tries 64, then 32 bytes against processorHas, falling back to 16, while vectorWidth() keeps
 * the first answer in a function-local static, so later changes to the variable have no effect.
 */
#include "io/vector_width.h"

#include <cstdlib>
#include <string_view>

namespace kelbo {

bool processorHas(VectorWidth width) {
#if defined(__x86_64__) || defined(__i386__)
  switch (width) {
    case VectorWidth::k16:
      return true;
    case VectorWidth::k32:
      return __builtin_cpu_supports("avx2");
    case VectorWidth::k64:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }
  return false;
#else
  return width == VectorWidth::k16;
#endif
}

namespace {

VectorWidth decide() {
  VectorWidth cap = VectorWidth::k64;
  if (const char* value = std::getenv("KELBO_VECTOR_WIDTH"); value != nullptr) {
    const std::string_view text(value);
    // Any other text, such as "8" or "", leaves the cap at 64 bytes.
    cap = text == "16" ? VectorWidth::k16 : text == "32" ? VectorWidth::k32 : VectorWidth::k64;
  }
  // Widest first, so the first width that passes wins; 16 bytes needs no check.
  for (const VectorWidth width : {VectorWidth::k64, VectorWidth::k32}) {
    if (width <= cap && processorHas(width)) {
      return width;
    }
  }
  return VectorWidth::k16;
}

}  // namespace

VectorWidth vectorWidth() {
  static const VectorWidth width = decide();
  return width;
}

}  // namespace kelbo
