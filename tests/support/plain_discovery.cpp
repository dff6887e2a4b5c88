/*
 * Works out a package's layout straight from its bytes. PlainDiscovery::run splits the package by
 * its two segment records, then derives the address map from the reference markers and the string
 * sign. The address difference that yields is used to list languages, images and fonts. Every step
 * appends to one Layout, either as a printed Message or as a Piece whose seek failure and checksum
 * are worked out here. A failed split ends the run with only messages, and findPlainly does every
 * forward byte search.
 */
#include "support/plain_discovery.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "io/wrap32.h"
#include "package/firmware_signs.h"

namespace kelbo::test {

namespace {

constexpr int32_t kHeaderRegion = 60;  // the 45-byte header and the first segment record
constexpr int32_t kFirstRecord = 45;
constexpr int32_t kBootSegment = 0x4000;
constexpr int kMaxLanguages = 20;
constexpr int64_t kMaxPixelBytes = 0x4000;
constexpr unsigned kMaxConvertedDepth = 30;
constexpr uint32_t kMaxFontLength = 0x8000;
// What byteAt gives past the package's end, and what checksum counts for each byte the package
// lacks.
constexpr uint8_t kPastEnd = 0xFF;

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
  char text[256];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  // Text longer than 255 bytes is cut off by vsnprintf.
  return text;
}

class PlainDiscovery {
 public:
  PlainDiscovery(std::span<const uint8_t> package, bool oldFontMode)
      : bytes_(package), size_(static_cast<int32_t>(package.size())), oldFontMode_(oldFontMode) {}

  Layout run() {
    layout_.package.size = static_cast<int64_t>(bytes_.size());
    const std::optional<int32_t> fwStart = split();
    if (!fwStart) {
      return layout_;
    }
    const int32_t addrDelta = addressMap(*fwStart);
    images(*fwStart, addrDelta);
    fonts(*fwStart, addrDelta);
    return layout_;
  }

 private:
  // Byte access: the bytes from `pos` on as far as the package holds `count` of them.
  bool holds(int64_t pos, int64_t count) const {
    // Done in 64 bits so that pos + count cannot overflow.
    return pos >= 0 && count >= 0 && pos + count <= static_cast<int64_t>(bytes_.size());
  }
  uint8_t byteAt(int64_t pos) const {
    return holds(pos, 1) ? bytes_[static_cast<size_t>(pos)] : kPastEnd;
  }
  // Unlike byteAt, wordAt and at do not check the range, so their callers check with holds first
  // or know the bytes are there.
  uint32_t wordAt(int64_t pos) const { return loadLe32(bytes_.data() + pos); }
  std::span<const uint8_t> at(int64_t pos, size_t count) const {
    return bytes_.subspan(static_cast<size_t>(pos), count);
  }

  void say(std::string text) { layout_.steps.emplace_back(Message{std::move(text)}); }
  void sayLine(const std::string& text) { say(text + "\n"); }

  // extractSegment positions the package at pos + count and then at pos; either fails when
  // negative.
  static std::optional<int32_t> seekFailure(int32_t pos, int32_t count) {
    // The end is checked first because the seek to pos + count comes first: pos 5 with count -10
    // gives -5.
    const int32_t end = add32(pos, count);
    if (end < 0) {
      return end;
    }
    if (pos < 0) {
      return pos;
    }
    return std::nullopt;
  }

  Piece& piece(std::string name, ExtractKind kind, int32_t pos, int32_t count,
               PieceDetail detail = {}) {
    Piece p;
    p.name = std::move(name);
    p.kind = kind;
    p.pos = pos;
    p.count = count;
    p.seekFailure = seekFailure(pos, count);
    p.detail = std::move(detail);
    layout_.steps.emplace_back(std::move(p));
    // The reference lets a caller set more fields, such as the checksum, on the Piece just
    // appended.
    return std::get<Piece>(layout_.steps.back());
  }

  // The final byte of a RAW piece as the package holds it (FF past its end) and the one that
  // makes all bytes of the piece add up to 0. A count of 1 or less: the byte at pos alone.
  ChecksumByte checksum(int32_t pos, int32_t count) const {
    uint8_t sum = 0;
    int64_t last = pos;
    if (count > 1) {
      const int64_t first = pos;
      last = first + count - 1;
      // The body [first, last): the bytes the package holds, then FF for each of the rest.
      const int64_t from = std::clamp<int64_t>(first, 0, size_);
      const int64_t to = std::clamp<int64_t>(last, 0, size_);
      int64_t held = 0;
      for (int64_t q = from; q < to; ++q) {
        sum = static_cast<uint8_t>(sum + bytes_[static_cast<size_t>(q)]);
        ++held;
      }
      const auto missing = static_cast<uint64_t>(last - first - held);
      sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(missing * kPastEnd));
    }
    // The second byte is the sum's negation, which makes the body plus that byte add up to 0
    // modulo 256.
    return {byteAt(last), static_cast<uint8_t>(-sum)};
  }

