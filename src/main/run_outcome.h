// What a run that can create every file makes of a layout: the lines of extract.log, the
// messages on standard output and the exit status. --list and --json show this; they write
// nothing, so no file can fail to be created.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/layout.h"
#include "resources/languages.h"

namespace kelbo {

struct RunOutcome {
  // Standard output, message by message, each exactly as printed (with its line end where it
  // has one; the ILBM writer's "Q" has none): joined they are the run's standard output.
  std::vector<std::string> messages;
  // The pieces of extract.log, in order: up to and including the one whose positioning fails.
  std::vector<const Piece*> pieces;
  // kStatusUnpacked, kStatusNotUnpacked (rejected) or kStatusPieceBefore (a piece before the
  // start of the package).
  int status = 0;
};

// `layout` must outlive the result, which points into it.
RunOutcome runOutcome(const Layout& layout);

// What such a run prints after a piece's step: "fseek Error at pos %Xh\n" where its
// positioning fails (the run ends there); otherwise "CRC corrected from %.2X to %.2X\n" for
// fw_all.bin's corrected checksum byte, "Q" for an image whose BODY is short, or nothing.
std::vector<std::string> messagesAfter(const Piece& piece);

// The piece's firmware address, offset - addrDelta, for the firmware image and the resources
// found in it (languages, images, fonts); nothing for the header, the loader and the boot
// segment, and nothing when the address map has no addrDelta.
std::optional<uint32_t> firmwareAddress(const Piece& piece, const Layout& layout);
std::optional<uint32_t> firmwareAddress(const Piece& piece,
                                        const std::optional<AddressMapValues>& map);

// What the piece is, for a reader: "region" (header, loader, boot segment), "firmware",
// "language", "image" or "font".
const char* pieceRole(const Piece& piece);

// Bytes as text: printable ASCII as it is, a backslash and any other byte as \xNN.
std::string printableBytes(std::string_view bytes);

// Reads up to `into.size()` bytes of the package from `pos` and says how many it got (fewer
// where the package ends, none outside it).
using PackageBytes = std::function<size_t(int64_t pos, std::span<uint8_t> into)>;

// The strings of the language piece of `count` bytes from `pos` (resources/languages.h: the
// NUL bytes, each a line of the file, and the strings up to the last non-empty one with the
// room after them), as far as the package holds them; nothing for a count of 0 or less. Reads
// in blocks.
LanguageCount countLanguage(const PackageBytes& bytes, int64_t pos, int64_t count);

// The first string of the language piece of `count` bytes at `pos`: its first `limit` bytes
// at most, and its length (up to its zero byte, or the piece's end), read in blocks.
struct FirstString {
  std::vector<uint8_t> head;
  int64_t length = 0;
};
FirstString firstString(const PackageBytes& bytes, int64_t pos, int64_t count, size_t limit);

}  // namespace kelbo
