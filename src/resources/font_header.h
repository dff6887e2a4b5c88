// The two font header layouts. An OldFontHeader is turned into a FontHeader field by field,
// so that one set of tests and messages serves both.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "io/wrap32.h"

namespace kelbo {

inline constexpr uint32_t kFontMagic = 0x78563412;
inline constexpr uint8_t kFontKind = 0x24;     // '$'
inline constexpr uint8_t kOldFontKind = 0x20;  // ' '
// A font is shorter than this.
inline constexpr uint32_t kMaxFontLength = 0x8000;

struct FontHeader {
  static constexpr int kSize = 40;
  static constexpr int kOldSize = 36;

  uint16_t layoutTag = 0;
  uint8_t fontFlags = 0;
  uint32_t totalLength = 0;
  uint32_t layoutCheck = 0;
  uint16_t codePage = 0;
  uint32_t fontMagic = 0;
  uint16_t fontLen = 0;

  bool isVector() const { return (fontFlags & 1) != 0; }
  // The font test, made once a header has passed the layout test.
  bool isFont() const { return totalLength < kMaxFontLength && fontMagic == kFontMagic; }

  // The layout test of a font sign's match (the old one's when `old`): the whole header lies
  // in the package, and its layoutCheck word, kLayoutCheckOffset bytes on, is the one its
  // layout asks for. Every scan for fonts makes it through these.
  static constexpr int64_t kLayoutCheckOffset = 8;
  static constexpr int headerSize(bool old) { return old ? kOldSize : kSize; }
  static constexpr uint32_t layoutCheckOf(bool old) { return old ? 32 : 36; }
  // `at` holds the match's first `available` bytes, of a package of `packageSize` bytes in
  // which the match stands at `offset`.
  static bool passesLayoutTest(bool old, int64_t offset, const uint8_t* at, int64_t available,
                               int64_t packageSize) {
    return offset + headerSize(old) <= packageSize && available >= headerSize(old) &&
           loadLe32(at + kLayoutCheckOffset) == layoutCheckOf(old);
  }
  bool operator==(const FontHeader&) const = default;

  // The 40-byte layout.
  static std::optional<FontHeader> parse(std::span<const uint8_t> bytes) {
    if (bytes.size() < kSize) {
      return std::nullopt;
    }
    FontHeader h = parseCommon(bytes);
    h.fontMagic = loadLe32(bytes.data() + 32);
    h.fontLen = loadLe16(bytes.data() + 36);
    return h;
  }

  // The 36-byte old layout, which has no fontMagic: it is taken as right.
  static std::optional<FontHeader> parseOld(std::span<const uint8_t> bytes) {
    if (bytes.size() < kOldSize) {
      return std::nullopt;
    }
    FontHeader h = parseCommon(bytes);
    h.fontMagic = kFontMagic;
    h.fontLen = loadLe16(bytes.data() + 32);
    return h;
  }

 private:
  static FontHeader parseCommon(std::span<const uint8_t> bytes) {
    FontHeader h;
    h.layoutTag = loadLe16(bytes.data());
    h.fontFlags = bytes[3];
    h.totalLength = loadLe32(bytes.data() + 4);
    h.layoutCheck = loadLe32(bytes.data() + 8);
    h.codePage = loadLe16(bytes.data() + 20);
    return h;
  }
};

}  // namespace kelbo