  // The package header, the two segment records and the four regions.
  std::optional<int32_t> split() {
    PackageFacts& facts = layout_.package;
    facts.magic.assign(bytes_.begin(), bytes_.begin() + std::min<size_t>(bytes_.size(), 4));
    // A package shorter than 4 bytes gets a shorter magic and fails here.
    if (facts.magic != "KpGr") {
      sayLine("Invalid magic");
      return std::nullopt;
    }
    if (holds(kFirstRecord, SegmentRecord::kSize)) {
      facts.firstRecord = SegmentRecord::parse(at(kFirstRecord, SegmentRecord::kSize));
    }
    if (!facts.firstRecord || !facts.firstRecord->consistent()) {
      sayLine("Size's Mismatch");
      return std::nullopt;
    }
    const int32_t p1 = facts.firstRecord->payloadSize;
    piece("header.bin", ExtractKind::RAW, 0, kHeaderRegion);
    // The first payload ends in the 0x4000-byte boot segment, with loader.bin in front of it, and
    // both begin after the 60-byte header region.
    piece("loader.bin", ExtractKind::RAW, kHeaderRegion, sub32(p1, kBootSegment));
    piece("bootseg.bin", ExtractKind::RAW, sub32(add32(kHeaderRegion, p1), kBootSegment),
          kBootSegment);
    const int32_t secondAt = add32(kHeaderRegion, p1);
    if (holds(secondAt, SegmentRecord::kSize)) {
      facts.secondRecord = SegmentRecord::parse(at(secondAt, SegmentRecord::kSize));
    }
    if (!facts.secondRecord || !facts.secondRecord->consistent()) {
      sayLine("Size's Mismatch");
      return std::nullopt;
    }
    const int32_t fwStart = add32(secondAt, SegmentRecord::kSize);
    const int32_t p2 = facts.secondRecord->payloadSize;
    facts.fwStart = fwStart;
    piece("fw_all.bin", ExtractKind::RAW, fwStart, p2).checksum = checksum(fwStart, p2);
    say(format("Firmware image at %08Xh\n", hex32(fwStart)));
    return fwStart;
  }

  // The first reference-marker pair on the 4-byte steps from fwStart: a marker exactly 8
  // bytes after the most recent marker. The first step may hold the pair's first marker.
  std::optional<int32_t> referencePair(int32_t fwStart) const {
    std::optional<int64_t> recent;
    // With markers at fwStart, fwStart + 4 and fwStart + 12, the second is only 4 after the first,
    // but the third is 8 after the second, so fwStart + 4 is returned.
    for (int64_t q = fwStart; q >= 0 && q + 4 <= size_; q += 4) {
      if (!std::equal(kReferenceMarker.begin(), kReferenceMarker.end(), at(q, 4).begin())) {
        continue;
      }
      if (recent && q - *recent == 8) {
        return static_cast<int32_t>(*recent);
      }
      recent = q;
    }
    return std::nullopt;
  }

