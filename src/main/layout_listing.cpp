/*
 * Builds the text of kelbo --list from a collected layout. layoutListing prints the package line,
 * and a rejection line when the run is not unpacked. It then lays out one row per piece of the run
 * outcome, with glance describing each piece by its checksum byte or its kind's detail. Columns
 * are padded to their widest cell, and the address map follows, one field a line, or "none" when
 * there is no map.
 */
#include "main/layout_listing.h"

#include <algorithm>
#include <cstdio>
#include <variant>
#include <vector>

#include "io/escaped_text.h"
#include "main/diagnostics.h"

namespace kelbo {

namespace {

// A language's first string is shown up to this many characters.
constexpr size_t kFirstStringShown = 24;

// Always eight uppercase hex digits, zero-padded. The callers' substr(6) keeps the last two, the
// low byte: 0x6B gives "0000006B", then "6B".
std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// A checksum wins over the piece's detail. A detail of any other kind gives "", which the caller
// may extend with the FF padding note.
std::string glance(const Piece& piece, const PackageBytes& bytes) {
  if (piece.checksum) {
    const ChecksumByte& sum = *piece.checksum;
    if (sum.stored == sum.corrected) {
      return "checksum byte " + hex8(sum.stored).substr(6) + ", right";
    }
    return "checksum byte " + hex8(sum.stored).substr(6) + ", corrected to " +
           hex8(sum.corrected).substr(6);
  }
  if (std::holds_alternative<LanguageDetail>(piece.detail)) {
    // As kelbo-pack --room shows a language, and its first string: a swap of languages shows.
    const int64_t count = std::max<int64_t>(piece.count, 0);
    const LanguageCount language = countLanguage(bytes, piece.pos, count);
    std::string text =
        std::to_string(language.strings) + (language.strings == 1 ? " string, " : " strings, ") +
        std::to_string(language.used) + " of " + std::to_string(count) +
        (count == 1 ? " byte, " : " bytes, ") + std::to_string(language.room()) + " left";
    if (language.strings > 0) {
      // At most 4 × 24 = 96 bytes are read; the third argument is how much of the string lies
      // beyond what was read.
      const FirstString first = firstString(bytes, piece.pos, count, 4 * kFirstStringShown);
      text += ", \"" +
              stringText(first.head, kFirstStringShown,
                         static_cast<size_t>(first.length) - first.head.size()) +
              "\"";
    }
    return text;
  }
  if (const auto* image = std::get_if<ImageDetail>(&piece.detail)) {
    const ImageDescriptor& d = image->descriptor;
    std::string text = std::to_string(d.width) + " x " + std::to_string(d.height) + ", depth " +
                       std::to_string(d.depth);
    if (!image->converted) {
      text += ", not converted (empty file)";
    } else if (image->shortBody) {
      text += ", one plane only (Q)";
    }
    return text;
  }
  if (const auto* font = std::get_if<FontDetail>(&piece.detail)) {
    std::string text = font->oldLayout ? "old layout" : "new layout";
    text += ", code page " + std::to_string(font->header.codePage);
    if (font->header.isVector()) {
      text += ", vector";
    }
    return text;
  }
  return "";
}

void addMapLine(std::string& out, const char* name, std::optional<uint32_t> value) {
  std::string line = "  ";
  line += name;
  // Pads the two-space indent and name to 16 characters, so the values line up in one column. A
  // longer name would be cut, and the longest used, "strRefOffset", takes 14.
  line.resize(16, ' ');
  line += value ? hex8(*value) + "h" : "absent";
  out += line + "\n";
}

}  // namespace

std::string layoutListing(const Layout& layout, const PackageBytes& bytes) {
  const RunOutcome outcome = runOutcome(layout);
  const PackageFacts& facts = layout.package;
  std::string out = "package   " + std::to_string(facts.size) + " bytes, magic " +
                    (facts.magic.empty() ? std::string("(none)") : printableBytes(facts.magic));
  if (facts.fwStart) {
    out += ", firmware image at " + hex8(static_cast<uint32_t>(*facts.fwStart)) + "h";
  }
  out += "\n";
  // Only a package that was not unpacked gets the reason.
  if (outcome.status == kStatusNotUnpacked) {
    out += "rejected  " + layout.rejection() + "\n";
  }

  struct Row {
    std::vector<std::string> cells;
  };
  std::vector<Row> rows;
  rows.push_back({{"FILE", "ROLE", "OFFSET", "COUNT", "ADDRESS", "AT A GLANCE"}});
  for (const Piece* piece : outcome.pieces) {
    const std::optional<uint32_t> address = firmwareAddress(*piece, layout);
    std::string details = glance(*piece, bytes);
    if (paddedWithFF(*piece, layout.package.size)) {
      details += details.empty() ? "padded with FF" : ", padded with FF";
    }
    // A seek failure replaces anything said above, since the run stops at this piece.
    if (piece->seekFailure) {
      details = "fseek Error at pos " + hex8(static_cast<uint32_t>(*piece->seekFailure)) +
                "h: the run ends here";
    }
    rows.push_back(
        {{piece->name, pieceRole(*piece), hex8(static_cast<uint32_t>(piece->pos)),
          hex8(static_cast<uint32_t>(piece->count)), address ? hex8(*address) : "-", details}});
  }
  // The header row counts too, so each column is at least as wide as its title.
  std::vector<size_t> widths(rows.front().cells.size(), 0);
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.cells.size(); ++i) {
      widths[i] = std::max(widths[i], row.cells[i].size());
    }
  }
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.cells.size(); ++i) {
      line += row.cells[i];
      if (i + 1 < row.cells.size()) {
        // Two spaces separate columns; the last cell is not padded.
        line.append(widths[i] - row.cells[i].size() + 2, ' ');
      }
    }
    // Rows with empty details would end in padding; it is trimmed, as the header.bin example
    // shows.
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    out += line + "\n";
  }

  out += "address map";
  if (!layout.addressMap) {
    out += ": none\n";
    return out;
  }
  out += "\n";
  const AddressMapValues& map = *layout.addressMap;
  // Signed fields are shown as their 32-bit pattern: -1 prints FFFFFFFFh.
  const auto word = [](std::optional<int32_t> value) -> std::optional<uint32_t> {
    if (!value) {
      return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
  };
  addMapLine(out, "refStart", word(map.refStart));
  addMapLine(out, "strSegAddr", word(map.strSegAddr));
  addMapLine(out, "strSegOffset", word(map.strSegOffset));
  addMapLine(out, "fwOffset", word(map.fwOffset));
  addMapLine(out, "addrDelta", word(map.addrDelta));
  addMapLine(out, "strRefOffset", word(map.strRefOffset));
  return out;
}

}  // namespace kelbo
