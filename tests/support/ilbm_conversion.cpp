/*
 * Drives the ILBM writer on a package held in memory. Lead bytes, pixel data and an encoded
 * descriptor are laid out together, and the descriptor is read back through PackageReader. The
 * pixels are then written with writeIlbm into a scratch file whose bytes are returned. bmhdOf and
 * hexBytes build expected bytes for comparing with that file.
 */
#include "support/ilbm_conversion.h"

#include <sstream>
#include <stdexcept>

#include "forms/ilbm_writer.h"
#include "io/output_file.h"
#include "io/package_reader.h"
#include "support/scratch_dir.h"

namespace kelbo::test {

namespace {

// Filled with 0xA5.
constexpr size_t kLead = 7;  // bytes ahead of the pixel data, so that it does not start at 0

}  // namespace

Conversion convertImage(const build::Bytes& pixels, const build::DescriptorFields& fields,
                        std::optional<int32_t> count, size_t cutDescriptor) {
  build::ByteImage package(kLead, 0xA5);
  package.put(kLead, pixels);
  package.put(kLead + pixels.size(), build::encodeDescriptor(fields));
  package.resize(package.size() - cutDescriptor);
  PackageReader reader(package.bytes());
  // count covers the pixels plus 12, so pixelBytes = count - 12. For 30 pixel bytes the default
  // count is 42, and the descriptor is read at 7 + 30 = 37. A count below 12 gives a negative size
  // and no descriptor.
  const int64_t pixelBytes = int64_t{count.value_or(static_cast<int32_t>(pixels.size()) + 12)} - 12;
  // The image as the image walk would report it: its descriptor read behind the pixel data.
  const std::optional<ImageDescriptor> descriptor =
      pixelBytes >= 0 ? ImageDescriptor::parse(reader.bytesAt(
                            static_cast<int64_t>(kLead) + pixelBytes, ImageDescriptor::kSize))
                      : std::nullopt;

  ScratchDir dir;
  Conversion conversion;
  {
    std::optional<OutputFile> out =
        OutputFile::create((dir / "image.lbm").string(), reader.identity());
    if (!out) {
      throw std::runtime_error("cannot create the output file");
    }
    // Stays -1 unless a descriptor was parsed and ilbmConverts accepts it; printed and consumed
    // then keep their defaults.
    conversion.result = -1;
    if (descriptor && ilbmConverts(pixelBytes, *descriptor)) {
      writeIlbm(*out, reader.bytesAt(static_cast<int64_t>(kLead), static_cast<size_t>(pixelBytes)),
                *descriptor);
      conversion.result = 0;
      conversion.printed = ilbmBodyIsShort(*descriptor) ? "Q" : "";
      // The position moves past the pixel data and the descriptor behind it.
      conversion.consumed = pixelBytes + ImageDescriptor::kSize;
    }
    // Closed inside this scope so the file is complete before it is read back.
    out->close();
  }
  conversion.file = dir.read("image.lbm");
  return conversion;
}

Conversion convertPicture(const build::Picture& picture) {
  // The descriptor gets pixel address 0 and zero trailing bytes.
  return convertImage(build::encodePixels(picture),
                      {0, picture.width, picture.height, picture.depth, {0, 0, 0}});
}

build::Bytes bmhdOf(uint16_t width, uint16_t height, uint8_t depth) {
  // Width and height are big-endian in bytes 0 to 3, depth is at byte 8, and all other bytes stay
  // 0.
  build::Bytes bmhd(20, 0);
  bmhd[0] = static_cast<uint8_t>(width >> 8);
  bmhd[1] = static_cast<uint8_t>(width);
  bmhd[2] = static_cast<uint8_t>(height >> 8);
  bmhd[3] = static_cast<uint8_t>(height);
  bmhd[8] = depth;
  return bmhd;
}

build::Bytes hexBytes(const std::string& text) {
  std::istringstream in(text);
  build::Bytes bytes;
  std::string pair;
  while (in >> pair) {
    // Each whitespace-separated token is parsed as base 16. stoul throws on a token with no hex
    // digits, and values above 0xFF keep only their low byte.
    bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  return bytes;
}

}  // namespace kelbo::test
