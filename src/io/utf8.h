// UTF-8 as the firmware's texts hold it: which bytes form valid characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelbo {

// The offset of the first byte of `text` that is no part of a valid UTF-8 character (no
// overlong form, no surrogate, nothing above U+10FFFF), or text.size() when all of it is valid.
inline size_t firstInvalidUtf8(std::span<const uint8_t> text) {
  for (size_t at = 0; at < text.size();) {
    const uint8_t lead = text[at];
    if (lead < 0x80) {
      ++at;
      continue;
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
      return at;
    }
    if (text.size() - at <= more) {
      return at;
    }
    for (size_t i = 1; i <= more; ++i) {
      const uint8_t next = text[at + i];
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
        return at;
      }
    }
    at += more + 1;
  }
  return text.size();
}

}  // namespace kelbo
