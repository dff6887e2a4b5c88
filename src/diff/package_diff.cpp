/*
 * Compares two packages and reports each difference to a DiffSink, returning how many were found
 * in each part. comparePackages builds a one-shot Comparison whose run() goes through the parts in
 * a fixed order: pieces, address map, languages, images, fonts. Each part matches pieces by name
 * through maps built once from both layouts. Raw pieces are read in fixed blocks, and bytes that
 * belong to a language, image or font inside them are skipped. Languages are paired by the string
 * hashes they share before their strings are aligned by pairStrings, which, like splitStrings, is
 * also used on its own.
 */
#include "diff/package_diff.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <variant>

#include "forms/image_pixels.h"

namespace kelbo {

namespace {

// The raw pieces are compared this many bytes of each package at a time.
constexpr size_t kBlock = size_t{1} << 18;
// Stretches of strings between equal ones are matched by content up to this many pairs.
constexpr uint64_t kMaxMatchedPairs = uint64_t{1} << 22;

// True for the pieces that the languages part compares, whether or not their name is shared.
bool isLanguage(const Piece& piece) {
  return std::holds_alternative<LanguageDetail>(piece.detail);
}
bool isImage(const Piece& piece) {
  return std::holds_alternative<ImageDetail>(piece.detail);
}
bool isFont(const Piece& piece) {
  return std::holds_alternative<FontDetail>(piece.detail);
}
// The pieces whose content a part of its own compares.
bool isResource(const Piece& piece) {
  return isLanguage(piece) || isImage(piece) || isFont(piece);
}

// Keeps only the Piece entries of the layout's steps, in layout order; the pointers refer into
// `layout.steps`, so the layout must outlive them and must not change while they are in use.
std::vector<const Piece*> piecesOf(const Layout& layout) {
  std::vector<const Piece*> pieces;
  for (const LayoutEntry& entry : layout.steps) {
    if (const auto* piece = std::get_if<Piece>(&entry)) {
      pieces.push_back(piece);
    }
  }
  return pieces;
}

// The pieces of one package by name; the first of a name counts.
std::map<std::string, const Piece*, std::less<>> byName(const std::vector<const Piece*>& pieces) {
  std::map<std::string, const Piece*, std::less<>> names;
  for (const Piece* piece : pieces) {
    names.emplace(piece->name, piece);
  }
  return names;
}

const Piece* find(const std::map<std::string, const Piece*, std::less<>>& names,
                  const std::string& name) {
  const auto it = names.find(name);
  return it == names.end() ? nullptr : it->second;
}

// The bytes of `count` from `pos` as the piece's file holds them: FF past the end.
void readFilled(const PackageReader& reader, int64_t pos, std::span<uint8_t> into) {
  // A read that stops early leaves the rest as kPastEnd, so a byte beyond one file's end compares
  // equal to a byte the other file really holds as kPastEnd.
  const size_t got = reader.read(pos, into);
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), kPastEnd);
}

// What the package holds of `count` bytes from `pos` (a language's segment, as its file holds
// it: nothing past the end).
std::vector<uint8_t> readHeld(const PackageReader& reader, int64_t pos, int64_t count) {
  // A negative count becomes an empty buffer; the buffer then shrinks to what was actually read,
  // so a segment that runs past the file's end comes back shorter.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(count, 0)));
  bytes.resize(reader.read(pos, bytes));
  return bytes;
}

// Half-open ranges, relative to a piece's start, whose bytes another part compares.
struct Ranges {
  std::vector<std::pair<int64_t, int64_t>> ranges;  // sorted by start

