/*
 * Runs an external ILBM decoder on a file and turns the binary PPM it writes into a
 * DecodedPicture. decodeIlbm hands the decoder to runFilter with an output path beside the input.
 * It reads that file back whole and removes it before it looks at the run's status, so the scratch
 * file goes away whether the run failed or not. Output from a successful run then goes through
 * parsePpm, which reads its header fields with headerNumber.
 */
#include "support/ilbm_decoder.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/filter_program.h"

namespace kelbo::test {

namespace {

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string, which parsePpm then rejects.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads one decimal header field of a PPM, skipping white space and comments.
std::optional<uint32_t> headerNumber(const std::string& bytes, size_t& at) {
  while (at < bytes.size()) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') {
        ++at;
      }
    } else if (std::isspace(static_cast<unsigned char>(bytes[at])) != 0) {
      ++at;
    } else {
      break;
    }
  }
  // The value is held in 64 bits so that a number past the 32-bit limit can be seen: "4294967296"
  // ends the loop once it exceeds 0xFFFFFFFF and is refused below.
  uint64_t value = 0;
  const size_t first = at;
  while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) != 0 &&
         value <= 0xFFFFFFFF) {
    value = value * 10 + static_cast<uint64_t>(bytes[at] - '0');
    ++at;
  }
  // No digit at all, as after a letter or at the end of the bytes, is refused as well.
  if (at == first || value > 0xFFFFFFFF) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<std::filesystem::path> findIlbmDecoder() {
  return findProgram("ilbmtoppm");
}

bool decoderRequired() {
  const char* value = std::getenv("KELBO_REQUIRE_DECODER");
  return value != nullptr && std::string(value) == "1";
}

std::optional<DecodedPicture> parsePpm(const std::string& bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
    return std::nullopt;
  }
  size_t at = 2;
  const std::optional<uint32_t> width = headerNumber(bytes, at);
  const std::optional<uint32_t> height = headerNumber(bytes, at);
  const std::optional<uint32_t> maxval = headerNumber(bytes, at);
  // After the third number exactly one white-space byte must follow, and a maxval of 0 or above
  // 65535 is refused.
  if (!width || !height || !maxval || *maxval == 0 || *maxval > 0xFFFF || at >= bytes.size() ||
      std::isspace(static_cast<unsigned char>(bytes[at])) == 0) {
    return std::nullopt;
  }
  ++at;  // the single white-space byte before the raster
  // From a maxval of 256 on, each sample takes two big-endian bytes. The raster must fill the rest
  // of the bytes exactly: 2 by 1 pixels at maxval 255 need 6 bytes.
  const size_t sampleBytes = *maxval < 256 ? 1 : 2;
  const size_t samples = static_cast<size_t>(*width) * *height * 3;
  if (bytes.size() - at != samples * sampleBytes) {
    return std::nullopt;
  }
  DecodedPicture picture{*width, *height, *maxval, std::vector<uint16_t>(samples)};
  for (size_t i = 0; i < samples; ++i) {
    const auto high = static_cast<unsigned char>(bytes[at + i * sampleBytes]);
    picture.rgb[i] = sampleBytes == 1
                         ? high
                         : static_cast<uint16_t>(high << 8 | static_cast<unsigned char>(
                                                                 bytes[at + i * sampleBytes + 1]));
  }
  return picture;
}

DecodeResult decodeIlbm(const std::filesystem::path& decoder, const std::filesystem::path& file) {
  const std::filesystem::path outPath = file.string() + ".decoded.ppm";
  const FilterRun run = runFilter(decoder, {}, file, outPath);
  const std::string output = readWhole(outPath);
  std::error_code ignored;
  std::filesystem::remove(outPath, ignored);
  if (!run.ok) {
    return {std::nullopt, run.messages};
  }
  std::optional<DecodedPicture> picture = parsePpm(output);
  if (!picture) {
    return {std::nullopt, "ilbmtoppm wrote no readable PPM; it said: " + run.messages};
  }
  return {std::move(picture), ""};
}

}  // namespace kelbo::test
