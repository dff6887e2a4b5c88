/*
 * Builds at compile time each byte's escaped form and uses the table to render bytes, check a
 * rendering and shorten a string for display. renderTextBlock fills a fixed block; renderText
 * sizes its result exactly and renders it in one block; isRenderingOf compares form by form.
 * stringText shows one string, dropping the line end of a final zero, and with a limit cuts only
 * between whole forms or whole UTF-8 characters.
 */
#include "io/escaped_text.h"

#include <cstring>

#include "io/utf8.h"

namespace kelbo {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr EscapedByte escapeOf(unsigned byte) {
  switch (byte) {
    case 0x00:
      return {{'\\', '0', '\r', '\n'}, 4};
    case 0x09:
      return {{'\\', 't', 0, 0}, 2};
    case 0x0A:
      return {{'\\', 'n', 0, 0}, 2};
    case 0x0D:
      return {{'\\', 'r', 0, 0}, 2};
    default:
      break;
  }
  if (byte < 0x20) {
    // Byte 1Bh gives \x1B: high nibble 1, low nibble B.
    return {{'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]}, 4};
  }
  return {{static_cast<char>(byte), 0, 0, 0}, 1};
}

constexpr std::array<EscapedByte, 256> makeEscapes() {
  std::array<EscapedByte, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    table[byte] = escapeOf(byte);
  }
  return table;
}

constexpr std::array<EscapedByte, 256> kEscapes = makeEscapes();

}  // namespace

const std::array<EscapedByte, 256>& textEscapes() {
  return kEscapes;
}

size_t renderTextBlock(std::span<const uint8_t>& bytes, std::span<uint8_t> block) {
  uint8_t* out = block.data();
  size_t free = block.size();
  size_t taken = 0;
  // Every form is copied as four characters, of which only its own count.
  while (taken < bytes.size() && free >= kMaxEscapedSize) {
    const EscapedByte& form = kEscapes[bytes[taken]];
    std::memcpy(out, form.text, kMaxEscapedSize);
    out += form.size;
    free -= form.size;
    ++taken;
  }
  // The last few places of the block take what still fits exactly.
  while (taken < bytes.size() && kEscapes[bytes[taken]].size <= free) {
    const EscapedByte& form = kEscapes[bytes[taken]];
    std::memcpy(out, form.text, form.size);
    out += form.size;
    free -= form.size;
    ++taken;
  }
  bytes = bytes.subspan(taken);
  return block.size() - free;
}

std::string renderText(std::span<const uint8_t> bytes) {
  std::string text;
  size_t size = 0;
  for (uint8_t byte : bytes) {
    // A first pass sums the sizes, so the string is sized once and a single block takes every
    // byte.
    size += kEscapes[byte].size;
  }
  text.resize(size);
  std::span<uint8_t> block(reinterpret_cast<uint8_t*>(text.data()), text.size());
  renderTextBlock(bytes, block);
  return text;
}

bool isRenderingOf(std::span<const uint8_t> text, std::span<const uint8_t> bytes) {
  // Each byte gives one to four characters, so 3 bytes need 3 to 12 characters; any other length
  // cannot match.
  if (text.size() < bytes.size() || text.size() > bytes.size() * kMaxEscapedSize) {
    return false;
  }
  size_t at = 0;
  for (uint8_t byte : bytes) {
    const EscapedByte& form = kEscapes[byte];
    if (text.size() - at < form.size) {
      return false;
    }
    for (size_t i = 0; i < form.size; ++i) {
      if (text[at + i] != static_cast<uint8_t>(form.text[i])) {
        return false;
      }
    }
    at += form.size;
  }
  return at == text.size();
}

std::string stringText(std::span<const uint8_t> bytes, std::optional<size_t> limit, size_t beyond) {
  if (!limit) {
    std::string text = renderText(bytes);
    // The zero byte's form ends the line in the file.
    if (!bytes.empty() && bytes.back() == 0) {
      // Drops the CR and LF from the final zero's form, leaving "\0".
      text.resize(text.size() - 2);
    }
    return text;
  }
  const auto& escapes = textEscapes();
  std::string text;
  size_t shown = 0;  // characters of the form so far
  const auto cut = [&](size_t more) {
    return text + "... (" + std::to_string(more) + (more == 1 ? " more byte)" : " more bytes)");
  };
  for (size_t i = 0; i < bytes.size();) {
    // A byte at or above 80h takes utf8CharacterLength's count; a count of 1 or less falls back to
    // the byte's own escaped form.
    const size_t character = bytes[i] >= 0x80 ? utf8CharacterLength(bytes, i) : 0;
    const EscapedByte& form = escapes[bytes[i]];
    const bool zero = bytes[i] == 0;
    // "\0" without its line end; a character beyond ASCII as itself.
    const size_t width = zero ? 2 : character > 1 ? 1 : form.size;
    // The final zero is exempt: with limit 3, "abc\0" fills 3 with "abc", and the zero, being
    // last, is still shown.
    if (shown + width > *limit && !(i + 1 == bytes.size() && zero)) {
      // Counts this byte and the rest plus beyond: limit 2 and "abcd" cut at the third byte gives
      // "ab... (2 more bytes)".
      return cut(bytes.size() - i + beyond);
    }
    if (character > 1) {
      text.append(reinterpret_cast<const char*>(bytes.data()) + i, character);
      i += character;
    } else {
      text.append(form.text, zero ? 2 : form.size);
      ++i;
    }
    shown += width;
  }
  // Bytes past the span always add the cut marker, even when every shown byte fit.
  return beyond > 0 ? cut(beyond) : text;
}

}  // namespace kelbo
