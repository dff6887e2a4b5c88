#include "io/console.h"

#include <unistd.h>
#include <algorithm>
#include <array>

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

void Console::printHex8Lines(std::string_view before, std::span<const int32_t> values,
                             std::string_view after) {
  const size_t length = before.size() + 8 + after.size();
  if (length > kLineTemplate) {
    for (const int32_t value : values) {
      printHex8(before, static_cast<uint32_t>(value), after);
    }
    return;
  }
  // Each line is the whole template copied at once and its digits written over; the template's
  // tail past the line is overwritten by the next line, or lies past the text's end.
  std::array<char, kLineTemplate> line{};
  std::memcpy(line.data(), before.data(), before.size());
  std::memcpy(line.data() + before.size() + 8, after.data(), after.size());
  constexpr size_t kBatch = 4096;
  while (!values.empty()) {
    const size_t count = std::min(values.size(), kBatch);
    char* at = reserve(count * length + kLineTemplate);
    for (const int32_t value : values.first(count)) {
      std::memcpy(at, line.data(), kLineTemplate);
      writeHex8(at + before.size(), static_cast<uint32_t>(value));
      at += length;
    }
    commit(count * length);
    values = values.subspan(count);
  }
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
