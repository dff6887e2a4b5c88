/*
 * Derives, from a Layout, the standard output, the extract.log text and the exit status that a run
 * should produce. It walks the layout's steps in order; each step is a Message, a FontCandidates
 * run or a Piece. The three derivations agree on where the run ends. Output and log both stop at
 * the first piece with a seek failure, and the status is 2 whenever such a piece exists.
 * describeStep renders one step as text for reports of where two layouts differ.
 */
#include "support/expected_layout.h"

#include <cstdio>

#include "main/run_lines.h"
#include "support/log_header.h"

namespace kelbo::test {

namespace {

// Formats one value through a printf pattern; snprintf truncates anything past 63 characters.
std::string hexLine(const char* pattern, unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The output of the writer at one piece; false where the run ends.
bool writePiece(const Piece& piece, std::string& out) {
  // A seek failure replaces this piece's checksum and short-body output and ends the run.
  if (piece.seekFailure) {
    out += seekFailureLine(*piece.seekFailure);
    return false;
  }
  if (piece.checksum) {
    out += checksumLine(*piece.checksum);
  }
  // The short-body mark comes after any checksum line of the same piece.
  if (marksShortBody(piece)) {
    out += kShortBodyMark;
  }
  return true;
}

}  // namespace

std::string expectedStdout(const Layout& layout) {
  std::string out;
  for (const LayoutEntry& step : layout.steps) {
    if (const auto* message = std::get_if<Message>(&step)) {
      out += message->text;
    } else if (const auto* run = std::get_if<FontCandidates>(&step)) {
      for (const int32_t offset : run->offsets) {
        out += candidateLine(offset);
      }
    } else if (!writePiece(std::get<Piece>(step), out)) {
      break;
    }
  }
  return out;
}

std::string expectedLog(const Layout& layout) {
  std::string log = kLogHeader;
  for (const LayoutEntry& step : layout.steps) {
    const auto* piece = std::get_if<Piece>(&step);
    // Messages and font candidates go to standard output only and add no log line.
    if (piece == nullptr) {
      continue;
    }
    char line[128];
    // Negative positions or counts print as their 32-bit two's complement, e.g. -0x3F00 as
    // FFFFC100.
    std::snprintf(line, sizeof line, "%-20s %08X %08X FF\r\n", piece->name.c_str(),
                  static_cast<uint32_t>(piece->pos), static_cast<uint32_t>(piece->count));
    log += line;
    // The failing piece still gets its log line before the log ends, as the loader line in a seek
    // failure run does.
    if (piece->seekFailure) {
      break;
    }
  }
  return log;
}

// A seek failure anywhere outranks a header rejection, so all steps are scanned before rejected()
// is consulted.
int expectedStatus(const Layout& layout) {
  for (const LayoutEntry& step : layout.steps) {
    const auto* piece = std::get_if<Piece>(&step);
    if (piece != nullptr && piece->seekFailure) {
      return 2;
    }
  }
  return layout.rejected() ? 1 : 0;
}

std::string describeStep(const LayoutEntry& step) {
  if (const auto* message = std::get_if<Message>(&step)) {
    return "message \"" + message->text + "\"";
  }
  if (const auto* run = std::get_if<FontCandidates>(&step)) {
    std::string out = std::to_string(run->offsets.size()) + " font candidates:";
    // At most 8 offsets are listed, and " ..." marks that more exist.
    for (size_t i = 0; i < run->offsets.size() && i < 8; ++i) {
      out += hexLine(" %08Xh", static_cast<uint32_t>(run->offsets[i]));
    }
    return out + (run->offsets.size() > 8 ? " ..." : "");
  }
  const Piece& piece = std::get<Piece>(step);
  char text[256];
  std::snprintf(text, sizeof text, "piece %s kind %d pos %08X count %08X", piece.name.c_str(),
                static_cast<int>(piece.kind), static_cast<uint32_t>(piece.pos),
                static_cast<uint32_t>(piece.count));
  std::string out = text;
  if (piece.seekFailure) {
    out += hexLine(" seek failure at %08X", static_cast<uint32_t>(*piece.seekFailure));
  }
  if (piece.checksum) {
    std::snprintf(text, sizeof text, " checksum %02X/%02X",
                  static_cast<unsigned>(piece.checksum->stored),
                  static_cast<unsigned>(piece.checksum->corrected));
    out += text;
  }
  // Only the detail alternative present adds text; a piece whose detail is none of these three
  // adds nothing.
  if (const auto* language = std::get_if<LanguageDetail>(&piece.detail)) {
    std::snprintf(text, sizeof text, " table entry %08X word %08X",
                  static_cast<uint32_t>(language->tableOffset), language->tableWord);
    out += text;
  } else if (const auto* image = std::get_if<ImageDetail>(&piece.detail)) {
    const ImageDescriptor& d = image->descriptor;
    std::snprintf(text, sizeof text,
                  " table entry %08X descriptor %08X (pixels %08X, %ux%u depth %u, %02X %02X "
                  "%02X) converted %d short %d",
                  static_cast<uint32_t>(image->tableOffset),
                  static_cast<uint32_t>(image->descriptorOffset), d.pixelAddress,
                  static_cast<unsigned>(d.width), static_cast<unsigned>(d.height),
                  static_cast<unsigned>(d.depth), static_cast<unsigned>(d.rest[0]),
                  static_cast<unsigned>(d.rest[1]), static_cast<unsigned>(d.rest[2]),
                  static_cast<int>(image->converted), static_cast<int>(image->shortBody));
    out += text;
  } else if (const auto* font = std::get_if<FontDetail>(&piece.detail)) {
    const FontHeader& h = font->header;
    std::snprintf(text, sizeof text,
                  " %s header: tag %04X flags %02X length %08X check %08X codePage %u magic "
                  "%08X fontLen %04X",
                  font->oldLayout ? "old" : "new", static_cast<unsigned>(h.layoutTag),
                  static_cast<unsigned>(h.fontFlags), h.totalLength, h.layoutCheck,
                  static_cast<unsigned>(h.codePage), h.fontMagic, static_cast<unsigned>(h.fontLen));
    out += text;
  }
  return out;
}

}  // namespace kelbo::test