  // Collects the resource pieces of one package that overlap `piece`, as offsets from its start.
  // For example, piece.pos 0x1000 and an inner piece at 0x0F00 with count 0x200 give from -0x100
  // and to 0x100, kept as (0, 0x100). Only the start is clamped to the piece. Empty resources are
  // ignored.
  void addInside(const std::vector<const Piece*>& pieces, const Piece& piece) {
    for (const Piece* inner : pieces) {
      if (!isResource(*inner) || inner->count <= 0) {
        continue;
      }
      const int64_t from = int64_t{inner->pos} - piece.pos;
      const int64_t to = from + inner->count;
      if (to > 0 && from < piece.rawBytes()) {
        ranges.emplace_back(std::max<int64_t>(from, 0), to);
      }
    }
  }
  // Ranges from both packages end up in one list, so they may overlap; they are sorted by start
  // only.
  void sort() { std::sort(ranges.begin(), ranges.end()); }
};

class Comparison {
 public:
  // oldPieces_ and nowPieces_ are declared before oldNames_ and nowNames_, so they are filled
  // first and the name maps can be built from them.
  Comparison(const DiffSide& old, const DiffSide& now, DiffSink& sink)
      : old_(old),
        now_(now),
        sink_(sink),
        oldPieces_(piecesOf(old.layout)),
        nowPieces_(piecesOf(now.layout)),
        oldNames_(byName(oldPieces_)),
        nowNames_(byName(nowPieces_)) {}

  // The parts run in the order the sink expects. counts_ accumulates across all of them, so run()
  // is meant to be called once per Comparison.
  DiffCounts run() {
    pieces();
    addressMap();
    languages();
    images();
    fonts();
    return counts_;
  }

 private:
  void pieces() {
    // A different package size is counted as one piece difference.
    if (old_.layout.package.size != now_.layout.package.size) {
      sink_.packageSize(old_.layout.package.size, now_.layout.package.size);
      ++counts_.pieces;
    }
    for (const Piece* old : oldPieces_) {
      const Piece* now = find(nowNames_, old->name);
      if (!now) {
        // A resource missing from the new package is left to its own part. Resources matched by
        // name still get moved and resized reports here.
        if (!isResource(*old)) {
          sink_.pieceRemoved(*old);
          ++counts_.pieces;
        }
        continue;
      }
      if (old->pos != now->pos) {
        sink_.pieceMoved(*old, *now);
        ++counts_.pieces;
      }
      if (old->count != now->count) {
        sink_.pieceResized(*old, *now);
        ++counts_.pieces;
      }
      // Only pieces that are raw in both packages have their bytes compared here.
      if (old->kind == ExtractKind::RAW && now->kind == ExtractKind::RAW) {
        rawContent(*old, *now);
      }
    }
    for (const Piece* now : nowPieces_) {
      if (!isResource(*now) && !find(oldNames_, now->name)) {
        sink_.pieceAdded(*now);
        ++counts_.pieces;
      }
    }
  }

