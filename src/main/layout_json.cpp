#include "main/layout_json.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <variant>
#include <vector>

#include "forms/grey_palette.h"
#include "io/wrap32.h"
#include "main/diagnostics.h"
#include "main/run_lines.h"
#include "package/discover_layout.h"
#include "package/segment_record.h"
#include "package/split_package.h"
#include "resources/pixel_layout.h"

namespace kelbo {

namespace {

// Palettes are described in full only up to this depth (256 entries).
constexpr unsigned kListedPaletteDepth = 8;
// The ILBM writer takes depths up to this; a deeper palette does not fit 32 bits.
constexpr unsigned kMaxConvertedDepth = 30;

template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string hexBytes(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(c));
    out += text;
  }
  return out;
}

Json record(const std::optional<SegmentRecord>& record, int64_t offset) {
  if (!record) {
    return nullptr;
  }
  return Json{{"offset", offset},
              {"blockSize", record->blockSize},
              {"payloadSize", record->payloadSize},
              {"consistent", record->consistent()}};
}

Json palette(unsigned depth) {
  Json out;
  if (depth > kMaxConvertedDepth) {
    out["entries"] = nullptr;
    return out;
  }
  out["entries"] = uint64_t{1} << depth;
  out["heldInFull"] = heldInFull(depth);
  if (depth <= kListedPaletteDepth) {
    Json greys = Json::array();
    for (uint32_t i = 0; i < (uint32_t{1} << depth); ++i) {
      greys.push_back(paletteGrey(depth, i));
    }
    out["greys"] = std::move(greys);
  }
  return out;
}

Json imageFields(const Piece& piece, const ImageDetail& image) {
  const ImageDescriptor& d = image.descriptor;
  return Json{{"tableOffset", image.tableOffset},
              {"descriptorOffset", image.descriptorOffset},
              {"descriptor",
               {{"pixelAddress", d.pixelAddress},
                {"width", d.width},
                {"height", d.height},
                {"depth", d.depth},
                {"rest", {d.rest[0], d.rest[1], d.rest[2]}}}},
              {"dataOffset", piece.pos},
              {"pixelBytes", static_cast<int64_t>(piece.count) - ImageDescriptor::kSize},
              {"converted", image.converted},
              {"shortBody", image.shortBody},
              {"palette", palette(d.depth)}};
}

Json fontFields(const Piece& piece, const FontDetail& font) {
  const FontHeader& h = font.header;
  return Json{{"headerOffset", piece.pos},    {"layout", font.oldLayout ? "old" : "new"},
              {"layoutTag", h.layoutTag},     {"fontFlags", h.fontFlags},
              {"vector", h.isVector()},       {"totalLength", h.totalLength},
              {"layoutCheck", h.layoutCheck}, {"codePage", h.codePage},
              {"fontMagic", h.fontMagic},     {"fontLen", h.fontLen}};
}

Json languageFields(const Piece& piece, const LanguageDetail& language, const PackageBytes& bytes) {
  const int64_t count = piece.count > 0 ? piece.count : 0;
  const LanguageCount strings = countLanguage(bytes, piece.pos, count);
  return Json{{"tableOffset", language.tableOffset}, {"tableWord", language.tableWord},
              {"strings", strings.zeroBytes},        {"bytes", count},
              {"stringsInUse", strings.strings},     {"room", strings.room()}};
}

const char* logKind(ExtractKind kind) {
  switch (kind) {
    case ExtractKind::TEXT:
      return "TEXT";
    case ExtractKind::IMAGE:
      return "IMAGE";
    case ExtractKind::RAW:
      break;
  }
  return "RAW";
}

// `value` as the document prints it at `depth` levels of indentation: its first line where the
// caller stands, every other line indented by two spaces a level.
std::string dumpAt(const Json& value, int depth) {
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  const std::string indent = "\n" + std::string(static_cast<size_t>(2 * depth), ' ');
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') {
      out += indent;
    } else {
      out += c;
    }
  }
  return out;
}

// The candidate line as an element of "messages": its text as a JSON string, before and after
// the offset's digits.
std::string jsonCandidateBefore() {
  const std::string quoted = Json(std::string(kCandidateBefore)).dump();
  return quoted.substr(0, quoted.size() - 1);
}
std::string jsonCandidateAfter() {
  return Json(std::string(kCandidateAfter)).dump().substr(1);
}

// The version of the document's format: raised only when a field is removed, renamed, or given
// another meaning or type; added fields keep it.
constexpr int kLayoutJsonVersion = 1;

