#include "resources/font_scan.h"

#include <array>

#include "io/extract_segment.h"
#include "io/find_pattern.h"
#include "io/seek_or_exit.h"
#include "io/wrap32.h"
#include "resources/font_header.h"

namespace kelbo {

namespace {

constexpr std::array<uint8_t, 3> kFontSign{0x24, 0x00, 0x00};
constexpr std::array<uint8_t, 3> kOldFontSign{0x20, 0x00, 0x00};

// A search that remembers its last answer. The package does not change, so a match found from
// an earlier start is still the first match from any later start up to it, and "none" stays
// "none": each sign's searches together read the package once. A match at offset 0 is a real
// match (only the scan takes it as none), so a later start searches past it; a start of -1
// means the reader's position, which is not remembered, so it is always searched afresh.
class RememberedSearch {
 public:
  RememberedSearch(const PackageReader& package, std::span<const uint8_t> pattern)
      : package_(package), pattern_(pattern) {}

  int32_t from(int32_t start) {
    const bool reusable =
        searched_ && start_ >= 0 && start >= start_ && (result_ < 0 || result_ >= start);
    if (!reusable) {
      result_ = findPattern(package_, pattern_, start);
      start_ = start;
      searched_ = true;
    }
    return result_;
  }

 private:
  const PackageReader& package_;
  std::span<const uint8_t> pattern_;
  bool searched_ = false;
  int32_t start_ = 0;
  int32_t result_ = -1;
};

}  // namespace

void scanFonts(RunIo& io, int32_t fwStart, int32_t addrDelta, bool oldFontMode) {
  PackageReader& package = io.package;
  io.console.printLine("Looking for fonts");
  RememberedSearch fontSign(package, kFontSign);
  RememberedSearch oldFontSign(package, kOldFontSign);
  int32_t scan = fwStart;
  int fontIndex = 0;
  for (;;) {
    const int32_t from = add32(scan, 1);
    const int32_t font = fontSign.from(from);
    const int32_t old = oldFontMode ? oldFontSign.from(from) : -1;
    if (old > 0) {
      scan = old;
    } else if (font > 0) {
      scan = font;
    } else {
      return;
    }
    io.console.printHex8("Found: ", hex32(scan), "h\n");

    seekOrExit(package, scan);
    const uint8_t kind = package.byteAt(scan, 0);
    seekOrExit(package, scan);
    const std::optional<FontHeader> header =
        kind == kOldFontKind ? FontHeader::parseOld(package.read(FontHeader::kOldSize))
                             : FontHeader::parse(package.read(FontHeader::kSize));
    if (!header) {
      continue;  // the header runs past the end of the package
    }
    const bool layoutFits = (header->layoutCheck == 36 && kind == kFontKind) ||
                            (header->layoutCheck == 32 && kind == kOldFontKind);
    if (!layoutFits) {
      continue;
    }
    io.console.print("Found2\n");
    if (header->totalLength >= kMaxFontLength || header->fontMagic != kFontMagic) {
      continue;
    }
    io.console.printf("codePage = %u\n", static_cast<unsigned>(header->codePage));
    io.console.printf("Font at address %08Xh\n", hex32(sub32(scan, addrDelta)));
    io.console.printf("Font len: %02Xh\n", static_cast<unsigned>(header->fontLen));
    io.console.printf("Font codepage: %d\n", static_cast<int>(header->codePage));
    if (header->isVector()) {
      io.console.print("Font is vector\n");
    }
    ++fontIndex;
    extractSegment(io, numberedName("font%03d.bin", fontIndex), scan,
                   static_cast<int32_t>(header->totalLength), kGap, ExtractKind::RAW);
  }
}

}  // namespace kelbo