  // Compares the bytes of two raw pieces of one name, from their starts, as far as the
  // shorter reaches; fw_all.bin's checksum byte apart.
  void rawContent(const Piece& old, const Piece& now) {
    // With equal sizes the last byte is left out of the byte count. The stored checksums are
    // compared on their own below, so they make a separate report.
    const bool checksum = old.checksum && now.checksum;
    int64_t length = std::min(old.rawBytes(), now.rawBytes());
    if (checksum && old.rawBytes() == now.rawBytes()) {
      --length;
    }
    Ranges skipped;
    // Skipped ranges are gathered only for a piece that is not itself a resource; otherwise its
    // own range would cover all of it.
    if (!isResource(old)) {
      skipped.addInside(oldPieces_, old);
      skipped.addInside(nowPieces_, now);
      skipped.sort();
    }
    std::vector<uint8_t> a(kBlock);
    std::vector<uint8_t> b(kBlock);
    uint64_t differing = 0;
    uint64_t first = 0;
    size_t range = 0;
    // Reads at most kBlock (2^18) bytes from each side per step. `done` stays relative to the
    // piece's start, so each offset matches the coordinates of the skipped ranges.
    for (int64_t done = 0; done < length;) {
      const auto step = static_cast<size_t>(std::min<int64_t>(length - done, kBlock));
      readFilled(old_.reader, old.pos + done, std::span(a.data(), step));
      readFilled(now_.reader, now.pos + done, std::span(b.data(), step));
      // A block that matches as a whole skips the per-byte scan.
      if (std::memcmp(a.data(), b.data(), step) != 0) {
        for (size_t i = 0; i < step; ++i) {
          if (a[i] == b[i]) {
            continue;
          }
          const int64_t at = done + static_cast<int64_t>(i);
          // Offsets only increase, so `range` only moves forward past ranges that end at or before
          // `at`. Because ranges overlap and are sorted by start, the loop below still checks
          // every range that starts at or before `at`.
          while (range < skipped.ranges.size() && skipped.ranges[range].second <= at) {
            ++range;
          }
          bool inside = false;
          for (size_t r = range; r < skipped.ranges.size() && skipped.ranges[r].first <= at; ++r) {
            if (at < skipped.ranges[r].second) {
              inside = true;
              break;
            }
          }
          // `first` is the offset of the first differing byte outside every skipped range, counted
          // from the piece's start.
          if (!inside) {
            if (differing == 0) {
              first = static_cast<uint64_t>(at);
            }
            ++differing;
          }
        }
      }
      done += static_cast<int64_t>(step);
    }
    if (differing > 0) {
      sink_.pieceContent(now, differing, first);
      ++counts_.pieces;
    }
    if (checksum && old.checksum->stored != now.checksum->stored) {
      sink_.checksumByte(old, now);
      ++counts_.pieces;
    }
  }

