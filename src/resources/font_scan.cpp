#include "resources/font_scan.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "io/find_pattern.h"
#include "io/wrap32.h"
#include "package/firmware_signs.h"
#include "resources/font_header.h"

namespace kelbo {

namespace {

constexpr size_t kLayoutCheckOffset = 8;

// The candidates found since the last other step, handed to the sink together.
class CandidateBatch {
 public:
  explicit CandidateBatch(LayoutSink& sink) : sink_(sink) {}
  bool add(int32_t offset) {
    offsets_[count_++] = offset;
    return count_ < offsets_.size() || flush();
  }
  // Before any other step, and at the end.
  bool flush() {
    const std::span<const int32_t> batch(offsets_.data(), count_);
    count_ = 0;
    return batch.empty() || sink_.candidates(batch);
  }

 private:
  LayoutSink& sink_;
  std::array<int32_t, 4096> offsets_;
  size_t count_ = 0;
};

// The messages and the piece of a candidate whose header (`bytes`) passed the layout test:
// "Found2", then the font test, the properties and the font's piece. False when the sink
// stopped. Kept out of line: the scan's loop meets it rarely.
[[gnu::noinline]] bool acceptFont(int32_t scan, bool old, std::span<const uint8_t> bytes,
                                  int32_t addrDelta, int& fontIndex, LayoutSink& sink) {
  const FontHeader header = *(old ? FontHeader::parseOld(bytes) : FontHeader::parse(bytes));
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

// Visits the matches of `sign` from `from` on, in order, until `visit` returns false: those the
// pass over the image kept (reading the header of those whose layout could fit), then, when it
// could not keep them all, those of a walk over the rest of the package. Gives the last match
// visited, or -1.
template <typename Visit>
int64_t visitMatches(const PackageReader& package, std::span<const uint8_t> sign,
                     const std::vector<SignSearch::Kept>& kept, bool complete, int64_t from,
                     Visit visit) {
  int64_t last = -1;
  const auto first =
      std::lower_bound(kept.begin(), kept.end(), from,
                       [](const SignSearch::Kept& k, int64_t offset) { return k.offset < offset; });
  for (auto k = first; k != kept.end(); ++k) {
    last = k->offset;
    // A header that cannot pass the layout test is not read: its bytes stand in for it.
    const std::vector<uint8_t> header =
        k->layoutFits ? package.bytesAt(k->offset, FontHeader::kSize) : std::vector<uint8_t>{};
    if (!visit(k->offset, header.data(), header.size())) {
      return last;
    }
  }
  if (!complete) {
    const int64_t start = kept.empty() ? from : std::max(from, kept.back().offset + 1);
    const int64_t walked = forEachMatch(package, sign, start, FontHeader::kSize, visit);
    if (walked >= 0) {
      last = walked;
    }
  }
  return last;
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
  CandidateBatch batch(sink);
  const auto visit = [&](bool old) {
    return [&, old](int64_t candidate, const uint8_t* at, size_t available) {
      const auto scan = static_cast<int32_t>(candidate);
      if (!batch.add(scan)) {
        return goOn = false;
      }
      const size_t headerSize = old ? FontHeader::kOldSize : FontHeader::kSize;
      const uint32_t layoutCheck = old ? 32 : 36;
      if (available < headerSize || loadLe32(at + kLayoutCheckOffset) != layoutCheck) {
        return true;
      }
      return goOn = batch.flush() &&
                    acceptFont(scan, old, std::span(at, headerSize), addrDelta, fontIndex, sink);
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
  if (oldFontMode) {
    const int64_t lastOld = visitMatches(package, kOldFontSign, survey.oldFontSigns,
                                         survey.oldFontSignsComplete, from, visit(true));
    if (!goOn) {
      return false;
    }
    if (lastOld >= 0) {
      from = lastOld + 1;
    }
  }
  visitMatches(package, kFontSign, survey.fontSigns, survey.fontSignsComplete, from, visit(false));
  return goOn && batch.flush();
}

}  // namespace kelbo
