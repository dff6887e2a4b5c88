#include "resources/font_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "io/bit_offsets.h"
#include "io/find_pattern.h"
#include "io/pattern_filter.h"
#include "io/wrap32.h"
#include "package/firmware_signs.h"
#include "resources/font_header.h"

namespace kelbo {

namespace {

// The candidates found since the last other step, handed to the sink together; none for a
// sink that does not want them.
class CandidateBatch {
 public:
  explicit CandidateBatch(LayoutSink& sink) : sink_(sink), wanted_(sink.wantsCandidates()) {}
  bool add(int32_t offset) {
    if (!wanted_) {
      return true;
    }
    if (count_ == offsets_.size() && !flush()) {
      return false;
    }
    offsets_[count_++] = offset;
    return true;
  }
  // The offsets base + j for every bit j of `bits`.
  bool addBlock(int64_t base, uint32_t bits) {
    if (!wanted_ || bits == 0) {
      return true;
    }
    if (count_ > offsets_.size() - PatternFilter::kBlock && !flush()) {
      return false;
    }
    count_ += writeBitOffsets(static_cast<int32_t>(base), bits, offsets_.data() + count_);
    return true;
  }
  // Before any other step, and at the end.
  bool flush() {
    const std::span<const int32_t> batch(offsets_.data(), count_);
    count_ = 0;
    return batch.empty() || sink_.candidates(batch);
  }

 private:
  LayoutSink& sink_;
  bool wanted_;
  std::array<int32_t, 4096> offsets_;
  size_t count_ = 0;
};

// The line of a candidate whose header passed the layout test.
bool reportLayoutPassed(LayoutSink& sink) {
  return sink.step(Message{"Found2\n"});
}

// The messages and the piece of a candidate whose header (`bytes`) passed the layout test:
// "Found2", then the font test, the properties and the font's piece. False when the sink
// stopped. Kept out of line: the scan's loop meets it rarely.
[[gnu::noinline]] bool acceptFont(int32_t scan, bool old, std::span<const uint8_t> bytes,
                                  int32_t addrDelta, int& fontIndex, LayoutSink& sink) {
  const FontHeader header = *(old ? FontHeader::parseOld(bytes) : FontHeader::parse(bytes));
  if (!reportLayoutPassed(sink)) {
    return false;
  }
  if (!header.isFont()) {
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

// Visits the matches of `sign` from `from` on, in order, until a visit returns false: those the
// pass over the image kept, one at a time, then, when it could not keep them all, those of a
// walk over the rest of the package, a block at a time. Gives the last match visited (or, for a
// log of the matches that pass the layout test alone, passed over), or -1.
template <typename VisitKept, typename VisitBlock>
int64_t visitMatches(const PackageReader& package, std::span<const uint8_t> sign,
                     const FontSignLog& kept, bool complete, int64_t from, VisitKept visitKept,
                     VisitBlock visitBlock) {
  int64_t last = -1;
  bool goOn = true;
  kept.visitFrom(from, [&](const FontSignLog::Sign& match) {
    last = match.offset;
    return goOn = visitKept(match);
  });
  if (goOn && kept.last() >= from) {
    last = kept.last();
  }
  if (goOn && !complete) {
    const int64_t start = std::max(from, int64_t{kept.last()} + 1);
    forEachMatchBlock(package, sign, start, FontHeader::kSize,
                      [&](int64_t base, const uint8_t* at, int64_t available, uint32_t mask) {
                        last = base + 31 - std::countl_zero(mask);
                        return visitBlock(base, at, available, mask);
                      });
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
  // The candidates of a block of matches (bit j: base + j; a single match is the block of one
  // bit): those before the first that passes the layout test go to the batch together, that one
  // to the font test, and so on.
  const auto visitBlock = [&](bool old) {
    return [&, old](int64_t base, const uint8_t* at, int64_t available, uint32_t mask) {
      const int64_t headerSize = FontHeader::headerSize(old);
      uint32_t passing = 0;
      if (available >= int64_t{PatternFilter::kBlock} - 1 + headerSize) {
        // Every header of the block lies in the package: the layout test on 32 at once.
        passing = mask & wordPositions(at + FontHeader::kLayoutCheckOffset,
                                       FontHeader::layoutCheckOf(old));
      } else {
        for (uint32_t rest = mask; rest != 0; rest &= rest - 1) {
          const int j = std::countr_zero(rest);
          if (FontHeader::passesLayoutTest(old, base + j, at + j, available - j, package.size())) {
            passing |= uint32_t{1} << j;
          }
        }
      }
      while (mask != 0) {
        const uint32_t failing = passing == 0 ? mask : mask & ((passing & (0u - passing)) - 1);
        if (!batch.addBlock(base, failing)) {
          return goOn = false;
        }
        mask &= ~failing;
        if (mask == 0) {
          break;
        }
        const int j = std::countr_zero(mask);
        const auto scan = static_cast<int32_t>(base + j);
        if (!batch.add(scan) || !batch.flush() ||
            !acceptFont(scan, old, std::span(at + j, static_cast<size_t>(headerSize)), addrDelta,
                        fontIndex, sink)) {
          return goOn = false;
        }
        mask &= mask - 1;
        passing &= passing - 1;
      }
      return true;
    };
  };
  // A match the pass kept: its header is read again where the pass said so, and the whole test
  // made on it; otherwise what the pass found of the layout test decides.
  const auto visitKept = [&](bool old) {
    return [&, old](const FontSignLog::Sign& match) {
      if (match.readAgain) {
        const std::vector<uint8_t> header = package.bytesAt(match.offset, FontHeader::kSize);
        return visitBlock(old)(match.offset, header.data(), static_cast<int64_t>(header.size()),
                               1u);
      }
      if (!batch.add(match.offset) ||
          (match.layoutFits && (!batch.flush() || !reportLayoutPassed(sink)))) {
        return goOn = false;
      }
      return true;
    };
  };
  // The survey found the first match of each sign from imageStart + 1 on: the walks begin there.
  int64_t from = int64_t{survey.imageStart} + 1;
  if (from < 0) {
    return true;  // a search from before the package finds nothing
  }
  if (from == 0) {
    // Only the first pass can meet a match at offset 0, which counts as none: the old font
    // sign's gives way to the font sign's, and the font sign's ends the scan. The survey's first
    // matches are those from offset 0.
    const int32_t old = oldFontMode ? survey.oldFontSign : -1;
    const int32_t font = survey.fontSign;
    const int32_t first = old > 0 ? old : font;
    if (first <= 0) {
      return true;
    }
    const bool firstIsOld = first == old;
    const std::vector<uint8_t> header = package.bytesAt(first, FontHeader::kSize);
    if (!visitBlock(firstIsOld)(first, header.data(), static_cast<int64_t>(header.size()), 1u)) {
      return false;
    }
    from = int64_t{first} + 1;
  }
  if (oldFontMode) {
    const int64_t lastOld =
        visitMatches(package, kOldFontSign, survey.oldFontSigns, survey.oldFontSignsComplete, from,
                     visitKept(true), visitBlock(true));
    if (!goOn) {
      return false;
    }
    if (lastOld >= 0) {
      from = lastOld + 1;
    }
  }
  visitMatches(package, kFontSign, survey.fontSigns, survey.fontSignsComplete, from,
               visitKept(false), visitBlock(false));
  return goOn && batch.flush();
}

}  // namespace kelbo