  void addressMap() {
    const std::optional<AddressMapValues>& old = old_.layout.addressMap;
    const std::optional<AddressMapValues>& now = now_.layout.addressMap;
    using Field = std::optional<int64_t>;
    // Reads one field from a map that may be missing. A map absent on one side gives nullopt for
    // every field, so a map present on only one side reports all six fields.
    const auto value = [](const std::optional<AddressMapValues>& map, auto member) -> Field {
      if (!map) {
        return std::nullopt;
      }
      const auto& v = (*map).*member;
      // Fields are either optional 32-bit or plain integers; if constexpr picks the conversion for
      // each member pointer at compile time.
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::optional<int32_t>>) {
        return v ? Field(*v) : std::nullopt;
      } else {
        return Field(v);
      }
    };
    const auto compare = [&](const char* name, auto member) {
      const Field a = value(old, member);
      const Field b = value(now, member);
      if (a != b) {
        sink_.addressMapValue(ValueChange{name, a, b});
        ++counts_.addressMap;
      }
    };
    compare("refStart", &AddressMapValues::refStart);
    compare("strSegAddr", &AddressMapValues::strSegAddr);
    compare("strSegOffset", &AddressMapValues::strSegOffset);
    compare("fwOffset", &AddressMapValues::fwOffset);
    compare("addrDelta", &AddressMapValues::addrDelta);
    compare("strRefOffset", &AddressMapValues::strRefOffset);
  }

  // The languages of both packages, paired: by name, unless a language's strings have more in
  // common with another slot's than with their own name's, and that slot's with it than with
  // any other (two languages swapped, one moved to another slot).
  void languages() {
    std::vector<const Piece*> olds;
    std::vector<const Piece*> nows;
    for (const Piece* piece : oldPieces_) {
      if (isLanguage(*piece)) {
        olds.push_back(piece);
      }
    }
    for (const Piece* piece : nowPieces_) {
      if (isLanguage(*piece)) {
        nows.push_back(piece);
      }
    }
    // pairs[i] is the index in `nows` of old language i's partner, or empty when it has none.
    const std::vector<std::optional<size_t>> pairs = pairLanguages(olds, nows);
    std::vector<bool> taken(nows.size(), false);
    for (size_t i = 0; i < olds.size(); ++i) {
      const Piece* old = olds[i];
      // The old segment is read as the file holds it, so a segment cut short by the file's end
      // yields fewer strings.
      const std::vector<uint8_t> a = readHeld(old_.reader, old->pos, old->count);
      const std::vector<std::span<const uint8_t>> oldStrings = splitStrings(a);
      if (!pairs[i]) {
        sink_.languageRemoved(*old, static_cast<int64_t>(oldStrings.size()));
        ++counts_.languages;
        continue;
      }
      const Piece* now = nows[*pairs[i]];
      taken[*pairs[i]] = true;
      const std::vector<uint8_t> b = readHeld(now_.reader, now->pos, now->count);
      const std::vector<std::span<const uint8_t>> nowStrings = splitStrings(b);
      // A partner under another name is reported as moved, counted once, with the new slot's
      // string count.
      if (now->name != old->name) {
        sink_.languageMoved(*old, *now, static_cast<int64_t>(nowStrings.size()));
        ++counts_.languages;
      }
      // Byte-identical segments produce no string reports, even after a move.
      if (a == b) {
        continue;
      }
      for (const StringPairing& pair : pairStrings(oldStrings, nowStrings)) {
        std::optional<DiffString> before;
        std::optional<DiffString> after;
        if (pair.old) {
          // String numbers count from 1, so index 0 becomes number 1.
          before = DiffString{static_cast<int>(*pair.old) + 1, oldStrings[*pair.old]};
        }
        if (pair.now) {
          after = DiffString{static_cast<int>(*pair.now) + 1, nowStrings[*pair.now]};
        }
        sink_.string(*now, pair.change, before, after);
        ++counts_.strings;
      }
    }
    // New languages that no old one claimed are reported as added, with their string count.
    for (size_t j = 0; j < nows.size(); ++j) {
      if (!taken[j]) {
        const std::vector<uint8_t> b = readHeld(now_.reader, nows[j]->pos, nows[j]->count);
        sink_.languageAdded(*nows[j], static_cast<int64_t>(splitStrings(b).size()));
        ++counts_.languages;
      }
    }
  }

  // The hashes of a language's strings, sorted: what two languages have in common is counted
  // on them, one language's strings at a time in memory.
  std::vector<uint64_t> stringHashes(const DiffSide& side, const Piece& piece) {
    const std::vector<uint8_t> bytes = readHeld(side.reader, piece.pos, piece.count);
    std::vector<uint64_t> hashes;
    // Each hash covers a string's bytes including its zero byte, as splitStrings returns them. The
    // list is sorted so that set_intersection can count common strings; repeated strings count as
    // often as both sides hold them.
    for (const std::span<const uint8_t> string : splitStrings(bytes)) {
      uint64_t hash = 1469598103934665603ull;  // FNV-1a
      for (const uint8_t byte : string) {
        hash = (hash ^ byte) * 1099511628211ull;
      }
      hashes.push_back(hash);
    }
    std::sort(hashes.begin(), hashes.end());
    return hashes;
  }

  // For each old language, the new one it is compared with; nothing for a removed one.
  std::vector<std::optional<size_t>> pairLanguages(const std::vector<const Piece*>& olds,
                                                   const std::vector<const Piece*>& nows) {
    // All new languages' hashes are computed once and reused for every old language.
    std::vector<std::vector<uint64_t>> nowHashes;
    for (const Piece* now : nows) {
      nowHashes.push_back(stringHashes(now_, *now));
    }
    // common[i][j]: the strings that old language i and new language j have in common.
    std::vector<std::vector<size_t>> common(olds.size(), std::vector<size_t>(nows.size(), 0));
    for (size_t i = 0; i < olds.size(); ++i) {
      const std::vector<uint64_t> oldHashes = stringHashes(old_, *olds[i]);
      for (size_t j = 0; j < nows.size(); ++j) {
        std::vector<uint64_t> both;
        std::set_intersection(oldHashes.begin(), oldHashes.end(), nowHashes[j].begin(),
                              nowHashes[j].end(), std::back_inserter(both));
        common[i][j] = both.size();
      }
    }
    const auto named = [&](size_t i) -> std::optional<size_t> {
      for (size_t j = 0; j < nows.size(); ++j) {
        if (nows[j]->name == olds[i]->name) {
          return j;
        }
      }
      return std::nullopt;
    };
    const auto sameName = [&](size_t i) {
      const std::optional<size_t> j = named(i);
      return j ? common[i][*j] : size_t{0};
    };
    std::vector<std::optional<size_t>> pairs(olds.size());
    std::vector<bool> taken(nows.size(), false);
    for (size_t i = 0; i < olds.size(); ++i) {
      // `best` is the new language sharing the most strings with old language i; ties go to the
      // lowest index.
      size_t best = 0;
      for (size_t j = 1; j < nows.size(); ++j) {
        best = common[i][j] > common[i][best] ? j : best;
      }
      // Pairing by name wins whenever the best slot shares no more strings than the same-named one
      // does, including the case where `best` is the same-named slot.
      if (nows.empty() || common[i][best] <= sameName(i)) {
        continue;
      }
      // The pairing must be mutual: every other old language must share strictly fewer strings
      // with `best`. For example, if old A and new B share 10 strings, old B and new A share 10,
      // and the other two pairs share 0, then both passes of this loop pair A with B and B with A.
      bool mutual = true;
      for (size_t k = 0; k < olds.size(); ++k) {
        mutual = mutual && (k == i || common[k][best] < common[i][best]);
      }
      if (mutual && !taken[best]) {
        pairs[i] = best;
        taken[best] = true;
      }
    }
    // A second pass pairs what is left by name, unless a content match already took that slot. An
    // old language with neither kind of partner stays unpaired and is reported as removed.
    for (size_t i = 0; i < olds.size(); ++i) {
      if (const std::optional<size_t> j = named(i); !pairs[i] && j && !taken[*j]) {
        pairs[i] = *j;
        taken[*j] = true;
      }
    }
    return pairs;
  }

  void images() {
    for (const Piece* old : oldPieces_) {
      if (!isImage(*old)) {
        continue;
      }
      const Piece* now = find(nowNames_, old->name);
      // A new piece of the same name that is not an image counts as the image being removed; the
      // loop below treats the reverse case as added.
      if (!now || !isImage(*now)) {
        sink_.image(ImageChange{old, nullptr, 0, std::nullopt, std::nullopt});
        ++counts_.images;
        continue;
      }
      compareImage(*old, *now);
    }
    for (const Piece* now : nowPieces_) {
      const Piece* old = find(oldNames_, now->name);
      if (isImage(*now) && (!old || !isImage(*old))) {
        sink_.image(ImageChange{nullptr, now, 0, std::nullopt, std::nullopt});
        ++counts_.images;
      }
    }
  }

  void compareImage(const Piece& old, const Piece& now) {
    const ImageDescriptor& a = std::get<ImageDetail>(old.detail).descriptor;
    const ImageDescriptor& b = std::get<ImageDetail>(now.detail).descriptor;
    ImageChange change{&old, &now, 0, std::nullopt, std::nullopt};
    // A change in width, height or depth alone is enough to report the image.
    const bool reshaped = a.width != b.width || a.height != b.height || a.depth != b.depth;
    const std::vector<uint8_t> oldPixels = imagePixelData(old_.reader, old);
    const std::vector<uint8_t> nowPixels = imagePixelData(now_.reader, now);
    if (imageIsPictured(old) && imageIsPictured(now)) {
      // Pictures of different sizes are reported only as reshaped; they get no pixel count or box.
      if (a.width == b.width && a.height == b.height) {
        const std::vector<uint8_t> x = imageGreys(oldPixels, a);
        const std::vector<uint8_t> y = imageGreys(nowPixels, b);
        for (size_t i = 0; i < x.size(); ++i) {
          if (x[i] == y[i]) {
            continue;
          }
          // Grey values run row by row, so index i maps to column i % width and row i / width.
          // With width 10, i = 23 gives pixel (3, 2).
          const auto px = static_cast<uint32_t>(i % a.width);
          const auto py = static_cast<uint32_t>(i / a.width);
          if (!change.box) {
            change.box = PixelBox{px, py, px, py};
          }
          PixelBox& box = *change.box;
          box.left = std::min(box.left, px);
          box.right = std::max(box.right, px);
          box.top = std::min(box.top, py);
          box.bottom = std::max(box.bottom, py);
          ++change.differingPixels;
        }
      }
    } else if (oldPixels != nowPixels) {
      // The byte count is the difference in length plus the differing bytes over the shared
      // length. For example, 100 and 96 bytes with 3 differing in the first 96 give 4 + 3 = 7.
      uint64_t differing = std::max(oldPixels.size(), nowPixels.size()) -
                           std::min(oldPixels.size(), nowPixels.size());
      for (size_t i = 0; i < std::min(oldPixels.size(), nowPixels.size()); ++i) {
        differing += oldPixels[i] != nowPixels[i] ? 1 : 0;
      }
      change.differingBytes = differing;
    }
    // differingBytes is set only when the byte vectors differ, so it is then at least 1.
    if (reshaped || change.differingPixels > 0 || change.differingBytes) {
      sink_.image(change);
      ++counts_.images;
    }
  }

  void fonts() {
    for (const Piece* old : oldPieces_) {
      if (!isFont(*old)) {
        continue;
      }
      const Piece* now = find(nowNames_, old->name);
      // As with images, a same-named piece that is not a font counts as the font being removed.
      if (!now || !isFont(*now)) {
        sink_.fontRemoved(*old);
        ++counts_.fonts;
        continue;
      }
      const FontDetail& a = std::get<FontDetail>(old->detail);
      const FontDetail& b = std::get<FontDetail>(now->detail);
      // Each differing header field is its own report and adds one to the font count.
      const auto field = [&](const char* name, int64_t x, int64_t y) {
        if (x != y) {
          sink_.fontField(*now, ValueChange{name, x, y});
          ++counts_.fonts;
        }
      };
      field("oldLayout", a.oldLayout, b.oldLayout);
      field("layoutTag", a.header.layoutTag, b.header.layoutTag);
      field("fontFlags", a.header.fontFlags, b.header.fontFlags);
      field("totalLength", a.header.totalLength, b.header.totalLength);
      field("layoutCheck", a.header.layoutCheck, b.header.layoutCheck);
      field("codePage", a.header.codePage, b.header.codePage);
      field("fontMagic", a.header.fontMagic, b.header.fontMagic);
      field("fontLen", a.header.fontLen, b.header.fontLen);
    }
    for (const Piece* now : nowPieces_) {
      const Piece* old = find(oldNames_, now->name);
      if (isFont(*now) && (!old || !isFont(*old))) {
        sink_.fontAdded(*now);
        ++counts_.fonts;
      }
    }
  }

  // The sides are held by reference, and the pieces and name maps point into their layouts, so
  // both DiffSides must outlive the Comparison.
  const DiffSide& old_;
  const DiffSide& now_;
  DiffSink& sink_;
  std::vector<const Piece*> oldPieces_;
  std::vector<const Piece*> nowPieces_;
  std::map<std::string, const Piece*, std::less<>> oldNames_;
  std::map<std::string, const Piece*, std::less<>> nowNames_;
  DiffCounts counts_;
};

