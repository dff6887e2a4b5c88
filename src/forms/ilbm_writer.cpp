#include "forms/ilbm_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "forms/grey_palette.h"
#include "resources/image_descriptor.h"
#include "resources/pixel_layout.h"

namespace kelbo {

namespace {

// A header of the file, made in place: nothing is allocated once the buffer of the rows is had.
class BigEndianHeader {
 public:
  void tag(const char (&text)[5]) {
    for (int i = 0; i < 4; ++i) {
      u8(static_cast<uint8_t>(text[i]));
    }
  }
  void u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      u8(static_cast<uint8_t>(v >> shift));
    }
  }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
  }
  void u8(uint8_t v) { bytes_[size_++] = v; }
  std::span<const uint8_t> bytes() const { return std::span(bytes_).first(size_); }

 private:
  std::array<uint8_t, 48> bytes_{};
  size_t size_ = 0;
};

// Streams the palette: a depth of 30 declares a billion entries.
template <class Sink>
void writePalette(Sink& out, unsigned depth, uint32_t entries) {
  std::array<uint8_t, 3 * 4096> block;
  uint32_t next = 0;
  while (next < entries) {
    const uint32_t step = std::min<uint32_t>(entries - next, 4096);
    for (uint32_t k = 0; k < step; ++k) {
      const uint8_t grey = paletteGrey(depth, next + k);
      block[3 * k] = block[3 * k + 1] = block[3 * k + 2] = grey;
    }
    out.write(block.data(), 3 * static_cast<size_t>(step));
    next += step;
  }
}

// Bit `bit` of each of the 8 bytes in `bytes` as one byte, the lowest byte's bit highest: one
// line of 8 pixels. Each byte's bit is moved to its place by one product; no two partial
// products overlap, so nothing carries.
uint8_t lineBits(uint64_t bytes, unsigned bit) {
  return static_cast<uint8_t>(((bytes >> bit & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
}

// Writes the whole file for `pixels` and `descriptor` into `out`, which takes
// write(const void*, size_t). The image must not be one that is refused.
template <class Sink>
void emitIlbm(Sink& out, std::span<const uint8_t> pixels, const ImageDescriptor& descriptor) {
  const unsigned depth = descriptor.depth;
  const uint32_t width = descriptor.width;
  const uint32_t height = descriptor.height;
  const IlbmDeclaredSizes sizes = ilbmDeclaredSizes(descriptor);
  // The one buffer, had before the first byte is written: where it cannot be had, the file
  // stays empty.
  const size_t rowBytes = 2 * static_cast<size_t>(sizes.wordsPerRow);
  std::vector<uint8_t> strip(8 * rowBytes);

  BigEndianHeader head;
  head.tag("FORM");
  head.u32(sizes.formSize);
  head.tag("ILBM");
  head.tag("BMHD");
  head.u32(20);
  head.u16(static_cast<uint16_t>(width));
  head.u16(static_cast<uint16_t>(height));
  head.u16(0);  // x position
  head.u16(0);  // y position
  head.u8(static_cast<uint8_t>(depth));
  head.u8(0);   // masking: none
  head.u8(0);   // compression: none
  head.u8(0);   // pad
  head.u16(0);  // transparent colour
  head.u8(0);   // x aspect
  head.u8(0);   // y aspect
  head.u16(0);  // page width
  head.u16(0);  // page height
  head.tag("CMAP");
  head.u32(sizes.paletteBytes);
  out.write(head.bytes().data(), head.bytes().size());
  writePalette(out, depth, sizes.entries);

  BigEndianHeader body;
  body.tag("BODY");
  body.u32(sizes.bodySize);
  out.write(body.bytes().data(), body.bytes().size());

  // Rows go from the device's last row up to row 0; each row holds its plane rows, plane 0
  // first. Byte b of every column holds the same 8 lines (pixelsPerByte rows of all planes),
  // so the rows are made a strip of 8 lines at a time, 8 columns at a time. Columns past the
  // pixel data are all 0, so only the first few are looked at.
  const PixelLayout layout = pixelLayout(depth, height);
  const uint32_t pixelsPerByte = layout.pixelsPerByte();
  const uint64_t coveredColumns =
      layout.bytesPerColumn == 0
          ? 0
          : (static_cast<uint64_t>(pixels.size()) + layout.bytesPerColumn - 1) /
                layout.bytesPerColumn;
  const uint32_t columns = static_cast<uint32_t>(std::min<uint64_t>(width, coveredColumns));
  for (uint32_t b = layout.bytesPerColumn; b-- > 0;) {
    for (uint32_t x = 0; x < columns; x += 8) {
      uint64_t gathered = 0;  // byte b of columns x to x + 7, column x lowest
      for (uint32_t j = 0; j < 8 && x + j < columns; ++j) {
        const uint64_t index = static_cast<uint64_t>(x + j) * layout.bytesPerColumn + b;
        if (index < pixels.size()) {
          gathered |= uint64_t{pixels[index]} << (8 * j);
        }
      }
      for (unsigned line = 0; line < 8; ++line) {
        strip[line * rowBytes + x / 8] = lineBits(gathered, line);
      }
    }
    for (uint32_t inByte = pixelsPerByte; inByte-- > 0;) {
      if (b * pixelsPerByte + inByte >= height) {
        continue;
      }
      for (unsigned plane = 0; plane < layout.planes; ++plane) {
        out.write(strip.data() + (inByte * layout.bitsPerPixel + plane) * rowBytes, rowBytes);
      }
    }
  }
}

// Compares what is written with `expected`, block by block; stops comparing at the first
// difference.
struct CompareSink final : IlbmSink {
  explicit CompareSink(std::span<const uint8_t> file) : expected(file) {}

  std::span<const uint8_t> expected;
  size_t at = 0;
  bool same = true;
  void write(const void* data, size_t size) override {
    if (!same || size == 0) {
      return;  // a plane row of width 0 comes from an empty buffer
    }
    if (expected.size() - at < size || std::memcmp(expected.data() + at, data, size) != 0) {
      same = false;
      return;
    }
    at += size;
  }
};

}  // namespace

void writeIlbm(OutputFile& out, std::span<const uint8_t> pixels,
               const ImageDescriptor& descriptor) {
  emitIlbm(out, pixels, descriptor);
}

void emitIlbmFile(std::span<const uint8_t> pixels, const ImageDescriptor& descriptor,
                  IlbmSink& sink) {
  if (ilbmFileSize(pixels.size(), descriptor)) {
    emitIlbm(sink, pixels, descriptor);
  }
}

bool matchesIlbm(std::span<const uint8_t> file, std::span<const uint8_t> pixels,
                 const ImageDescriptor& descriptor) {
  const std::optional<uint64_t> size = ilbmFileSize(pixels.size(), descriptor);
  if (!size) {
    return file.empty();
  }
  if (file.size() != *size) {
    return false;
  }
  CompareSink sink(file);
  emitIlbmFile(pixels, descriptor, sink);
  return sink.same && sink.at == file.size();
}

}  // namespace kelbo
