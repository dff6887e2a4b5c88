// Lays out the firmware's language strings: the reference-marker pair, the string segments and
// the string reference table. Offsets are firmware image offsets (0 is the image's first byte);
// addresses are firmware addresses, `loadAddress` + image offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "package_builder/package_builder.h"

namespace kelbo::build {

// 00 00 E4 04: opens and closes the reference-marker pair.
Bytes referenceMarker();

// "English", NUL, "JAN", NUL: the bytes with which the first language's segment begins.
Bytes stringSign();

// One string segment: each string followed by its terminating NUL.
Bytes stringSegment(std::initializer_list<std::string_view> strings);

// The 12-byte reference-marker pair at `offset`: marker, `word` (little-endian), marker.
void putReferencePair(ByteImage& image, size_t offset, uint32_t word);

// String reference table words, 8 bytes apart, the first at `offset`; the words in between are
// left as they are.
void putStringReferences(ByteImage& image, size_t offset, std::span<const uint32_t> addresses);

struct LanguageLayout {
  uint32_t loadAddress = 0x10000000;  // firmware address of the image's first byte
  size_t pairOffset = 0x20;           // image offset of the reference-marker pair
  size_t segmentsOffset = 0x100;      // image offset of the first segment
  // Laid one after the other from `segmentsOffset`; the first normally begins with stringSign().
  std::vector<Bytes> segments;
};

// Where putLanguages placed things.
struct LanguagePlacement {
  uint32_t strSegAddr = 0;         // address of the first segment, the pair's middle word
  size_t tableOffset = 0;          // image offset of the string reference (pairOffset + 4)
  std::vector<size_t> boundaries;  // image offsets: where each segment begins, then the end
};

// Places the segments, and the pair whose middle word is the first segment's address. The
// table that begins at the middle word gets one more word per segment: the address at which
// that segment ends (the next one begins), so that a reader of the table finds every segment.
// The word after the last is left as it is; an image filled with a value that does not lead
// into the image ends the table there. The table must not overlap the segments.
LanguagePlacement putLanguages(ByteImage& image, const LanguageLayout& layout);

}  // namespace kelbo::build