// Where a segment record that the package cuts short would end: the first record, behind the
// right magic, or the second, behind a first record that passed its test; the package's size
// when neither is cut short.
int64_t cutRecordEnd(const PackageFacts& facts) {
  int64_t end = facts.size;
  const auto cut = [&](int64_t at) {
    if (at >= 0 && at + SegmentRecord::kSize > facts.size) {
      end = std::max<int64_t>(end, at + SegmentRecord::kSize);
    }
  };
  if (facts.magic == kPackageMagic && !facts.firstRecord) {
    cut(kFirstRecordOffset);
  }
  if (facts.firstRecord && facts.firstRecord->consistent() && !facts.secondRecord) {
    cut(int64_t{kHeaderRegionSize} + facts.firstRecord->payloadSize);
  }
  return end;
}

// The document's first part, from the first discovery: the package, the address map and the
// pieces. The package's fields need fw_all.bin's checksum byte and the pieces their addresses,
// so the pieces are held until both are known (the four regions at most); every later piece is
// printed as it comes.
class PiecesPart : public LayoutSink {
 public:
  PiecesPart(Console& console, const PackageBytes& bytes) : console_(console), bytes_(bytes) {}

  void package(const PackageFacts& facts) override { facts_ = facts; }
  void addressMap(const AddressMapValues& values) override {
    map_ = values;
    printHeldWhenKnown();
  }
  bool candidates(std::span<const int32_t> offsets) override {
    (void)offsets;
    return true;
  }
  bool wantsCandidates() const override { return false; }
  bool step(const LayoutStep& step) override {
    const auto* piece = std::get_if<Piece>(&step);
    if (piece == nullptr || ended_) {
      return !(ended_ && begun_);
    }
    ended_ = piece->seekFailure.has_value();
    if (begun_) {
      printPiece(*piece);
    } else {
      if (piece->checksum && !piece->seekFailure && !checksum_) {
        checksum_ = *piece;
      }
      held_.push_back(*piece);
      printHeldWhenKnown();
    }
    // Past the piece that ends the run nothing is shown; discovery goes on only until the
    // address map is known.
    return !(ended_ && begun_);
  }

  // Closes the pieces; gives the status of a run that can create every file.
  int finish() {
    if (!begun_) {
      printHeld();
    }
    console_.print(printed_ ? "\n  ],\n" : "],\n");
    if (ended_) {
      return kStatusPieceBefore;
    }
    return facts_.fwStart ? kStatusUnpacked : kStatusNotUnpacked;
  }

  // The bytes the package lacks: past its end, the farthest of the pieces shown that reach past
  // it and of a segment record that it cuts short, less its size.
  int64_t missingBytes() const { return std::max(paddedEnd_, cutRecordEnd(facts_)) - facts_.size; }

 private:
  // The address map comes after fw_all.bin in a run; the checksum byte is known then, unless
  // the run ended before it.
  void printHeldWhenKnown() {
    if (map_ && (checksum_ || ended_)) {
      printHeld();
    }
  }

  void printHeld() {
    begun_ = true;
    std::string out =
        "{\n  \"version\": " + std::to_string(kLayoutJsonVersion) + ",\n  \"package\": ";
    out += dumpAt(packageJson(facts_, checksum_ ? &*checksum_ : nullptr), 1);
    out += ",\n  \"addressMap\": ";
    out += dumpAt(addressMapJson(map_), 1);
    out += ",\n  \"pieces\": [";
    console_.print(out);
    for (const Piece& piece : held_) {
      printPiece(piece);
    }
    held_.clear();
  }

  void printPiece(const Piece& piece) {
    if (paddedWithFF(piece, facts_.size)) {
      paddedEnd_ = std::max(paddedEnd_, int64_t{piece.pos} + piece.rawBytes());
    }
    console_.print(printed_ ? ",\n    " : "\n    ");
    console_.print(dumpAt(pieceJson(piece, map_, facts_.size, bytes_), 2));
    printed_ = true;
  }

  Console& console_;
  const PackageBytes& bytes_;
  PackageFacts facts_;
  std::optional<AddressMapValues> map_;
  std::optional<Piece> checksum_;
  std::vector<Piece> held_;
  int64_t paddedEnd_ = 0;
  bool begun_ = false;
  bool printed_ = false;
  bool ended_ = false;
};

// The document's second part, from the second discovery: standard output, message by message,
// the candidates' lines among them, as they come, then the status.
class MessagesPart : public LayoutSink {
 public:
  explicit MessagesPart(Console& console) : console_(console) {
    console_.print("  \"messages\": [");
  }

  bool step(const LayoutStep& step) override {
    if (const auto* candidate = std::get_if<FontCandidate>(&step)) {
      return candidates(std::span(&candidate->offset, 1));
    }
    if (const auto* message = std::get_if<Message>(&step)) {
      printMessage(message->text);
      return true;
    }
    const std::vector<std::string> after = messagesAfter(std::get<Piece>(step));
    for (const std::string& message : after) {
      printMessage(message);
    }
    return !std::get<Piece>(step).seekFailure;
  }

