#include "io/console.h"

#include <unistd.h>
#include <algorithm>
#include <array>

#include <cerrno>
#include <cstdarg>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    size_t i = 0;
#if defined(__SSE2__)
    // Four values at a time: their bytes, most significant first, spread to one nibble a byte
    // and turned into digits in two vectors.
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i letterGap = _mm_set1_epi8('A' - '0' - 10);
    const auto digits = [&](__m128i nibbles) {
      const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letterGap);
      return _mm_add_epi8(_mm_add_epi8(nibbles, zero), letters);
    };
    for (; i + 4 <= count; i += 4) {
      const auto word = [&](size_t k) {
        return static_cast<int>(__builtin_bswap32(static_cast<uint32_t>(values[i + k])));
      };
      const __m128i bytes = _mm_set_epi32(word(3), word(2), word(1), word(0));
      const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
      const __m128i low = _mm_and_si128(bytes, nibble);
      alignas(16) char text[32];
      _mm_store_si128(reinterpret_cast<__m128i*>(text), digits(_mm_unpacklo_epi8(high, low)));
      _mm_store_si128(reinterpret_cast<__m128i*>(text + 16), digits(_mm_unpackhi_epi8(high, low)));
      for (size_t k = 0; k < 4; ++k) {
        std::memcpy(at, line.data(), kLineTemplate);
        std::memcpy(at + before.size(), text + 8 * k, 8);
        at += length;
      }
    }
#endif
    for (; i < count; ++i) {
      std::memcpy(at, line.data(), kLineTemplate);
      writeHex8(at + before.size(), static_cast<uint32_t>(values[i]));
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