// Compares length as well as bytes, so strings that share a prefix but differ in length are
// unequal.
bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

std::vector<std::span<const uint8_t>> splitStrings(std::span<const uint8_t> segment) {
  const LanguageStrings split = splitLanguageSegment(segment);
  std::vector<std::span<const uint8_t>> strings;
  strings.reserve(split.strings.size());
  size_t at = 0;
  for (const std::span<const uint8_t> string : split.strings) {
    // Each string takes its length plus one for its zero byte, capped by what is left of `used`.
    // With used 7 and strings "abc" and "def", the spans are 4 bytes and then 3, so the last one
    // lacks its zero.
    const size_t length = std::min(string.size() + 1, split.used - at);  // with its zero byte
    strings.push_back(segment.subspan(at, length));
    at += length;
  }
  return strings;
}

std::vector<StringPairing> pairStrings(std::span<const std::span<const uint8_t>> old,
                                       std::span<const std::span<const uint8_t>> now) {
  // The strings in common at both ends are matched as they stand.
  size_t head = 0;
  while (head < old.size() && head < now.size() && same(old[head], now[head])) {
    ++head;
  }
  size_t tail = 0;
  // The tail is bounded by what the head left on each side, so the two ends never claim the same
  // string.
  while (tail < old.size() - head && tail < now.size() - head &&
         same(old[old.size() - 1 - tail], now[now.size() - 1 - tail])) {
    ++tail;
  }
  const size_t n = old.size() - head - tail;
  const size_t m = now.size() - head - tail;

  // Matched pairs of the middle stretch (indices from `head`), in order: the longest common
  // subsequence, or none where the stretch is too long.
  std::vector<std::pair<size_t, size_t>> matched;
  // n * m is computed in 64 bits so the limit check itself cannot overflow. Above the limit,
  // `matched` holds only the end marker below, and the whole middle is paired by place.
  if (n > 0 && m > 0 && uint64_t{n} * m <= kMaxMatchedPairs) {
    // lengths[i][j]: the longest common run of old[i..] and now[j..]; it is at most
    // min(n, m), below 2^11 here.
    std::vector<uint16_t> lengths((n + 1) * (m + 1), 0);
    const auto at = [&](size_t i, size_t j) -> uint16_t& { return lengths[i * (m + 1) + j]; };
    // The table is filled from the ends backwards, so each cell depends only on cells already
    // computed.
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        at(i, j) = same(old[head + i], now[head + j]) ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                                                      : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    // Walks the table forward, taking equal strings as matches. Otherwise it steps the side whose
    // remainder keeps the longer common run; on a tie it drops an old string.
    for (size_t i = 0, j = 0; i < n && j < m;) {
      if (same(old[head + i], now[head + j])) {
        matched.emplace_back(i, j);
        ++i;
        ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // The end marker (n, m) makes the loop below also emit the stretch after the last real match.
  matched.emplace_back(n, m);

  std::vector<StringPairing> pairs;
  size_t i = 0;
  size_t j = 0;
  // For example, old [a,b,c,d] against new [a,x,c,y,z]: head is 1 and tail 0, and c matches at
  // (1,1). The stretch before it pairs b with x as changed. The stretch before the end marker
  // pairs d with y as changed and adds z. Strings in the head and tail produce no entries.
  for (const auto& [mi, mj] : matched) {
    // The stretch before the match: removed and added strings paired in order.
    const size_t removed = mi - i;
    const size_t added = mj - j;
    const size_t changed = std::min(removed, added);
    for (size_t k = 0; k < changed; ++k) {
      pairs.push_back({StringChange::Changed, head + i + k, head + j + k});
    }
    for (size_t k = changed; k < removed; ++k) {
      pairs.push_back({StringChange::Removed, head + i + k, std::nullopt});
    }
    for (size_t k = changed; k < added; ++k) {
      pairs.push_back({StringChange::Added, std::nullopt, head + j + k});
    }
    // The matched pair itself is equal and gets no entry; the next stretch starts just after it.
    i = mi + 1;
    j = mj + 1;
  }
  return pairs;
}

// Each call builds a fresh Comparison, so no counts or state carry over between calls.
DiffCounts comparePackages(const DiffSide& old, const DiffSide& now, DiffSink& sink) {
  return Comparison(old, now, sink).run();
}

}  // namespace kelbo