  bool candidates(std::span<const int32_t> offsets) override {
    if (offsets.empty()) {
      return true;
    }
    if (!printed_) {
      console_.print("\n    ");
      console_.printHex8Lines(before_, offsets.first(1), after_);
      offsets = offsets.subspan(1);
      printed_ = true;
    }
    console_.printHex8Lines(",\n    " + before_, offsets, after_);
    return true;
  }

  void finish(int status, int64_t missingBytes) {
    console_.print(printed_ ? "\n  ],\n" : "],\n");
    console_.print("  \"status\": " + std::to_string(status) +
                   ",\n  \"missingBytes\": " + std::to_string(missingBytes) + "\n}\n");
  }

 private:
  void printMessage(const std::string& text) {
    console_.print(printed_ ? ",\n    " : "\n    ");
    console_.print(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
    printed_ = true;
  }

  Console& console_;
  const std::string before_ = jsonCandidateBefore();
  const std::string after_ = jsonCandidateAfter();
  bool printed_ = false;
};

}  // namespace

Json packageJson(const PackageFacts& facts, const Piece* firmware) {
  const int32_t secondAt =
      facts.firstRecord ? add32(kHeaderRegionSize, facts.firstRecord->payloadSize) : 0;
  Json checksum = nullptr;
  if (firmware != nullptr && firmware->checksum) {
    checksum = Json{{"offset", firmware->lastByteOffset()},
                    {"stored", firmware->checksum->stored},
                    {"corrected", firmware->checksum->corrected}};
  }
  return Json{{"size", facts.size},
              {"magic", printableBytes(facts.magic)},
              {"magicHex", hexBytes(facts.magic)},
              {"firstRecord", record(facts.firstRecord, kFirstRecordOffset)},
              {"secondRecord", record(facts.secondRecord, secondAt)},
              {"fwStart", orNull(facts.fwStart)},
              {"checksum", std::move(checksum)}};
}

Json addressMapJson(const std::optional<AddressMapValues>& values) {
  if (!values) {
    return nullptr;
  }
  const AddressMapValues& m = *values;
  const auto address = [](std::optional<int32_t> value) -> Json {
    return value ? Json(static_cast<uint32_t>(*value)) : Json(nullptr);
  };
  return Json{{"refStart", m.refStart},
              {"strSegAddr", static_cast<uint32_t>(m.strSegAddr)},
              {"strSegOffset", orNull(m.strSegOffset)},
              {"fwOffset", address(m.fwOffset)},
              {"addrDelta", orNull(m.addrDelta)},
              {"strRefOffset", orNull(m.strRefOffset)}};
}

Json pieceJson(const Piece& piece, const std::optional<AddressMapValues>& map, int64_t packageSize,
               const PackageBytes& bytes) {
  Json out{{"name", piece.name},
           {"role", pieceRole(piece)},
           {"kind", logKind(piece.kind)},
           {"offset", piece.pos},
           {"count", piece.count},
           {"address", orNull(firmwareAddress(piece, map))},
           {"seekFailure", orNull(piece.seekFailure)},
           {"paddedWithFF", paddedWithFF(piece, packageSize)}};
  if (piece.checksum) {
    out["checksum"] = {{"stored", piece.checksum->stored},
                       {"corrected", piece.checksum->corrected}};
  }
  if (const auto* image = std::get_if<ImageDetail>(&piece.detail)) {
    out["image"] = imageFields(piece, *image);
  } else if (const auto* font = std::get_if<FontDetail>(&piece.detail)) {
    out["font"] = fontFields(piece, *font);
  } else if (const auto* language = std::get_if<LanguageDetail>(&piece.detail)) {
    out["language"] = languageFields(piece, *language, bytes);
  }
  return out;
}

int printLayoutJson(const PackageReader& package, bool oldFontMode, Console& console) {
  const PackageBytes bytes = [&](int64_t pos, std::span<uint8_t> into) {
    return package.read(pos, into);
  };
  PiecesPart pieces(console, bytes);
  discoverLayout(package, oldFontMode, pieces);
  const int status = pieces.finish();
  MessagesPart messages(console);
  discoverLayout(package, oldFontMode, messages);
  messages.finish(status, pieces.missingBytes());
  return status;
}

std::string layoutJson(const Layout& layout, const PackageBytes& bytes) {
  Console console;
  PiecesPart pieces(console, bytes);
  replayLayout(layout, pieces);
  const int status = pieces.finish();
  MessagesPart messages(console);
  replayLayout(layout, messages);
  messages.finish(status, pieces.missingBytes());
  return console.text();
}

}  // namespace kelbo
