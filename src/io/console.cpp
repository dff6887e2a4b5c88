#include "io/console.h"

#include <algorithm>
#include <cstdarg>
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
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char line[128];
  if (before.size() + 8 + after.size() > sizeof line) {
    printf("%.*s%08X%.*s", static_cast<int>(before.size()), before.data(), value,
           static_cast<int>(after.size()), after.data());
    return;
  }
  char* out = std::copy(before.begin(), before.end(), line);
  for (int shift = 28; shift >= 0; shift -= 4) {
    *out++ = kDigits[(value >> shift) & 0xF];
  }
  out = std::copy(after.begin(), after.end(), out);
  print(std::string_view(line, static_cast<size_t>(out - line)));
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
