// The byte signs by which kelbo recognises places in the firmware image. Every phase that
// searches for one, and the pass over the image that finds them all at once, take them from here.
#pragma once

#include <array>
#include <cstdint>

namespace kelbo {

// Opens and closes the reference-marker pair, whose middle word is the firmware address of the
// first language's strings.
inline constexpr std::array<uint8_t, 4> kReferenceMarker{0x00, 0x00, 0xE4, 0x04};

// "English", a zero byte, "JAN", a zero byte: how the first language's strings begin.
inline constexpr std::array<uint8_t, 12> kStringSign{'E', 'n',  'g', 'l', 'i', 's',
                                                     'h', 0x00, 'J', 'A', 'N', 0x00};

// Bytes 4 to 11 of one known image descriptor: 11 by 11 pixels, depth 2.
inline constexpr std::array<uint8_t, 8> kImageSign{0x0B, 0x00, 0x0B, 0x00, 0x02, 0x01, 0x03, 0x00};

// The first bytes of a font header, and of an old-style one.
inline constexpr std::array<uint8_t, 3> kFontSign{0x24, 0x00, 0x00};
inline constexpr std::array<uint8_t, 3> kOldFontSign{0x20, 0x00, 0x00};

}  // namespace kelbo