  // The address map, then the languages when it is complete. Gives addrDelta, 0 when the
  // string sign was not found.
  int32_t addressMap(int32_t fwStart) {
    AddressMapValues values;
    const std::optional<int32_t> pair = referencePair(fwStart);
    if (pair) {
      values.refStart = *pair;
      values.strSegAddr = static_cast<int32_t>(wordAt(*pair + 4));
    } else {
      sayLine("Can not find string offset");
    }
    say(format("refStart = %08Xh\n", hex32(values.refStart)));
    const int32_t strSegOffset = findPlainly(bytes_, kStringSign, fwStart);
    // An offset of 0 counts as not found, like -1.
    if (strSegOffset <= 0) {
      sayLine("No String Sign");
      layout_.addressMap = values;
      return 0;
    }
    const int32_t fwOffset = sub32(add32(values.strSegAddr, fwStart), strSegOffset);
    // addrDelta works out to strSegOffset - strSegAddr, the amount added to an address to get its
    // package offset: address 0x1000 found at offset 0x1200 gives 0x200.
    const int32_t addrDelta = sub32(fwStart, fwOffset);
    values.strSegOffset = strSegOffset;
    values.fwOffset = fwOffset;
    values.addrDelta = addrDelta;
    say(format("fwOffset = %08Xh\n", hex32(fwOffset)));
    const int32_t segmentAddress = sub32(strSegOffset, addrDelta);
    say(format("String Segment at offset %08Xh\n", hex32(strSegOffset)));
    say(format("String Segment at segment %08Xh\n", hex32(segmentAddress)));
    // The string reference is sought as the segment's address in little-endian bytes, from
    // refStart on.
    const int32_t strRefOffset = findPlainly(bytes_, le32Bytes(segmentAddress), values.refStart);
    if (strRefOffset <= 0) {
      sayLine("No String Reference");
      layout_.addressMap = values;
      return addrDelta;
    }
    values.strRefOffset = strRefOffset;
    say(format("String Reference at offset %08Xh\n", hex32(strRefOffset)));
    say(format("String Reference at address %08Xh\n", hex32(sub32(strRefOffset, addrDelta))));
    layout_.addressMap = values;
    languages(strSegOffset, strRefOffset, addrDelta, fwStart);
    return addrDelta;
  }

  // Up to 20 languages; a table word that the package does not hold whole ends the table.
  void languages(int32_t strSegOffset, int32_t strRefOffset, int32_t addrDelta, int32_t fwStart) {
    int32_t segStart = strSegOffset;
    int64_t cursor = strRefOffset;
    for (int n = 1; n <= kMaxLanguages; ++n) {
      // Table words are read 8 bytes apart, the first at strRefOffset + 8. Each language runs from
      // the previous boundary to the offset its word points at.
      cursor += 8;
      if (!holds(cursor, 4)) {
        return;
      }
      const uint32_t word = wordAt(cursor);
      const int32_t nextStart = add32(static_cast<int32_t>(word), addrDelta);
      // A boundary before the firmware image or past the package ends the table, though a boundary
      // equal to the package size is taken.
      if (nextStart < fwStart || nextStart > size_) {
        return;
      }
      piece(format("lang_%03d.txt", n), ExtractKind::TEXT, segStart, sub32(nextStart, segStart),
            LanguageDetail{static_cast<int32_t>(cursor), word});
      segStart = nextStart;
    }
  }

  // What the ILBM writer does with an image: converts it or leaves the file empty, and
  // prints "Q" when the BODY's rows differ in length from the BODY length it declares.
  static void judgeImage(ImageDetail& image, int32_t count) {
    const int64_t pixelBytes = int64_t{count} - ImageDescriptor::kSize;
    const ImageDescriptor& d = image.descriptor;
    image.converted = pixelBytes >= 0 && pixelBytes <= kMaxPixelBytes &&
                      d.depth <= kMaxConvertedDepth && uint64_t{d.width} * d.height <= (1u << 22);
    // Depths 2 and 4 never get the short-body mark.
    if (!image.converted || d.depth == 2 || d.depth == 4) {
      return;
    }
    const uint32_t words = (uint32_t{d.width} + 15) / 16;
    const uint32_t declared = words * d.height * 2 * d.depth;
    const uint64_t written = uint64_t{d.height} * 2 * words;  // one plane
    // Width 20 and height 3 give 2 words per row: depth 1 declares 12 bytes and writes 12, while
    // depth 3 declares 36 against 12, so shortBody is set.
    image.shortBody = written != declared;
  }

  void images(int32_t fwStart, int32_t addrDelta) {
    const int32_t signOffset = findPlainly(bytes_, kImageSign, fwStart);
    if (signOffset <= 0) {
      sayLine("No IMG Sign");
      return;
    }
    const int32_t signedDescriptor = sub32(signOffset, 4);
    const int32_t signedAddress = sub32(signedDescriptor, addrDelta);
    // The descriptor begins 4 bytes before the sign. The image table is the first copy of the
    // descriptor's address, as a little-endian word, found from the descriptor on.
    const int32_t tableStart = findPlainly(bytes_, le32Bytes(signedAddress), signedDescriptor);
    if (tableStart <= 0) {
      sayLine("No IMG Ref");
      return;
    }
    int imageIndex = 0;
    // Each table word is the address of an image descriptor. The table ends at the first entry
    // whose descriptor the package does not hold whole or whose pixel address falls outside 0 to
    // the descriptor.
    for (int64_t entry = tableStart; holds(entry, 4); entry += 4) {
      const int32_t descriptor = add32(static_cast<int32_t>(wordAt(entry)), addrDelta);
      if (descriptor < 0 || descriptor > size_ || !holds(descriptor, ImageDescriptor::kSize)) {
        return;
      }
      const int32_t pixels = add32(static_cast<int32_t>(wordAt(descriptor)), addrDelta);
      if (pixels < 0 || pixels > descriptor) {
        return;
      }
      ImageDetail image;
      image.tableOffset = static_cast<int32_t>(entry);
      image.descriptorOffset = descriptor;
      image.descriptor = *ImageDescriptor::parse(at(descriptor, ImageDescriptor::kSize));
      // An image piece covers its pixels and the descriptor behind them: pixels at 0x100 and the
      // descriptor at 0x300 give 0x200 + kSize bytes.
      const int32_t count = add32(sub32(descriptor, pixels), ImageDescriptor::kSize);
      judgeImage(image, count);
      ++imageIndex;
      piece(format("image%03d.lbm", imageIndex), ExtractKind::IMAGE, pixels, count, image);
    }
  }

