// Decodes ILBM files with netpbm's ilbmtoppm, an ILBM reader that owes nothing to kelbo, so
// that the tests can judge the written pictures by what a real decoder makes of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelbo::test {

// A decoded picture: rgb holds three samples per pixel, row by row, the top row first.
struct DecodedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t maxval = 0;
  std::vector<uint16_t> rgb;

  // Sample `channel` (0 red, 1 green, 2 blue) of pixel (x, row).
  uint16_t sample(uint32_t x, uint32_t row, unsigned channel) const {
    return rgb[(static_cast<size_t>(row) * width + x) * 3 + channel];
  }
};

struct DecodeResult {
  std::optional<DecodedPicture> picture;
  std::string error;  // why there is no picture: the decoder's exit status and messages
};

// The path of ilbmtoppm on PATH, if it is installed.
std::optional<std::filesystem::path> findIlbmDecoder();

// True when the environment demands the decoder (KELBO_REQUIRE_DECODER=1), as CI does: a
// missing decoder is then a failure, not a reason to skip.
bool decoderRequired();

// Runs `decoder` on `file` and reads the PPM that it writes.
DecodeResult decodeIlbm(const std::filesystem::path& decoder, const std::filesystem::path& file);

// Parses a binary PPM (P6), comments included; nothing when it is malformed.
std::optional<DecodedPicture> parsePpm(const std::string& bytes);

}  // namespace kelbo::test
