/*
 * Turns a discovered layout into what a writing run would produce, as messages, pieces and status,
 * for the views that write nothing. It also holds helpers for those views: firmware addresses,
 * piece roles, escaped text, and block reads of language pieces through a PackageBytes callback.
 */
#include "main/run_outcome.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <variant>

#include "main/diagnostics.h"
#include "main/run_lines.h"

namespace kelbo {

// Walks the steps in order: each message, one candidate line per font offset, and each piece
// followed by its messagesAfter. It stops at the first piece whose positioning fails with
// kStatusPieceBefore, so later steps are not reported and rejection is not looked at.
RunOutcome runOutcome(const Layout& layout) {
  RunOutcome outcome;
  for (const LayoutEntry& step : layout.steps) {
    if (const auto* message = std::get_if<Message>(&step)) {
      outcome.messages.push_back(message->text);
    } else if (const auto* run = std::get_if<FontCandidates>(&step)) {
      for (const int32_t offset : run->offsets) {
        outcome.messages.push_back(candidateLine(offset));
      }
    } else if (const auto* piece = std::get_if<Piece>(&step)) {
      outcome.pieces.push_back(piece);
      for (std::string& message : messagesAfter(*piece)) {
        outcome.messages.push_back(std::move(message));
      }
      if (piece->seekFailure) {
        outcome.status = kStatusPieceBefore;
        return outcome;
      }
    }
  }
  if (layout.rejected()) {
    outcome.status = kStatusNotUnpacked;
  }
  return outcome;
}

std::vector<std::string> messagesAfter(const Piece& piece) {
  std::vector<std::string> messages;
  // A seek failure yields only its own line: no checksum line or Q mark follows it.
  if (piece.seekFailure) {
    messages.push_back(seekFailureLine(*piece.seekFailure));
    return messages;
  }
  if (piece.checksum) {
    if (std::string line = checksumLine(*piece.checksum); !line.empty()) {
      messages.push_back(std::move(line));
    }
  }
  if (marksShortBody(piece)) {
    messages.emplace_back(kShortBodyMark);
  }
  return messages;
}

std::optional<uint32_t> firmwareAddress(const Piece& piece, const Layout& layout) {
  return firmwareAddress(piece, layout.addressMap);
}

std::optional<uint32_t> firmwareAddress(const Piece& piece,
                                        const std::optional<AddressMapValues>& map) {
  if (!map || !map->addrDelta) {
    return std::nullopt;
  }
  // A piece without detail counts only as the firmware image; any language, image or font piece
  // gets an address.
  if (std::holds_alternative<std::monostate>(piece.detail) && !piece.isFirmwareImage()) {
    return std::nullopt;  // header, loader, boot segment: not in the firmware image
  }
  // For example, pos 0x21000 with addrDelta 0x20000 gives 0x1000.
  return static_cast<uint32_t>(piece.pos) - static_cast<uint32_t>(*map->addrDelta);
}

const char* pieceRole(const Piece& piece) {
  if (std::holds_alternative<LanguageDetail>(piece.detail)) {
    return "language";
  }
  if (std::holds_alternative<ImageDetail>(piece.detail)) {
    return "image";
  }
  if (std::holds_alternative<FontDetail>(piece.detail)) {
    return "font";
  }
  return piece.isFirmwareImage() ? "firmware" : "region";
}

std::string printableBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Escaping the backslash keeps every \x in the output an escape: "A\" becomes A\x5C.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", byte);
      out += text;
    }
  }
  return out;
}

// Reads 64 KiB blocks into the counter. A short read means the package ended, so only the bytes it
// holds are counted. A count of 0 or less skips the loop.
LanguageCount countLanguage(const PackageBytes& bytes, int64_t pos, int64_t count) {
  std::array<uint8_t, 1 << 16> block;
  LanguageCounter counter;
  int64_t done = 0;
  while (done < count) {
    const auto want = static_cast<size_t>(std::min<int64_t>(count - done, block.size()));
    const size_t got = bytes(pos + done, std::span<uint8_t>(block.data(), want));
    counter.add(std::span<const uint8_t>(block.data(), got));
    if (got < want) {
      break;
    }
    done += static_cast<int64_t>(got);
  }
  return counter.count();
}

// first.length doubles as the read offset. Each block is searched for a zero byte, the bytes
// before it are counted, and the head takes only what room remains under `limit`. For example,
// with limit 4 and "HELLO\0", head is "HELL" and length 5.
FirstString firstString(const PackageBytes& bytes, int64_t pos, int64_t count, size_t limit) {
  FirstString first;
  std::array<uint8_t, 1 << 12> block;
  while (first.length < count) {
    const auto want = static_cast<size_t>(std::min<int64_t>(count - first.length, block.size()));
    const size_t got = bytes(pos + first.length, std::span<uint8_t>(block.data(), want));
    const auto end = std::find(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got), 0);
    const auto taken = static_cast<size_t>(end - block.begin());
    const size_t kept = std::min(taken, limit - first.head.size());
    first.head.insert(first.head.end(), block.begin(),
                      block.begin() + static_cast<std::ptrdiff_t>(kept));
    first.length += static_cast<int64_t>(taken);
    if (taken < want) {
      break;  // the zero byte, or the package's end
    }
  }
  return first;
}

}  // namespace kelbo
