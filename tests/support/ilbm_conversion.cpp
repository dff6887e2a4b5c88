#include "support/ilbm_conversion.h"

#include <sstream>
#include <stdexcept>

#include "io/console.h"
#include "io/output_file.h"
#include "io/package_reader.h"
#include "resources/ilbm_writer.h"
#include "support/scratch_dir.h"

namespace kelbo::test {

namespace {

constexpr size_t kLead = 7;  // bytes ahead of the pixel data, so that it does not start at 0

uint32_t be32At(const build::Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | static_cast<uint32_t>(bytes[at + 3]);
}

bool tagAt(const build::Bytes& bytes, size_t at, const char* tag) {
  return bytes.size() >= at + 4 &&
         std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4) == tag;
}

}  // namespace

Conversion convertImage(const build::Bytes& pixels, const build::DescriptorFields& fields,
                        std::optional<int32_t> count, size_t cutDescriptor) {
  build::ByteImage package(kLead, 0xA5);
  package.put(kLead, pixels);
  package.put(kLead + pixels.size(), build::encodeDescriptor(fields));
  package.resize(package.size() - cutDescriptor);
  PackageReader reader(package.bytes());
  reader.seek(static_cast<int32_t>(kLead));

  ScratchDir dir;
  Console console;
  Conversion conversion;
  {
    std::optional<OutputFile> out =
        OutputFile::create((dir / "image.lbm").string(), reader.identity());
    if (!out) {
      throw std::runtime_error("cannot create the output file");
    }
    conversion.result =
        writeIlbm(reader, *out, count.value_or(static_cast<int32_t>(pixels.size()) + 12), console);
    out->close();
  }
  conversion.file = dir.read("image.lbm");
  conversion.printed = console.text();
  conversion.consumed = reader.tell() - static_cast<int64_t>(kLead);
  return conversion;
}

Conversion convertPicture(const build::Picture& picture) {
  return convertImage(build::encodePixels(picture),
                      {0, picture.width, picture.height, picture.depth, {0, 0, 0}});
}

IlbmParts splitIlbm(const build::Bytes& file) {
  IlbmParts parts;
  if (file.size() < 56 || !tagAt(file, 0, "FORM") || !tagAt(file, 8, "ILBM") ||
      !tagAt(file, 12, "BMHD") || be32At(file, 16) != 20 || !tagAt(file, 40, "CMAP")) {
    return parts;
  }
  parts.formSize = be32At(file, 4);
  parts.bmhd.assign(file.begin() + 20, file.begin() + 40);
  parts.cmapLength = be32At(file, 44);
  const size_t bodyTag = 48 + static_cast<size_t>(parts.cmapLength);
  if (file.size() < bodyTag + 8 || !tagAt(file, bodyTag, "BODY")) {
    return parts;
  }
  parts.palette.assign(file.begin() + 48, file.begin() + static_cast<std::ptrdiff_t>(bodyTag));
  parts.bodySize = be32At(file, bodyTag + 4);
  parts.body.assign(file.begin() + static_cast<std::ptrdiff_t>(bodyTag) + 8, file.end());
  parts.wellFormed = true;
  return parts;
}

build::Bytes bmhdOf(uint16_t width, uint16_t height, uint8_t depth) {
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
    bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  return bytes;
}

}  // namespace kelbo::test
