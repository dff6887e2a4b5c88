#include "io/console.h"

#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <cstdarg>
#include <vector>

namespace kelbo {

Console::Console(std::FILE* stream) : stream_(stream), buffer_(2 * kBlock) {}

void Console::grow(size_t length) {
  if (stream_ != nullptr || discard_) {
    flush();
  }
  if (buffer_.size() - used_ < length) {
    buffer_.resize(std::max(2 * buffer_.size(), used_ + length));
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
  if (discard_) {
    used_ = 0;
    return;
  }
  if (stream_ == nullptr) {
    return;
  }
  // Whatever the stream holds goes first; then the text, in as few writes as the system takes.
  std::fflush(stream_);
  const int fd = ::fileno(stream_);
  size_t done = 0;
  while (fd >= 0 && done < used_) {
    const ssize_t wrote = ::write(fd, buffer_.data() + done, used_ - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      break;  // standard output is gone: what it cannot take is dropped
    }
    done += static_cast<size_t>(wrote);
  }
  if (fd < 0) {
    std::fwrite(buffer_.data(), 1, used_, stream_);
    std::fflush(stream_);
  }
  used_ = 0;
}

}  // namespace kelbo
