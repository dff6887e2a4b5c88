/*
 * Checks that kelbo, reading the rebuilt package again, would find the same layout it found in the
 * original, and turns each difference into a problem blamed on the edit that caused it.
 * checkNewLayout discovers the new layout, and compareLayouts compares the package header, then
 * the string sign and address map, then each piece. Pieces are paired by pairingKey and reported
 * as lost, changed or found anew; a different order is reported only when nothing else is.
 * Comparison holds the two readers and the edits. Its blame finds the earliest byte any edit
 * changed inside the ranges that decide a piece, and its add files the problem under that edit's
 * file, or under FOLDER when no edit touched those bytes.
 */
#include "pack/layout_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "package/discover_layout.h"
#include "package/firmware_signs.h"

namespace kelbo {

namespace {

// Returns pointers into layout.steps, in step order. They stay valid only while `layout` lives and
// is not changed.
std::vector<const Piece*> piecesOf(const Layout& layout) {
  std::vector<const Piece*> pieces;
  for (const LayoutEntry& step : layout.steps) {
    if (const auto* piece = std::get_if<Piece>(&step)) {
      pieces.push_back(piece);
    }
  }
  return pieces;
}

std::string hexValue(uint64_t value) {
  // 24 bytes holds "0x", the 16 hex digits of a 64-bit value and the terminating zero; 255 prints
  // as "0xFF".
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Any kind other than TEXT and IMAGE is named "raw bytes".
const char* kindName(ExtractKind kind) {
  switch (kind) {
    case ExtractKind::TEXT:
      return "a language";
    case ExtractKind::IMAGE:
      return "an image";
    default:
      return "raw bytes";
  }
}

std::string describe(const Piece& piece) {
  return piece.name + " (" + kindName(piece.kind) + ", " + std::to_string(piece.count) +
         " bytes at " + hex8(piece.pos) + ")";
}

// "name X instead of Y" for every field that differs.
class FieldDifferences {
 public:
  // A field shown in hex: a pattern, an address or a length as kelbo prints it.
  template <typename T>
  void add(const char* name, T now, T before) {
    if (now != before) {
      list_.push_back(std::string(name) + " " + hexValue(static_cast<uint64_t>(now)) +
                      " instead of " + hexValue(static_cast<uint64_t>(before)));
    }
  }
  // A field shown in decimal: a size or a number.
  template <typename T>
  void addNumber(const char* name, T now, T before) {
    if (now != before) {
      list_.push_back(std::string(name) + " " + std::to_string(now) + " instead of " +
                      std::to_string(before));
    }
  }
  void addText(std::string text) { list_.push_back(std::move(text)); }
  bool empty() const { return list_.empty(); }
  // Joins the phrases with ", " in the order they were added; no phrases give "".
  std::string joined() const {
    std::string text;
    for (const std::string& item : list_) {
      text += (text.empty() ? "" : ", ") + item;
    }
    return text;
  }

 private:
  std::vector<std::string> list_;
};

FieldDifferences fontFields(const FontHeader& now, const FontHeader& before) {
  FieldDifferences d;
  d.add("layoutTag", now.layoutTag, before.layoutTag);
  d.add("fontFlags", now.fontFlags, before.fontFlags);
  d.add("totalLength", now.totalLength, before.totalLength);
  d.add("layoutCheck", now.layoutCheck, before.layoutCheck);
  // codePage is the one field printed in decimal; every other header field is printed in hex.
  d.addNumber("codePage", now.codePage, before.codePage);
  d.add("fontMagic", now.fontMagic, before.fontMagic);
  d.add("fontLen", now.fontLen, before.fontLen);
  return d;
}

FieldDifferences descriptorFields(const ImageDescriptor& now, const ImageDescriptor& before) {
  FieldDifferences d;
  d.add("pixelAddress", now.pixelAddress, before.pixelAddress);
  d.addNumber("width", now.width, before.width);
  d.addNumber("height", now.height, before.height);
  d.addNumber("depth", now.depth, before.depth);
  for (size_t i = 0; i < now.rest.size(); ++i) {
    // rest[0] is labelled "byte 9", rest[1] "byte 10", and so on.
    const std::string name = "byte " + std::to_string(9 + i);
    d.add(name.c_str(), now.rest[i], before.rest[i]);
  }
  return d;
}

// The package ranges whose bytes decide what kelbo finds for `piece`.
std::vector<std::pair<int64_t, int64_t>> decidingRanges(const Piece& piece) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  if (const auto* font = std::get_if<FontDetail>(&piece.detail)) {
    // A font is decided by its header at the piece's own offset, whose length depends on the
    // header layout.
    const int size = font->oldLayout ? FontHeader::kOldSize : FontHeader::kSize;
    ranges.emplace_back(piece.pos, int64_t{piece.pos} + size);
  } else if (const auto* image = std::get_if<ImageDetail>(&piece.detail)) {
    // An image is decided by its 4-byte table entry and by its descriptor. A language is decided
    // by its table entry alone, and raw pieces have no ranges, so nothing can be blamed for them.
    ranges.emplace_back(image->tableOffset, int64_t{image->tableOffset} + 4);
    ranges.emplace_back(image->descriptorOffset,
                        int64_t{image->descriptorOffset} + ImageDescriptor::kSize);
  } else if (const auto* language = std::get_if<LanguageDetail>(&piece.detail)) {
    ranges.emplace_back(language->tableOffset, int64_t{language->tableOffset} + 4);
  }
  return ranges;
}

// What pairs a piece of one layout with the same piece of the other: a font by its offset (a
// font lost or found anew renumbers those after it), any other piece by its name.
std::string pairingKey(const Piece& piece) {
  if (std::holds_alternative<FontDetail>(piece.detail)) {
    // The offset is written in decimal, so a font that moves pairs with nothing and shows as lost
    // and found anew.
    return "font at " + std::to_string(piece.pos);
  }
  return piece.name;
}

class Comparison {
 public:
  Comparison(const PackageReader& original, const PackageReader& rebuilt,
             const std::vector<PieceEdit>& edits, const Layout& before, std::string folder)
      : original_(original), rebuilt_(rebuilt), edits_(edits), folder_(std::move(folder)) {
    for (const Piece* piece : piecesOf(before)) {
      // Kinds are keyed by the original layout's names, so add can tell which edits are language
      // edits. A repeated name keeps the kind of its last piece.
      kinds_[piece->name] = piece->kind;
    }
  }

