#include "io/console.h"

#include <cstdarg>
#include <vector>

namespace kelbo {

void Console::print(std::string_view text) {
  if (stream_ != nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream_);
  } else {
    captured_.append(text);
  }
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
    std::fflush(stream_);
  }
}

}  // namespace kelbo
