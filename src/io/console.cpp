#include "io/console.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace kelbo {

namespace {
constexpr size_t kBlock = 1 << 16;
}

void Console::print(std::string_view text) {
  captured_.append(text);
  if (stream_ != nullptr && captured_.size() >= kBlock) {
    flush();
  }
}

void Console::printHex8(std::string_view before, uint32_t value, std::string_view after) {
  // Two hex digits per byte value.
  static constexpr std::array<char, 512> kPairs = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (size_t byte = 0; byte < 256; ++byte) {
      pairs[2 * byte] = kDigits[byte >> 4];
      pairs[2 * byte + 1] = kDigits[byte & 0xF];
    }
    return pairs;
  }();
  char digits[8];
  for (size_t i = 0; i < 4; ++i) {
    const size_t byte = (value >> (24 - 8 * i)) & 0xFF;
    std::memcpy(digits + 2 * i, kPairs.data() + 2 * byte, 2);
  }
  captured_.append(before);
  captured_.append(digits, sizeof digits);
  print(after);
}

void Console::printLine(std::string_view text) {
  print(text);
  print("\n");
}

void Console::printf(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    print(std::string_view(small, static_cast<size_t>(length)));
  } else if (length >= 0) {
    std::vector<char> large(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    print(std::string_view(large.data(), static_cast<size_t>(length)));
  }
  va_end(again);
}

void Console::flush() {
  if (stream_ != nullptr) {
    std::fwrite(captured_.data(), 1, captured_.size(), stream_);
    captured_.clear();
    std::fflush(stream_);
  }
}

}  // namespace kelbo