  // The first changed byte in [from, to) and the edit that changed it.
  std::optional<std::pair<const PieceEdit*, int64_t>> blame(int64_t from, int64_t to) const {
    std::optional<std::pair<const PieceEdit*, int64_t>> first;
    for (const PieceEdit& edit : edits_) {
      // An edit whose file cannot be read simply yields no change here, and the error is dropped.
      std::string error;  // a file that cannot be read again is blamed for nothing
      const std::optional<int64_t> at =
          firstChangeIn(edit.changes, from, to, original_.bytes(), error);
      // The strict comparison means that when two edits change the same first byte, the edit that
      // comes earlier in `edits_` is kept.
      if (at && (!first || *at < first->second)) {
        first = std::make_pair(&edit, *at);
      }
    }
    return first;
  }

  std::optional<std::pair<const PieceEdit*, int64_t>> blame(const Piece& piece) const {
    std::optional<std::pair<const PieceEdit*, int64_t>> first;
    // Takes the earliest change over all deciding ranges. A piece with no ranges gives nothing.
    for (const auto& [from, to] : decidingRanges(piece)) {
      const auto found = blame(from, to);
      if (found && (!first || found->second < first->second)) {
        first = found;
      }
    }
    return first;
  }

  // A problem at the edit that changed the byte at `at`: its file, and for a language file the
  // line that holds the byte in the new package. Without an edit, at FOLDER.
  void add(const std::optional<std::pair<const PieceEdit*, int64_t>>& cause, std::string message) {
    Problem problem{folder_, 0, std::move(message)};
    if (cause) {
      const PieceEdit& edit = *cause->first;
      problem.file = edit.file;
      const auto kind = kinds_.find(edit.name);
      if (kind != kinds_.end() && kind->second == ExtractKind::TEXT && cause->second >= edit.pos) {
        const std::vector<uint8_t> before =
            rebuilt_.bytesAt(edit.pos, static_cast<size_t>(cause->second - edit.pos));
        problem.line = 1 + static_cast<int>(std::count(before.begin(), before.end(), 0));
      }
    }
    problems_.push_back(std::move(problem));
  }

