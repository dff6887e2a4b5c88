// libFuzzer target for the pack's picture side, whose input comes from users' files: the input
// as a raw .lbm and .png file, read as kelbo-pack reads an edited picture (from the file, chunk
// by chunk, as far as a picture of the image's size needs: every declared length is met here,
// under the fuzzer's memory limits), then the ILBM and PNG readers over the bytes read and over
// the input itself, the encoder over what they read, and the way back from the ILBM writer.
// After each input it checks what holds for every input:
// - a reader gives a picture or a message, never both, and a picture has width x height
//   pixels, within the pixel limit;
// - the encoder gives pixel data as long as the original, or a message;
// - an image made from the input (depth, width and height from its first bytes, the rest as
//   pixel data) written as kelbo writes it, read back and encoded gives back the pixel data
//   byte for byte, with no pixel changed.
// Crashes, leaks, out-of-bounds access and undefined behaviour are the sanitizers' part.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "forms/ilbm_writer.h"
#include "pack/ilbm_reader.h"
#include "pack/image_encoder.h"
#include "pack/picture_file.h"
#include "pack/png_reader.h"
#include "support/ilbm_render.h"

namespace {

using namespace kelbo;

// Pictures up to this many pixels are encoded too; larger ones only cost time.
constexpr uint64_t kMaxEncodedPixels = 1 << 16;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "contract broken: %s\n", what);
  std::abort();
}

void checkRead(const PictureResult& read, std::span<const uint8_t> input) {
  if (read.picture.has_value() == !read.error.empty()) {
    fail("a reader gave both a picture and a message, or neither");
  }
  if (!read.picture) {
    return;
  }
  const Picture& picture = *read.picture;
  const uint64_t pixels = uint64_t{picture.width} * picture.height;
  if (picture.pixels.size() != pixels || pixels > kMaxPicturePixels) {
    fail("a picture's pixels do not match its size");
  }
  if (pixels > kMaxEncodedPixels) {
    return;
  }
  // Encode it as an image of its size, with the input's first bytes as the original data.
  static constexpr uint8_t kDepths[] = {1, 2, 4};
  ImageDescriptor d;
  d.width = static_cast<uint16_t>(picture.width);
  d.height = static_cast<uint16_t>(picture.height);
  d.depth = kDepths[input.size() % 3];
  const std::span<const uint8_t> original = input.first(std::min<size_t>(input.size(), 4096));
  const EncodeResult encoded = encodeImage(picture, d, original);
  if (encoded.image.has_value() == !encoded.error.empty()) {
    fail("the encoder gave both pixel data and a message, or neither");
  }
  if (encoded.image && encoded.image->pixels.size() != original.size()) {
    fail("the encoded pixel data is not as long as the original");
  }
}

void checkWayBack(std::span<const uint8_t> input) {
  if (input.size() < 3) {
    return;
  }
  static constexpr uint8_t kDepths[] = {1, 2, 4};
  ImageDescriptor d;
  d.depth = kDepths[input[0] % 3];
  d.width = input[1] % 80;
  d.height = input[2] % 80;
  const std::span<const uint8_t> pixels =
      input.subspan(3, std::min<size_t>(input.size() - 3, static_cast<size_t>(kMaxPixelBytes)));
  const std::vector<uint8_t> file = test::renderIlbm(pixels, d);
  if (!matchesIlbm(file, pixels, d)) {
    fail("the written ILBM does not match itself");
  }
  const PictureResult read = readIlbm(file);
  if (!read.picture) {
    std::fprintf(stderr, "%s\n", read.error.c_str());
    fail("the written ILBM cannot be read");
  }
  const EncodeResult encoded = encodeImage(*read.picture, d, pixels);
  if (!encoded.image) {
    std::fprintf(stderr, "%s\n", encoded.error.c_str());
    fail("the written ILBM cannot be encoded");
  }
  const std::vector<uint8_t> original(pixels.begin(), pixels.end());
  if (encoded.image->pixels != original || encoded.image->changedPixels != 0 ||
      encoded.image->inexactPixels != 0) {
    fail("the written ILBM does not give back its pixel data");
  }
}

uint32_t bigEndian(std::span<const uint8_t> input, size_t at, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    value = value << 8 | (at + i < input.size() ? input[at + i] : 0);
  }
  return value;
}

// The input as an edited picture file: read by kelbo-pack's file readers for an image of 11 x 11
// pixels and for one of the size the file's header declares (BMHD, IHDR), then by the readers.
void readAsFile(std::span<const uint8_t> input) {
  const int fd = ::memfd_create("picture", MFD_CLOEXEC);
  if (fd < 0) {
    fail("no memory file");
  }
  const UniqueFd memory(fd);
  if (!input.empty() &&
      ::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    fail("the memory file cannot be written");
  }
  const PictureFrame frames[] = {
      {11, 11, true, 0},
      {bigEndian(input, 20, 2), bigEndian(input, 22, 2), true, 0},
      {std::min<uint32_t>(bigEndian(input, 16, 4), 65535),
       std::min<uint32_t>(bigEndian(input, 20, 4), 65535), true, 0},
  };
  for (const PictureFrame& frame : frames) {
    for (const bool png : {false, true}) {
      PieceFile file{UniqueFd(::dup(fd)), input.size()};
      if (file.fd.get() < 0 || ::lseek(file.fd.get(), 0, SEEK_SET) != 0) {
        fail("the memory file cannot be read");
      }
      std::string error;
      const std::optional<std::vector<uint8_t>> bytes =
          png ? readPngPicture(file, frame, error) : readIlbmPicture(file, frame, error);
      if (!bytes) {
        continue;
      }
      if (bytes->size() > input.size()) {
        fail("a file reader gave more bytes than the file holds");
      }
      checkRead(png ? readPng(*bytes) : readIlbm(*bytes), *bytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  readAsFile(input);
  checkRead(readIlbm(input), input);
  checkRead(readPng(input), input);
  checkWayBack(input);
  return 0;
}
