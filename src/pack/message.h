// Problems with a user's file, as one line of text.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kelbo {

// printf-style formatting into a string.
[[gnu::format(printf, 1, 2)]] inline std::string message(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) {
    return format;
  }
  return std::string(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                                     : sizeof text - 1);
}

}  // namespace kelbo
