// UTF-8 as the firmware's texts hold it: which bytes form valid characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelbo {

// The length of the valid UTF-8 character that begins at `at` (1 for an ASCII byte), or 0 where
// none begins there (no overlong form, no surrogate, nothing above U+10FFFF).
inline size_t utf8CharacterLength(std::span<const uint8_t> text, size_t at) {
  const uint8_t lead = text[at];
  if (lead < 0x80) {
    return 1;
  }
  size_t more = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() - at <= more) {
    return 0;
  }
  for (size_t i = 1; i <= more; ++i) {
    const uint8_t next = text[at + i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
      return 0;
    }
  }
  return more + 1;
}

// The code point of the valid character of `length` bytes at `at` (as utf8CharacterLength
// gives it).
inline uint32_t utf8CodePoint(std::span<const uint8_t> text, size_t at, size_t length) {
  static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t point = text[at] & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) {
    point = (point << 6) | (text[at + i] & 0x3Fu);
  }
  return point;
}

// The offset of the first byte of `text` that is no part of a valid UTF-8 character, or
// text.size() when all of it is valid.
inline size_t firstInvalidUtf8(std::span<const uint8_t> text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8CharacterLength(text, at);
    if (length == 0) {
      return at;
    }
    at += length;
  }
  return text.size();
}

}  // namespace kelbo
