#include "resources/font_scan.h"

#include <array>
#include <cstring>
#include <string_view>

#include "io/extract_segment.h"
#include "io/match_cursor.h"
#include "io/seek_or_exit.h"
#include "io/wrap32.h"
#include "package/firmware_signs.h"
#include "resources/font_header.h"

namespace kelbo {

namespace {

constexpr size_t kLayoutCheckOffset = 8;

// Where the next search begins: one past the scan position, as findPattern takes a start
// (-1 is the reader's position; other negative starts find nothing).
int64_t searchStart(const PackageReader& package, int32_t scan) {
  const int32_t from = add32(scan, 1);
  return from == -1 ? package.tell() : from;
}

}  // namespace

namespace {

// The "Found:" line of every candidate, written straight into the console's free room, which
// is handed back before anything else is printed.
class FoundLines {
 public:
  explicit FoundLines(Console& console) : console_(console) {}
  FoundLines(const FoundLines&) = delete;
  FoundLines& operator=(const FoundLines&) = delete;
  ~FoundLines() { handBack(); }

  [[gnu::always_inline]] void put(uint32_t offset) {
    if (static_cast<size_t>(end_ - out_) < kLine.size()) {
      handBack();
      const std::span<char> room = console_.room(kLine.size());
      out_ = room.data();
      end_ = room.data() + room.size();
    }
    // Candidates come in increasing order, so mostly only the last two digits change.
    if (offset >> 8 != high_) {
      high_ = offset >> 8;
      char digits[8];
      Console::writeHex8(digits, offset);
      std::memcpy(&digits_, digits, sizeof digits_);
    }
    uint16_t low;
    std::memcpy(&low, kHexPairs.data() + 2 * (offset & 0xFF), sizeof low);
    const uint64_t digits = (digits_ & ~(uint64_t{0xFFFF} << 48)) | (uint64_t{low} << 48);
    std::memcpy(out_, kLine.data(), kLine.size());
    std::memcpy(out_ + kDigitsAt, &digits, sizeof digits);
    out_ += kLine.size();
  }

  void handBack() {
    if (out_ != nullptr) {
      console_.wroteUpTo(out_);
    }
    out_ = end_ = nullptr;
  }

 private:
  static constexpr std::string_view kLine = "Found: 00000000h\n";
  static constexpr size_t kDigitsAt = 7;
  // The upper-case hex digits of every byte value, two by two.
  static constexpr std::array<char, 512> kHexPairs = [] {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (size_t byte = 0; byte < 256; ++byte) {
      pairs[2 * byte] = kDigits[byte >> 4];
      pairs[2 * byte + 1] = kDigits[byte & 0xF];
    }
    return pairs;
  }();

  Console& console_;
  uint64_t high_ = UINT64_MAX;  // the offset >> 8 whose eight digits digits_ holds, in order
  uint64_t digits_ = 0;
  char* out_ = nullptr;
  char* end_ = nullptr;
};

// A candidate that passed the layout test: "Found2", then the font test, the properties and
// the font file.
void examineHeader(RunIo& io, int32_t scan, bool old, int32_t addrDelta, int& fontIndex) {
  PackageReader& package = io.package;
  seekOrExit(package, scan);
  seekOrExit(package, scan);
  const std::optional<FontHeader> header =
      old ? FontHeader::parseOld(package.read(FontHeader::kOldSize))
          : FontHeader::parse(package.read(FontHeader::kSize));
  if (!header) {
    return;
  }
  io.console.print("Found2\n");
  if (header->totalLength >= kMaxFontLength || header->fontMagic != kFontMagic) {
    return;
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

}  // namespace

// Each pass searches from one past the previous candidate, and a match at offset 0 counts as
// none. From a start of 1 or more the candidates are therefore every old font sign in order
// (in old font mode), and then every font sign after the last of them: each sign's matches are
// visited by one cursor, which reads the package once. Most candidates in a package dense with
// signs fail the layout test, which is made first on the bytes in place.
void scanFonts(RunIo& io, int32_t fwStart, int32_t addrDelta, bool oldFontMode,
               const FirmwareSurvey* survey) {
  PackageReader& package = io.package;
  io.console.printLine("Looking for fonts");
  const std::span<const uint8_t> bytes = package.bytes();
  int fontIndex = 0;
  FoundLines lines(io.console);
  // Every candidate of one cursor begins with that cursor's sign, so its kind byte is known.
  const auto visitAs = [&](int64_t candidate, bool old) __attribute__((always_inline)) {
    const auto scan = static_cast<int32_t>(candidate);
    lines.put(hex32(scan));
    const uint32_t layoutCheck = old ? 32 : 36;
    if (package.holds(scan, old ? FontHeader::kOldSize : FontHeader::kSize) &&
        loadLe32(bytes.data() + scan + kLayoutCheckOffset) == layoutCheck) {
      lines.handBack();
      examineHeader(io, scan, old, addrDelta, fontIndex);
    }
  };
  const auto visitFont = [&](int64_t candidate) __attribute__((always_inline)) {
    visitAs(candidate, false);
  };
  const auto visitOldFont = [&](int64_t candidate) __attribute__((always_inline)) {
    visitAs(candidate, true);
  };

  MatchCursor fontSign(package, kFontSign);
  MatchCursor oldFontSign(package, kOldFontSign);
  if (survey != nullptr) {
    fontSign.assume(int64_t{survey->imageStart} + 1, survey->fontSign);
    oldFontSign.assume(int64_t{survey->imageStart} + 1, survey->oldFontSign);
  }
  int64_t from = searchStart(package, fwStart);
  if (from < 0) {
    return;
  }
  if (from == 0) {
    // The first pass alone can meet a match at offset 0, which ends the choice there.
    const int64_t old = oldFontMode ? oldFontSign.firstFrom(0) : -1;
    const int64_t font = fontSign.firstFrom(0);
    const int64_t first = old > 0 ? old : font;
    if (first <= 0) {
      return;
    }
    visitAs(first, first == old);
    from = first + 1;
  }
  if (oldFontMode) {
    const int64_t lastOld = oldFontSign.forEachFrom(from, visitOldFont);
    if (lastOld >= 0) {
      from = lastOld + 1;
    }
  }
  fontSign.forEachFrom(from, visitFont);
}

}  // namespace kelbo
