// Writes the seed corpus of the picture fuzz target: ILBM files as kelbo writes them and as
// other writers do (ByteRun1, a mask plane, 24 planes of RGB, chunks in another order), PNG
// files of several colour types and depths, and images for the way back through the writer.
//   make_image_seeds FOLDER
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "forms/ilbm_writer.h"
#include "resources/image_descriptor.h"
#include "support/ilbm_render.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Opens with truncation, so running the tool again over the same folder replaces each seed instead
// of appending to it.
void save(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Writes most significant byte first, as IFF lengths and BMHD fields are stored: 20 becomes 00 00
// 00 14.
void put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

// The length field counts only the data; an odd-length chunk gets one zero pad byte after it. A
// CMAP of three colours has length 9 and takes 4 + 4 + 9 + 1 = 18 bytes.
void putChunk(Bytes& out, const char* id, const Bytes& data) {
  out.insert(out.end(), id, id + 4);
  put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 == 1) {
    out.push_back(0);
  }
}

// An ILBM of `planes` planes, every pixel's value from a pattern, written by the given means.
Bytes ilbm(uint16_t width, uint16_t height, uint8_t planes, uint8_t masking, bool byteRun,
           bool bodyFirst) {
  // BMHD is 20 bytes: width and height big-endian at 0 to 3, planes at 8, masking at 9,
  // compression at 10 (1 for ByteRun1). All other fields stay zero.
  Bytes bmhd(20, 0);
  bmhd[0] = static_cast<uint8_t>(width >> 8);
  bmhd[1] = static_cast<uint8_t>(width);
  bmhd[2] = static_cast<uint8_t>(height >> 8);
  bmhd[3] = static_cast<uint8_t>(height);
  bmhd[8] = planes;
  bmhd[9] = masking;
  bmhd[10] = byteRun ? 1 : 0;
  Bytes cmap;
  // Only pictures of up to 8 planes get a colour map, with 2^planes entries of three bytes; the
  // 24-plane RGB seeds carry none.
  if (planes <= 8) {
    for (uint32_t i = 0; i < (1u << planes); ++i) {
      cmap.insert(cmap.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11),
                               static_cast<uint8_t>(i * 5)});
    }
  }
  // ILBM rows are padded to whole 16-bit words: a width of 17 gives 4 bytes, a width of 40 gives
  // 6.
  const size_t rowBytes = 2 * ((size_t{width} + 15) / 16);
  // Masking 1 adds a mask plane row after the colour planes of each line, filled from the same
  // pattern; masking 2 adds no row.
  const unsigned rows = planes + (masking == 1 ? 1 : 0);
  Bytes body;
  for (uint32_t y = 0; y < height; ++y) {
    for (unsigned p = 0; p < rows; ++p) {
      Bytes row(rowBytes, 0);
      for (uint32_t x = 0; x < width; ++x) {
        // Plane p takes bit p of this value, so every plane gets its own bit pattern.
        const uint32_t value = (x * 7 + y * 13) * 2654435761u >> 8;
        if ((value >> p & 1) != 0) {
          // The leftmost pixel is the top bit: x = 9 sets 0x40 in byte 1.
          row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
      if (!byteRun) {
        body.insert(body.end(), row.begin(), row.end());
        continue;
      }
      // Repeats of the first byte while they last, then literals of at most 128.
      size_t at = 0;
      // Each row is packed on its own, so no run crosses a row. A run of n equal bytes becomes the
      // control byte 1 - n, for example 5 becomes 0xFC, followed by the byte. A run is at most 128
      // long.
      while (at < row.size() && at + 1 < row.size() && row[at] == row[at + 1]) {
        size_t run = 2;
        while (at + run < row.size() && run < 128 && row[at + run] == row[at]) {
          ++run;
        }
        body.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
        body.push_back(row[at]);
        at += run;
      }
      // After the leading runs, the rest of the row goes out as literals, each preceded by its
      // count minus one. Literals may still hold repeats; the result is valid ByteRun1 either way.
      while (at < row.size()) {
        const size_t run = std::min<size_t>(row.size() - at, 128);
        body.push_back(static_cast<uint8_t>(run - 1));
        body.insert(body.end(), row.begin() + static_cast<std::ptrdiff_t>(at),
                    row.begin() + static_cast<std::ptrdiff_t>(at + run));
        at += run;
      }
    }
  }
  Bytes inside{'I', 'L', 'B', 'M'};
  // With bodyFirst, BODY and an ANNO chunk come before BMHD, for readers that must not depend on
  // chunk order.
  if (bodyFirst) {
    putChunk(inside, "BODY", body);
    putChunk(inside, "ANNO", Bytes{'s', 'e', 'e', 'd'});
  }
  putChunk(inside, "BMHD", bmhd);
  putChunk(inside, "CAMG", Bytes{0, 0, 0x80, 0x04});
  if (!cmap.empty()) {
    putChunk(inside, "CMAP", cmap);
  }
  if (!bodyFirst) {
    putChunk(inside, "BODY", body);
  }
  Bytes file{'F', 'O', 'R', 'M'};
  // The FORM length counts the ILBM type and every chunk with its padding.
  put32(file, static_cast<uint32_t>(inside.size()));
  file.insert(file.end(), inside.begin(), inside.end());
  return file;
}

// A PNG of the given simplified-API format through libpng.
void writePng(const std::filesystem::path& path, uint32_t width, uint32_t height,
              png_uint_32 format) {
  // The simplified API needs a zeroed structure. PNG_IMAGE_SIZE sizes the buffer for the format,
  // two bytes per component for the linear ones. A row stride of 0 means tightly packed rows.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<uint8_t>(i * 29 + i / 7);
  }
  png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

// An input for the way back: depth selector, width, height, then the pixel data.
Bytes wayBack(uint8_t depthSelector, uint8_t width, uint8_t height, size_t pixelBytes) {
  // checkWayBack in image_fuzz.cpp takes the selector modulo 3 to choose depth 1, 2 or 4, and
  // takes width and height modulo 80.
  Bytes input{depthSelector, width, height};
  for (size_t i = 0; i < pixelBytes; ++i) {
    input.push_back(static_cast<uint8_t>(i * 151 + 7));
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_image_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  struct KelboImage {
    uint16_t width;
    uint16_t height;
    uint8_t depth;
  };
  for (const KelboImage& k : {KelboImage{11, 11, 2}, KelboImage{16, 8, 1}, KelboImage{9, 9, 1},
                              KelboImage{12, 12, 2}, KelboImage{16, 14, 4}, KelboImage{17, 9, 4}}) {
    kelbo::ImageDescriptor d;
    d.width = k.width;
    d.height = k.height;
    d.depth = k.depth;
    const unsigned perByte = 8u / k.depth;
    // Pixel data is one column per x, each column holding height pixels with 8 / depth pixels per
    // byte, rounded up. For 11 x 11 at depth 2 that is 11 × 3 = 33 bytes; for 16 x 14 at depth 4
    // it is 16 × 7 = 112 bytes.
    Bytes pixels(size_t{k.width} * ((k.height + perByte - 1) / perByte));
    for (size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<uint8_t>(i * 73 + k.depth);
    }
    save(folder / ("kelbo_" + std::to_string(k.width) + "x" + std::to_string(k.height) + "_" +
                   std::to_string(k.depth) + ".lbm"),
         kelbo::test::renderIlbm(pixels, d));
  }

  save(folder / "byterun1.lbm", ilbm(40, 6, 4, 0, true, false));
  save(folder / "mask_plane.lbm", ilbm(20, 5, 2, 1, true, false));
  save(folder / "transparent_colour.lbm", ilbm(20, 5, 3, 2, false, false));
  save(folder / "rgb24.lbm", ilbm(9, 4, 24, 0, true, false));
  save(folder / "rgb24_plain.lbm", ilbm(9, 4, 24, 0, false, false));
  save(folder / "body_first.lbm", ilbm(17, 3, 8, 0, false, true));

  // Every PNG is 7 x 5: 8-bit grey, 16-bit grey, grey with alpha, RGB, RGBA, and 16-bit RGBA.
  writePng(folder / "grey.png", 7, 5, PNG_FORMAT_GRAY);
  writePng(folder / "grey16.png", 7, 5, PNG_FORMAT_LINEAR_Y);
  writePng(folder / "grey_alpha.png", 7, 5, PNG_FORMAT_GA);
  writePng(folder / "rgb.png", 7, 5, PNG_FORMAT_RGB);
  writePng(folder / "rgba.png", 7, 5, PNG_FORMAT_RGBA);
  writePng(folder / "rgba16.png", 7, 5, PNG_FORMAT_LINEAR_RGB_ALPHA);

  // Selectors 0, 1 and 2 give depths 1, 2 and 4, as the file names say.
  save(folder / "way_back_1", wayBack(0, 17, 9, 34));
  save(folder / "way_back_2", wayBack(1, 11, 11, 40));
  save(folder / "way_back_4", wayBack(2, 16, 14, 100));
  return 0;
}
