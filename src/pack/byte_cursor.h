// One reader over the bytes of a file in memory: every read says whether the bytes were
// there, and a read that finds too few moves nothing, so nothing is ever read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelbo {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t offset() const { return at_; }
  size_t remaining() const { return bytes_.size() - at_; }

  // The next `count` bytes, moving past them; nothing, and no move, when fewer remain.
  std::optional<std::span<const uint8_t>> take(size_t count) {
    if (count > remaining()) {
      return std::nullopt;
    }
    const std::span<const uint8_t> got = bytes_.subspan(at_, count);
    at_ += count;
    return got;
  }

  // Moves past up to `count` bytes, as many as remain.
  void skip(size_t count) { at_ += count < remaining() ? count : remaining(); }

  std::optional<uint8_t> u8() {
    if (remaining() < 1) {
      return std::nullopt;
    }
    return bytes_[at_++];
  }

  std::optional<uint16_t> be16() {
    const std::optional<std::span<const uint8_t>> b = take(2);
    if (!b) {
      return std::nullopt;
    }
    return static_cast<uint16_t>((*b)[0] << 8 | (*b)[1]);
  }

  std::optional<uint32_t> be32() {
    const std::optional<std::span<const uint8_t>> b = take(4);
    if (!b) {
      return std::nullopt;
    }
    return static_cast<uint32_t>((*b)[0]) << 24 | static_cast<uint32_t>((*b)[1]) << 16 |
           static_cast<uint32_t>((*b)[2]) << 8 | static_cast<uint32_t>((*b)[3]);
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace kelbo
