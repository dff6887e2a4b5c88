#include "resources/font_scan.h"

#include <algorithm>
#include <span>
#include <vector>

#include "io/find_pattern.h"
#include "io/wrap32.h"
#include "package/firmware_signs.h"
#include "resources/font_header.h"

namespace kelbo {

namespace {

constexpr size_t kLayoutCheckOffset = 8;

// The messages and the piece of a candidate that passed the layout test: "Found2", then the
// font test, the properties and the font's piece. False when the sink stopped.
bool acceptFont(int32_t scan, bool old, const FontHeader& header, int32_t addrDelta, int& fontIndex,
                LayoutSink& sink) {
  if (!sink.step(Message{"Found2\n"})) {
    return false;
  }
  if (header.totalLength >= kMaxFontLength || header.fontMagic != kFontMagic) {
    return true;
  }
  if (!sink.step(Message::printf("codePage = %u\n", static_cast<unsigned>(header.codePage))) ||
      !sink.step(Message::printf("Font at address %08Xh\n", hex32(sub32(scan, addrDelta)))) ||
      !sink.step(Message::printf("Font len: %02Xh\n", static_cast<unsigned>(header.fontLen))) ||
      !sink.step(Message::printf("Font codepage: %d\n", static_cast<int>(header.codePage))) ||
      (header.isVector() && !sink.step(Message{"Font is vector\n"}))) {
    return false;
  }
  ++fontIndex;
  Piece font = Piece::at(numberedName("font%03d.bin", fontIndex), ExtractKind::RAW, scan,
                         static_cast<int32_t>(header.totalLength));
  font.detail = FontDetail{old, header};
  return sink.step(font);
}

}  // namespace

// Each pass searches from one past the previous candidate. So the candidates are every old font
// sign in order (in old font mode), and then every font sign after the last of them: each
// sign's matches are visited by one walk over the package. Most candidates in a package dense
// with signs fail the layout test, which is made first, on the bytes in place.
bool scanFonts(const PackageReader& package, const FirmwareSurvey& survey, int32_t addrDelta,
               bool oldFontMode, LayoutSink& sink) {
  if (!sink.step(Message::line("Looking for fonts"))) {
    return false;
  }
  int fontIndex = 0;
  bool goOn = true;
  const auto visit = [&](bool old) {
    return [&, old](int64_t candidate, const uint8_t* at, size_t available) {
      const auto scan = static_cast<int32_t>(candidate);
      if (!sink.step(FontCandidate{scan})) {
        return goOn = false;
      }
      const size_t headerSize = old ? FontHeader::kOldSize : FontHeader::kSize;
      const uint32_t layoutCheck = old ? 32 : 36;
      if (available < headerSize || loadLe32(at + kLayoutCheckOffset) != layoutCheck) {
        return true;
      }
      const std::span<const uint8_t> bytes(at, headerSize);
      const std::optional<FontHeader> header =
          old ? FontHeader::parseOld(bytes) : FontHeader::parse(bytes);
      return goOn = acceptFont(scan, old, *header, addrDelta, fontIndex, sink);
    };
  };
  // The survey found the first match of each sign from imageStart + 1 on: the walks begin there.
  int64_t from = int64_t{survey.imageStart} + 1;
  if (from < 0) {
    return true;  // a search from before the package finds nothing
  }
  if (from == 0) {
    // Only the first pass can meet a match at offset 0, which counts as none: the old font
    // sign's gives way to the font sign's, and the font sign's ends the scan.
    const int32_t old = oldFontMode ? findPattern(package, kOldFontSign, 0) : -1;
    const int32_t font = findPattern(package, kFontSign, 0);
    const int32_t first = old > 0 ? old : font;
    if (first <= 0) {
      return true;
    }
    const bool firstIsOld = first == old;
    const std::vector<uint8_t> header = package.bytesAt(first, FontHeader::kSize);
    if (!visit(firstIsOld)(first, header.data(), header.size())) {
      return false;
    }
    from = int64_t{first} + 1;
  }
  if (oldFontMode && survey.oldFontSign >= 0) {
    const int64_t lastOld =
        forEachMatch(package, kOldFontSign, std::max<int64_t>(from, survey.oldFontSign),
                     FontHeader::kSize, visit(true));
    if (!goOn) {
      return false;
    }
    if (lastOld >= 0) {
      from = lastOld + 1;
    }
  }
  if (survey.fontSign >= 0) {
    forEachMatch(package, kFontSign, std::max<int64_t>(from, survey.fontSign), FontHeader::kSize,
                 visit(false));
  }
  return goOn;
}

}  // namespace kelbo
