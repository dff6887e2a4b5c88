// The escaped text form in which a language's string table is written: every byte of the table
// in turn, a zero byte as backslash, digit zero, CR, LF (so that every zero-terminated string
// becomes one line), a tab, line feed and carriage return as \t, \n and \r, the other bytes
// below 20h as \x and two upper-case hex digits, and every byte from 20h to FFh as itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelbo {

// The form of one byte: `size` (1 to 4) characters of `text`.
struct EscapedByte {
  char text[4];
  uint8_t size;
};

inline constexpr size_t kMaxEscapedSize = 4;

// The form of every byte value, indexed by the byte.
const std::array<EscapedByte, 256>& textEscapes();

// Renders bytes from the front of `bytes` into `block` for as long as the form of the next
// byte fits, and drops them from `bytes`. Returns the number of characters written. A block of
// at least kMaxEscapedSize characters always takes at least one byte.
size_t renderTextBlock(std::span<const uint8_t>& bytes, std::span<uint8_t> block);

// The whole form of `bytes` at once (up to four times their size in memory).
std::string renderText(std::span<const uint8_t> bytes);

// A string in this form as its line stands without its line end ("Videos\0"). With `limit`, a
// longer form is cut after `limit` characters and ends in "... (N more bytes)": a byte's form
// counts its characters, a valid UTF-8 character (shown as itself) counts one, and the cut is
// never inside either, so the text stays UTF-8 where the string is. The zero byte at the end
// is always shown. `beyond` counts bytes of the string past `bytes` (a string read in part):
// they are among the N more bytes, and with a limit a string with some is always cut.
std::string stringText(std::span<const uint8_t> bytes, std::optional<size_t> limit = std::nullopt,
                       size_t beyond = 0);

// Whether `text` is exactly the form of `bytes`. Reads each side once.
bool isRenderingOf(std::span<const uint8_t> text, std::span<const uint8_t> bytes);

}  // namespace kelbo
