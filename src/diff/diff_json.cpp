/*
 * Builds the JSON form of the report: each difference callback appends one object to the array of
 * its kind inside doc_, and document() adds the summary and the exit status last and serializes
 * the whole. The document is an ordered JSON, so keys keep the order they are set in. The
 * constructor therefore fixes the top-level order and gives every array its place even when no
 * difference of that kind arrives. Each string is carried twice, as text and as its bytes in
 * hexadecimal.
 */
#include "diff/diff_json.h"

#include <variant>

#include "diff/diff_text.h"

namespace kelbo {

namespace {

using Json = JsonDiff::Json;

// An absent address-map value becomes JSON null instead of a number, so "old" and "new" are always
// present.
Json orNull(const std::optional<int64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Null for a side that lacks the image. Otherwise the piece must hold an ImageDetail, because
// std::get throws bad_variant_access on any other alternative.
Json shapeOf(const Piece* piece) {
  if (!piece) {
    return nullptr;
  }
  const ImageDescriptor& d = std::get<ImageDetail>(piece->detail).descriptor;
  return Json{{"offset", piece->pos}, {"width", d.width}, {"height", d.height}, {"depth", d.depth}};
}

// The bytes in upper-case hexadecimal: the text of a language that is not UTF-8 would lose
// its bytes in JSON's strings.
std::string hexOf(std::span<const uint8_t> bytes) {
  // Two digits per byte, high nibble first. For example, the bytes 41h and FFh give "41FF", and an
  // empty span gives "".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// A missing side of an added or removed string becomes null. The text form comes from stringText,
// and the hex form keeps the exact bytes even where the text cannot.
Json stringOf(const std::optional<DiffString>& s) {
  if (!s) {
    return nullptr;
  }
  return Json{{"number", s->number}, {"text", stringText(s->bytes)}, {"hex", hexOf(s->bytes)}};
}

const char* changeName(StringChange change) {
  switch (change) {
    case StringChange::Added:
      return "added";
    case StringChange::Removed:
      return "removed";
    // Changed breaks out of the switch, so the return after it also covers any value outside the
    // three enumerators.
    case StringChange::Changed:
      break;
  }
  return "changed";
}

}  // namespace

// Keys set here come first in the output, in this order. "size" stays null unless packageSize is
// called.
JsonDiff::JsonDiff(const std::string& oldPath, const std::string& newPath) {
  doc_["version"] = 1;
  doc_["old"] = oldPath;
  doc_["new"] = newPath;
  doc_["size"] = nullptr;
  doc_["pieces"] = Json::array();
  doc_["addressMap"] = Json::array();
  doc_["languages"] = Json::array();
  doc_["strings"] = Json::array();
  doc_["images"] = Json::array();
  doc_["fonts"] = Json::array();
}

void JsonDiff::packageSize(int64_t old, int64_t now) {
  doc_["size"] = Json{{"old", old}, {"new", now}};
}

void JsonDiff::pieceAdded(const Piece& now) {
  doc_["pieces"].push_back(
      Json{{"name", now.name}, {"change", "added"}, {"offset", now.pos}, {"count", now.count}});
}

void JsonDiff::pieceRemoved(const Piece& old) {
  doc_["pieces"].push_back(
      Json{{"name", old.name}, {"change", "removed"}, {"offset", old.pos}, {"count", old.count}});
}

void JsonDiff::pieceMoved(const Piece& old, const Piece& now) {
  doc_["pieces"].push_back(
      Json{{"name", now.name}, {"change", "moved"}, {"old", old.pos}, {"new", now.pos}});
}

void JsonDiff::pieceResized(const Piece& old, const Piece& now) {
  doc_["pieces"].push_back(
      Json{{"name", now.name}, {"change", "resized"}, {"old", old.count}, {"new", now.count}});
}

void JsonDiff::pieceContent(const Piece& now, uint64_t count, uint64_t first) {
  doc_["pieces"].push_back(Json{{"name", now.name},
                                {"change", "content"},
                                {"differingBytes", count},
                                {"firstDifference", first}});
}

void JsonDiff::checksumByte(const Piece& old, const Piece& now) {
  // The offset is that of the new piece's last byte. Both pieces are expected to carry a checksum,
  // since each one's stored value is dereferenced.
  doc_["pieces"].push_back(Json{{"name", now.name},
                                {"change", "checksumByte"},
                                {"offset", now.lastByteOffset()},
                                {"old", old.checksum->stored},
                                {"new", now.checksum->stored}});
}

void JsonDiff::addressMapValue(const ValueChange& change) {
  doc_["addressMap"].push_back(
      Json{{"name", change.name}, {"old", orNull(change.old)}, {"new", orNull(change.now)}});
}

void JsonDiff::languageAdded(const Piece& now, int64_t strings) {
  doc_["languages"].push_back(Json{{"name", now.name}, {"change", "added"}, {"strings", strings}});
}

void JsonDiff::languageRemoved(const Piece& old, int64_t strings) {
  doc_["languages"].push_back(
      Json{{"name", old.name}, {"change", "removed"}, {"strings", strings}});
}

void JsonDiff::languageMoved(const Piece& old, const Piece& now, int64_t strings) {
  // "from" holds the old language's name, and "name" holds the new one.
  doc_["languages"].push_back(
      Json{{"name", now.name}, {"change", "moved"}, {"from", old.name}, {"strings", strings}});
}

void JsonDiff::string(const Piece& language, StringChange change,
                      const std::optional<DiffString>& old, const std::optional<DiffString>& now) {
  doc_["strings"].push_back(Json{{"language", language.name},
                                 {"change", changeName(change)},
                                 {"old", stringOf(old)},
                                 {"new", stringOf(now)}});
}

void JsonDiff::image(const ImageChange& change) {
  // An image is named after its new piece, or after its old one when it was removed. The change
  // kind comes from which side is missing.
  const Piece* piece = change.now ? change.now : change.old;
  Json box = nullptr;
  // "box" is null unless a changed-pixel rectangle was found.
  if (change.box) {
    box = Json{{"left", change.box->left},
               {"top", change.box->top},
               {"right", change.box->right},
               {"bottom", change.box->bottom}};
  }
  doc_["images"].push_back(Json{
      {"name", piece->name},
      {"change", !change.old   ? "added"
                 : !change.now ? "removed"
                               : "changed"},
      {"old", shapeOf(change.old)},
      {"new", shapeOf(change.now)},
      {"differingPixels", change.differingPixels},
      {"box", box},
      {"differingBytes", change.differingBytes ? Json(*change.differingBytes) : Json(nullptr)}});
}

void JsonDiff::fontAdded(const Piece& now) {
  doc_["fonts"].push_back(
      Json{{"name", now.name}, {"change", "added"}, {"offset", now.pos}, {"count", now.count}});
}

void JsonDiff::fontRemoved(const Piece& old) {
  doc_["fonts"].push_back(
      Json{{"name", old.name}, {"change", "removed"}, {"offset", old.pos}, {"count", old.count}});
}

void JsonDiff::fontField(const Piece& font, const ValueChange& change) {
  doc_["fonts"].push_back(Json{{"name", font.name},
                               {"change", "field"},
                               {"field", change.name},
                               {"old", *change.old},
                               {"new", *change.now}});
}

std::string JsonDiff::document(const DiffCounts& counts, int status) {
  // "text" repeats the plain summary line, so scripts and the text report word it the same way.
  doc_["summary"] = Json{{"differences", counts.total()},   {"pieces", counts.pieces},
                         {"addressMap", counts.addressMap}, {"languages", counts.languages},
                         {"strings", counts.strings},       {"images", counts.images},
                         {"fonts", counts.fonts},           {"text", diffSummary(counts)}};
  doc_["status"] = status;
  // Indent 2 and no ASCII escaping leave UTF-8 as it is. The replace handler puts U+FFFD in place
  // of invalid UTF-8 instead of throwing, which is why "hex" keeps the real bytes.
  return doc_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kelbo