  void fonts(int32_t fwStart, int32_t addrDelta) {
    sayLine("Looking for fonts");
    int32_t scan = fwStart;
    int fontIndex = 0;
    for (;;) {
      const int32_t from = add32(scan, 1);
      const int32_t font = findPlainly(bytes_, kFontSign, from);
      // In old font mode an old sign found anywhere ahead wins over a nearer new sign. The next
      // search starts one byte past the chosen sign.
      const int32_t old = oldFontMode_ ? findPlainly(bytes_, kOldFontSign, from) : -1;
      if (old > 0) {
        scan = old;
      } else if (font > 0) {
        scan = font;
      } else {
        return;
      }
      // Every sign found is recorded as a candidate, even when its header is rejected below.
      layout_.add(FontCandidate{scan});
      const uint8_t kind = byteAt(scan);
      const bool oldLayout = kind == kOldFontKind;
      const int size = oldLayout ? FontHeader::kOldSize : FontHeader::kSize;
      if (!holds(scan, size)) {
        continue;  // the header is cut short by the package's end
      }
      const std::span<const uint8_t> bytes = at(scan, static_cast<size_t>(size));
      const FontHeader header =
          oldLayout ? *FontHeader::parseOld(bytes) : *FontHeader::parse(bytes);
      // The header's layoutCheck must match the kind byte: 36 for the new kind, 32 for the old
      // one.
      const bool layoutFits = (header.layoutCheck == 36 && kind == kFontKind) ||
                              (header.layoutCheck == 32 && kind == kOldFontKind);
      if (!layoutFits) {
        continue;
      }
      say("Found2\n");
      // Found2 is printed before this check, so a font of kMaxFontLength or more, or one with the
      // wrong magic, still leaves that line.
      if (header.totalLength >= kMaxFontLength || header.fontMagic != kFontMagic) {
        continue;
      }
      say(format("codePage = %u\n", static_cast<unsigned>(header.codePage)));
      say(format("Font at address %08Xh\n", hex32(sub32(scan, addrDelta))));
      say(format("Font len: %02Xh\n", static_cast<unsigned>(header.fontLen)));
      say(format("Font codepage: %d\n", static_cast<int>(header.codePage)));
      if (header.isVector()) {
        say("Font is vector\n");
      }
      ++fontIndex;
      piece(format("font%03d.bin", fontIndex), ExtractKind::RAW, scan,
            static_cast<int32_t>(header.totalLength), FontDetail{oldLayout, header});
    }
  }

  std::span<const uint8_t> bytes_;
  int32_t size_;
  bool oldFontMode_;
  Layout layout_;
};

}  // namespace

int32_t findPlainly(std::span<const uint8_t> package, std::span<const uint8_t> pattern,
                    int32_t start) {
  const auto size = static_cast<int64_t>(package.size());
  const auto length = static_cast<int64_t>(pattern.size());
  if (start < 0 || length == 0) {
    return -1;
  }
  // Returns the first match at or after start, or -1 for a negative start or an empty pattern. The
  // package's last byte is never part of a match, so with 10 bytes and a 4-byte pattern the last
  // start tried is 5.
  for (int64_t q = start; q + length <= size - 1; ++q) {
    if (std::equal(pattern.begin(), pattern.end(), package.begin() + q)) {
      return static_cast<int32_t>(q);
    }
  }
  return -1;
}

Layout discoverLayoutPlainly(std::span<const uint8_t> package, bool oldFontMode) {
  return PlainDiscovery(package, oldFontMode).run();
}

}  // namespace kelbo::test
