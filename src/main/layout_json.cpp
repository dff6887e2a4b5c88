#include "main/layout_json.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "io/wrap32.h"
#include "main/diagnostics.h"
#include "package/segment_record.h"
#include "package/split_package.h"
#include "resources/grey_palette.h"
#include "resources/pixel_layout.h"

namespace kelbo {

namespace {

using Json = nlohmann::ordered_json;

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
  return Json{{"tableOffset", language.tableOffset},
              {"tableWord", language.tableWord},
              {"strings", countStrings(bytes, piece.pos, count)},
              {"bytes", count}};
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

Json pieceJson(const Piece& piece, const Layout& layout, const PackageBytes& bytes) {
  Json out{{"name", piece.name},
           {"role", pieceRole(piece)},
           {"kind", logKind(piece.kind)},
           {"offset", piece.pos},
           {"count", piece.count},
           {"address", orNull(firmwareAddress(piece, layout))},
           {"seekFailure", orNull(piece.seekFailure)},
           {"paddedWithFF", paddedWithFF(piece, layout.package.size)}};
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

// fw_all.bin's final byte: where it is, what the package holds there and what it should be.
Json checksumByte(const RunOutcome& outcome) {
  for (const Piece* piece : outcome.pieces) {
    if (piece->checksum && !piece->seekFailure) {
      const int64_t last =
          static_cast<int64_t>(piece->pos) + (piece->count > 1 ? piece->count : 1) - 1;
      return Json{{"offset", last},
                  {"stored", piece->checksum->stored},
                  {"corrected", piece->checksum->corrected}};
    }
  }
  return nullptr;
}

// How many bytes the package lacks: past its end, the farthest of the pieces that reach past it
// and of a segment record that it cuts short, less its size.
int64_t missingBytes(const Layout& layout, const RunOutcome& outcome) {
  const PackageFacts& facts = layout.package;
  const int64_t size = facts.size;
  int64_t end = size;
  for (const Piece* piece : outcome.pieces) {
    if (paddedWithFF(*piece, size)) {
      end = std::max(end, int64_t{piece->pos} + (piece->count > 1 ? piece->count : 1));
    }
  }
  const auto cutRecord = [&](int64_t at) {
    if (at >= 0 && at + SegmentRecord::kSize > size) {
      end = std::max<int64_t>(end, at + SegmentRecord::kSize);
    }
  };
  if (facts.magic == kPackageMagic && !facts.firstRecord) {
    cutRecord(kFirstRecordOffset);
  }
  if (facts.firstRecord && facts.firstRecord->consistent() && !facts.secondRecord) {
    cutRecord(int64_t{kHeaderRegionSize} + facts.firstRecord->payloadSize);
  }
  return end - size;
}

}  // namespace

// The version of the document's format: raised only when a field is removed, renamed, or
// given another meaning or type; added fields keep it.
constexpr int kLayoutJsonVersion = 1;

Json layoutDocument(const Layout& layout, const PackageBytes& bytes) {
  const RunOutcome outcome = runOutcome(layout);
  const PackageFacts& facts = layout.package;

  const int32_t secondAt = facts.firstRecord ? add32(60, facts.firstRecord->payloadSize) : 0;
  Json package{{"size", facts.size},
               {"magic", printableBytes(facts.magic)},
               {"magicHex", hexBytes(facts.magic)},
               {"firstRecord", record(facts.firstRecord, 45)},
               {"secondRecord", record(facts.secondRecord, secondAt)},
               {"fwStart", orNull(facts.fwStart)},
               {"checksum", checksumByte(outcome)}};

  Json map = nullptr;
  if (layout.addressMap) {
    const AddressMapValues& m = *layout.addressMap;
    const auto address = [](std::optional<int32_t> value) -> Json {
      return value ? Json(static_cast<uint32_t>(*value)) : Json(nullptr);
    };
    map = Json{{"refStart", m.refStart},
               {"strSegAddr", static_cast<uint32_t>(m.strSegAddr)},
               {"strSegOffset", orNull(m.strSegOffset)},
               {"fwOffset", address(m.fwOffset)},
               {"addrDelta", orNull(m.addrDelta)},
               {"strRefOffset", orNull(m.strRefOffset)}};
  }

  Json pieces = Json::array();
  for (const Piece* piece : outcome.pieces) {
    pieces.push_back(pieceJson(*piece, layout, bytes));
  }
  return Json{{"version", kLayoutJsonVersion},
              {"package", std::move(package)},
              {"addressMap", std::move(map)},
              {"pieces", std::move(pieces)},
              {"messages", outcome.messages},
              {"status", outcome.status},
              {"missingBytes", missingBytes(layout, outcome)}};
}

std::string layoutJson(const Layout& layout, const PackageBytes& bytes) {
  return layoutDocument(layout, bytes).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kelbo