  // The font header that the new package holds at `piece`'s offset, if it can be read.
  std::optional<FontHeader> rebuiltHeader(const Piece& piece, const FontDetail& font) const {
    // kSize bytes are read even for an old-layout header; the matching parser gives nothing when
    // the bytes do not form a header.
    const std::vector<uint8_t> bytes = rebuilt_.bytesAt(piece.pos, FontHeader::kSize);
    return font.oldLayout ? FontHeader::parseOld(bytes) : FontHeader::parse(bytes);
  }

  // "its header's FIELD is X instead of Y; " where a font's header has changed in place.
  std::string headerCause(const Piece& piece) const {
    // Only fonts have a header cause; an unreadable or unchanged header adds nothing to the
    // message.
    const auto* font = std::get_if<FontDetail>(&piece.detail);
    if (font == nullptr) {
      return "";
    }
    const std::optional<FontHeader> now = rebuiltHeader(piece, *font);
    if (!now) {
      return "";
    }
    const FieldDifferences fields = fontFields(*now, font->header);
    return fields.empty() ? "" : "its font header's " + fields.joined() + "; ";
  }

  // Moves the collected problems out, so call it once, after every add.
  Problems take() { return std::move(problems_); }

 private:
  const PackageReader& original_;
  const PackageReader& rebuilt_;
  const std::vector<PieceEdit>& edits_;
  std::string folder_;
  std::map<std::string, ExtractKind> kinds_;
  Problems problems_;
};

std::string optionalHex(const std::optional<int32_t>& value) {
  return value ? hex8(*value) : std::string("none");
}

FieldDifferences addressFields(const AddressMapValues& now, const AddressMapValues& before) {
  FieldDifferences d;
  // Absent and present values count as different and show as "none" against an address.
  const auto field = [&d](const char* name, const std::optional<int32_t>& a,
                          const std::optional<int32_t>& b) {
    if (a != b) {
      d.addText(std::string(name) + " " + optionalHex(a) + " instead of " + optionalHex(b));
    }
  };
  field("refStart", now.refStart, before.refStart);
  field("strSegAddr", now.strSegAddr, before.strSegAddr);
  field("strSegOffset", now.strSegOffset, before.strSegOffset);
  field("fwOffset", now.fwOffset, before.fwOffset);
  field("addrDelta", now.addrDelta, before.addrDelta);
  field("strRefOffset", now.strRefOffset, before.strRefOffset);
  return d;
}

std::string countOf(size_t count, const char* one, const char* many) {
  // A count of 0 gives "no language"; any other count goes to plural.
  return count == 0 ? std::string("no ") + one : plural(count, one, many);
}

// "kelbo finds the language tables by ...": the string sign, the first language's first two
// strings, at `signBefore` in the original, is gone (or elsewhere: `signAfter`) in `after`.
std::string signLostMessage(const Layout& after, int32_t signBefore,
                            std::optional<int32_t> signAfter) {
  const std::vector<const Piece*> pieces = piecesOf(after);
  const auto count = [&pieces](ExtractKind kind) {
    return static_cast<size_t>(std::count_if(pieces.begin(), pieces.end(),
                                             [kind](const Piece* p) { return p->kind == kind; }));
  };
  // When the sign is gone, the message counts the languages and images found anyway; when it
  // moved, it gives both offsets.
  const std::string found =
      !signAfter ? countOf(count(ExtractKind::TEXT), "language", "languages") + " and " +
                       countOf(count(ExtractKind::IMAGE), "image", "images")
                 : "the language tables at " + hex8(*signAfter) + " instead of " + hex8(signBefore);
  const std::string_view sign(reinterpret_cast<const char*>(kStringSign.data()),
                              kStringSign.size());
  // `first` runs up to the first zero byte. `second` starts after that zero and drops the sign's
  // last byte: a 6-byte sign "AB\0CD\0" gives "AB" and "CD".
  const std::string first(sign.substr(0, sign.find('\0')));
  const std::string second(sign.substr(first.size() + 1, sign.size() - first.size() - 2));
  return "kelbo finds the language tables by the first language's first two strings (\"" + first +
         "\", \"" + second + "\"); with them changed, kelbo finds " + found + " in the new package";
}

// The string sign and the address map of both layouts; a difference is a problem. True when
// the sign is gone or the map changed: the languages and images follow from it, and are not
// named one by one.
bool compareAddressMaps(const Layout& before, const Layout& after, Comparison& comparison) {
  const std::optional<int32_t> signBefore =
      before.addressMap ? before.addressMap->strSegOffset : std::nullopt;
  const std::optional<int32_t> signAfter =
      after.addressMap ? after.addressMap->strSegOffset : std::nullopt;
  // This also fires when the new layout has no address map at all, since signAfter is then empty.
  if (signBefore && signBefore != signAfter) {
    comparison.add(comparison.blame(*signBefore, int64_t{*signBefore} + kStringSign.size()),
                   signLostMessage(after, *signBefore, signAfter));
    return true;
  }
  if (before.addressMap && after.addressMap && !(*before.addressMap == *after.addressMap)) {
    const AddressMapValues& map = *before.addressMap;
    std::optional<std::pair<const PieceEdit*, int64_t>> cause =
        comparison.blame(map.refStart, int64_t{map.refStart} + 12);
    if (!cause && map.strRefOffset) {
      cause = comparison.blame(*map.strRefOffset, int64_t{*map.strRefOffset} + 4);
    }
    comparison.add(cause, "kelbo would take the address map's " +
                              addressFields(*after.addressMap, map).joined() +
                              "; every language and image is found through it");
    return true;
  }
  // A map that only one layout has is reported, but the function returns false, so languages and
  // images are still compared one by one.
  if (before.addressMap.has_value() != after.addressMap.has_value()) {
    comparison.add(std::nullopt, "kelbo would find no address map in the new package");
  }
  return false;
}

// How the detail of a piece found the same way in both layouts differs: an image's descriptor
// and its places, a font's header, a language's table entry.
void addDetailDifferences(const Piece& is, const Piece& was, FieldDifferences& fields) {
  if (const auto* image = std::get_if<ImageDetail>(&is.detail)) {
    // std::get is only reached with the same alternative, because pieceDifferences compares
    // detail.index() before calling here.
    const auto& image0 = std::get<ImageDetail>(was.detail);
    const FieldDifferences descriptor = descriptorFields(image->descriptor, image0.descriptor);
    if (!descriptor.empty()) {
      fields.addText("with the image descriptor's " + descriptor.joined());
    }
    if (image->descriptorOffset != image0.descriptorOffset) {
      fields.addText("with its descriptor at " + hex8(image->descriptorOffset) + " instead of " +
                     hex8(image0.descriptorOffset));
    }
    if (image->tableOffset != image0.tableOffset) {
      fields.addText("with its table entry at " + hex8(image->tableOffset) + " instead of " +
                     hex8(image0.tableOffset));
    }
    // Catches an image whose descriptor fields agree but whose detail still compares unequal.
    if (descriptor.empty() && !(*image == image0)) {
      fields.addText("written otherwise");
    }
  } else if (const auto* font = std::get_if<FontDetail>(&is.detail)) {
    const auto& font0 = std::get<FontDetail>(was.detail);
    if (font->oldLayout != font0.oldLayout) {
      fields.addText(font->oldLayout ? "with the old header layout" : "with the new header layout");
    }
    const FieldDifferences header = fontFields(font->header, font0.header);
    if (!header.empty()) {
      fields.addText("with the font header's " + header.joined());
    }
  } else if (const auto* language = std::get_if<LanguageDetail>(&is.detail)) {
    const auto& language0 = std::get<LanguageDetail>(was.detail);
    if (!(*language == language0)) {
      fields.addText("with its table entry at " + hex8(language->tableOffset) + " holding " +
                     hex8(language->tableWord) + " instead of " + hex8(language0.tableWord) +
                     " at " + hex8(language0.tableOffset));
    }
  }
}

// How the piece `is` of the new layout differs from its pair `was` in the original's.
FieldDifferences pieceDifferences(const Piece& is, const Piece& was) {
  FieldDifferences fields;
  // Phrases are added in a fixed order: name, kind, offset, size, then detail.
  if (is.name != was.name) {
    fields.addText("under the name " + is.name);
  }
  if (is.kind != was.kind) {
    fields.addText(std::string("as ") + kindName(is.kind) + " instead of " + kindName(was.kind));
  }
  if (is.pos != was.pos) {
    fields.addText("at " + hex8(is.pos) + " instead of " + hex8(was.pos));
  }
  if (is.count != was.count) {
    fields.addText("with " + std::to_string(is.count) + " bytes instead of " +
                   std::to_string(was.count));
  }
  // Details found by another kind of discovery cannot be compared field by field.
  if (is.detail.index() != was.detail.index()) {
    fields.addText("found another way");
  } else {
    addDetailDifferences(is, was, fields);
  }
  return fields;
}

std::map<std::string, const Piece*> byPairingKey(const std::vector<const Piece*>& pieces) {
  std::map<std::string, const Piece*> keyed;
  for (const Piece* piece : pieces) {
    // emplace keeps the first piece for a key, so a later piece with the same key is not paired.
    keyed.emplace(pairingKey(*piece), piece);
  }
  return keyed;
}

}  // namespace

Problems compareLayouts(const Layout& before, const Layout& after, const PackageReader& original,
                        const PackageReader& rebuilt, const std::vector<PieceEdit>& edits,
                        const std::string& folder) {
  Comparison comparison(original, rebuilt, edits, before, folder);
  if (!(after.package == before.package)) {
    comparison.add(std::nullopt, "kelbo would read the new package's header otherwise");
  }
  // With the string sign gone or the address map changed, the languages and images follow
  // from it.
  const bool mapChanged = compareAddressMaps(before, after, comparison);
  // Once the map or sign has changed, languages and images are not reported one by one, because
  // their differences follow from it.
  const auto followsFromMap = [mapChanged](const Piece& piece) {
    return mapChanged && (piece.kind == ExtractKind::TEXT || piece.kind == ExtractKind::IMAGE);
  };

  const std::vector<const Piece*> old = piecesOf(before);
  const std::vector<const Piece*> now = piecesOf(after);
  const std::map<std::string, const Piece*> nowByKey = byPairingKey(now);
  const std::map<std::string, const Piece*> oldByKey = byPairingKey(old);
  // The order check starts true only for equal counts. The && then keeps now[i] from being read
  // when the lists differ in length.
  bool sameOrder = old.size() == now.size();
  for (size_t i = 0; i < old.size(); ++i) {
    const Piece& was = *old[i];
    sameOrder = sameOrder && now[i]->name == was.name;
    const auto found = nowByKey.find(pairingKey(was));
    // An original piece that has no pair under its key is reported as lost, together with any
    // change to its font header.
    if (found == nowByKey.end()) {
      if (!followsFromMap(was)) {
        comparison.add(comparison.blame(was),
                       comparison.headerCause(was) + "kelbo would no longer find " + describe(was));
      }
      continue;
    }
    const Piece& is = *found->second;
    const FieldDifferences fields = pieceDifferences(is, was);
    if (!fields.empty() && !followsFromMap(was)) {
      // Blame falls back to the new piece's deciding ranges when no edit touched the original's.
      auto cause = comparison.blame(was);
      if (!cause) {
        cause = comparison.blame(is);
      }
      comparison.add(cause, "kelbo would find " + was.name + " " + fields.joined());
    }
  }
  for (const Piece* piece : now) {
    // A new piece whose key the original lacks is reported as found anew.
    if (oldByKey.find(pairingKey(*piece)) == oldByKey.end() && !followsFromMap(*piece)) {
      comparison.add(comparison.blame(*piece), "kelbo would find " + describe(*piece) + " anew");
    }
  }
  Problems problems = comparison.take();
  // The order is only reported when no other problem was found.
  if (problems.empty() && !sameOrder) {
    problems.push_back({folder, 0, "kelbo would write the pieces in another order"});
  }
  return problems;
}

Problems checkNewLayout(const Layout& before, bool oldFontMode, const PackageReader& original,
                        const PackageReader& rebuilt, const std::vector<PieceEdit>& edits,
                        const std::string& folder) {
  // The rebuilt package is discovered with the same font mode as the original, keeping its pieces,
  // so the two layouts can be compared.
  const Layout after = discoverLayout(rebuilt, oldFontMode, Keep::Pieces);
  return compareLayouts(before, after, original, rebuilt, edits, folder);
}

}  // namespace kelbo
