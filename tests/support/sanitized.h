// Whether the tests and the programs they run are built with AddressSanitizer: its run-time
// takes far more memory and address space than a plain build, starts a thread of its own and
// reads /proc, so the tests of memory bounds and of such surroundings hold the plain build alone.
#pragma once

namespace kelbo::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace kelbo::test
