#include "pack/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pack/checked_size.h"
#include "pack/message.h"

namespace kelbo {

namespace {

constexpr uint32_t kMaxSide = 65535;
// Deflate makes at most about 1,032 bytes of one; a PNG shorter than its rows would need even
// then is cut short, and nothing is allocated for it.
constexpr uint64_t kMaxDeflateGain = 1032;
// libpng allocates no single chunk larger than this for the ancillary chunks it keeps.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;

// Everything libpng's callbacks and the two reading steps share. Plain data only: the steps
// set up a setjmp target that libpng's errors jump back to, and no object with a destructor
// may live in their frames.
struct PngSession {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  char error[200] = {};
  char warning[200] = {};  // the last warning, which often says why an error followed
};

void onError(png_structp png, png_const_charp text) {
  auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
  if (session->warning[0] != '\0') {
    std::snprintf(session->error, sizeof session->error, "%.90s (%.90s)", text, session->warning);
  } else {
    std::snprintf(session->error, sizeof session->error, "%s", text);
  }
  png_longjmp(png, 1);
}

void onWarning(png_structp png, png_const_charp text) {
  auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
  std::snprintf(session->warning, sizeof session->warning, "%s", text);
}

void onRead(png_structp png, png_bytep out, size_t count) {
  auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (session->size - session->at < count) {
    png_error(png, "the PNG data ends early");
  }
  std::memcpy(out, session->data + session->at, count);
  session->at += count;
}

// Reads the header and sets up the conversion to 8-bit RGB. False, with the message in the
// session, when libpng reports an error.
bool startPng(PngSession* session, uint32_t* width, uint32_t* height, uint64_t* rawBytes,
              bool* rgb8, bool* alpha, bool* interlaced, bool* indexed) {
  png_structp png = session->png;
  png_infop info = session->info;
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  png_set_read_fn(png, session, onRead);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  // Text and chunks libpng does not know are passed over, never decompressed or kept.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  static constexpr png_byte kText[] = {'t', 'E', 'X', 't', 0,   'z', 'T', 'X',
                                       't', 0,   'i', 'T', 'X', 't', 0};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  // The filtered rows before any transformation, one filter byte each.
  *rawBytes = (uint64_t{png_get_rowbytes(png, info)} + 1) * *height;

  const png_byte colourType = png_get_color_type(png, info);
  const png_byte bitDepth = png_get_bit_depth(png, info);
  *indexed = colourType == PNG_COLOR_TYPE_PALETTE;
  if (*indexed) {
    // One byte an index, looked up here: libpng would make an index past the PLTE black.
    png_set_packing(png);
    *interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    *alpha = false;
    *rgb8 = png_get_rowbytes(png, info) == *width;
    return true;
  }
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (bitDepth == 16) {
    png_set_scale_16(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
    png_set_tRNS_to_alpha(png);
  }
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_gray_to_rgb(png);
  }
  *interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  const png_byte channels = png_get_channels(png, info);
  *alpha = channels == 4;
  *rgb8 = png_get_bit_depth(png, info) == 8 && (channels == 3 || channels == 4) &&
          png_get_rowbytes(png, info) == size_t{*width} * channels;
  return true;
}

// Reads the rows into `rows` and the rest of the file. False, with the message in the
// session, when libpng reports an error.
bool finishPng(PngSession* session, png_bytepp rows) {
  if (setjmp(png_jmpbuf(session->png)) != 0) {
    return false;
  }
  png_read_image(session->png, rows);
  png_read_end(session->png, nullptr);
  return true;
}

// Takes the colour of row `y` of 8-bit RGBA samples into the picture and counts the pixels that
// are not fully opaque, keeping the first positions.
void takeRgba(const png_byte* rgba, uint32_t y, Picture* picture) {
  Rgb* out = picture->pixels.data() + size_t{y} * picture->width;
  for (uint32_t x = 0; x < picture->width; ++x, rgba += 4) {
    out[x] = Rgb{rgba[0], rgba[1], rgba[2]};
    if (rgba[3] != 0xFF) {
      ++picture->transparentPixels;
      notePosition(picture->firstTransparent, {x, y});
    }
  }
}

// Reads a picture that is not interlaced and has alpha one row at a time through `row` (four
// bytes a pixel), so that only the colours are held. False, with the message in the session,
// when libpng reports an error.
bool finishPngByRow(PngSession* session, png_bytep row, Picture* picture) {
  if (setjmp(png_jmpbuf(session->png)) != 0) {
    return false;
  }
  for (uint32_t y = 0; y < picture->height; ++y) {
    png_read_row(session->png, row, nullptr);
    takeRgba(row, y, picture);
  }
  png_read_end(session->png, nullptr);
  return true;
}

// The picture of a colour-mapped PNG from its `indices`, row by row: each index's colour in the
// PLTE and its alpha in the tRNS. An error naming the first pixel whose index the PLTE does not
// hold, or nothing.
std::optional<std::string> takeIndices(const PngSession& session, std::span<const png_byte> indices,
                                       Picture& picture) {
  png_colorp palette = nullptr;
  int colours = 0;
  png_get_PLTE(session.png, session.info, &palette, &colours);
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  png_get_tRNS(session.png, session.info, &alphas, &alphaCount, nullptr);
  for (size_t at = 0; at < indices.size(); ++at) {
    const png_byte index = indices[at];
    const auto x = static_cast<uint32_t>(at % picture.width);
    const auto y = static_cast<uint32_t>(at / picture.width);
    if (index >= colours) {
      return message("pixel (%u, %u) has the index %u, but the PLTE holds %d colours", x, y, index,
                     colours);
    }
    picture.pixels[at] = Rgb{palette[index].red, palette[index].green, palette[index].blue};
    if (index < alphaCount && alphas[index] != 0xFF) {
      ++picture.transparentPixels;
      notePosition(picture.firstTransparent, {x, y});
    }
  }
  return std::nullopt;
}

// Frees libpng's structures when the read ends, however it ends.
struct SessionEnd {
  PngSession& session;
  ~SessionEnd() { png_destroy_read_struct(&session.png, &session.info, nullptr); }
};

PictureResult failure(std::string error) {
  return {std::nullopt, std::move(error)};
}

}  // namespace

PictureResult readPng(std::span<const uint8_t> file) {
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
    return failure("not a PNG file: it does not begin with the PNG signature");
  }
  PngSession session;
  session.data = file.data();
  session.size = file.size();
  SessionEnd end{session};
  session.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, onError, onWarning);
  if (session.png == nullptr) {
    return failure("libpng could not be set up");
  }
  session.info = png_create_info_struct(session.png);
  if (session.info == nullptr) {
    return failure("libpng could not be set up");
  }

  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t rawBytes = 0;
  bool rgb8 = false;
  bool alpha = false;
  bool interlaced = false;
  bool indexed = false;
  if (!startPng(&session, &width, &height, &rawBytes, &rgb8, &alpha, &interlaced, &indexed)) {
    return failure(message("invalid PNG: %s", session.error));
  }
  const uint64_t pixelCount = uint64_t{width} * height;
  if (pixelCount > kMaxPicturePixels) {
    return failure(message("picture of %u x %u pixels is larger than the limit of %llu pixels",
                           width, height, static_cast<unsigned long long>(kMaxPicturePixels)));
  }
  const std::optional<uint64_t> most = checkedProduct({file.size(), kMaxDeflateGain});
  if (most && rawBytes > *most) {
    return failure(message("PNG data of %zu bytes is too short for %u x %u pixels", file.size(),
                           width, height));
  }
  if (!rgb8) {
    return failure("PNG layout that libpng does not turn into 8-bit RGB");
  }

  Picture picture{width, height, std::vector<Rgb>(static_cast<size_t>(pixelCount))};
  if (indexed) {
    std::vector<png_byte> indices(static_cast<size_t>(pixelCount));
    std::vector<png_bytep> rows(height);
    for (uint32_t row = 0; row < height; ++row) {
      rows[row] = indices.data() + size_t{row} * width;
    }
    if (!finishPng(&session, rows.data())) {
      return failure(message("invalid PNG: %s", session.error));
    }
    if (std::optional<std::string> error = takeIndices(session, indices, picture)) {
      return failure(std::move(*error));
    }
    return {std::move(picture), ""};
  }
  if (alpha && !interlaced) {
    std::vector<png_byte> row(size_t{width} * 4);
    if (!finishPngByRow(&session, row.data(), &picture)) {
      return failure(message("invalid PNG: %s", session.error));
    }
    return {std::move(picture), ""};
  }
  if (alpha) {
    // The passes of an interlaced picture fill every row in turn: the RGBA rows are held whole.
    std::vector<png_byte> rgba(static_cast<size_t>(pixelCount) * 4);
    std::vector<png_bytep> rows(height);
    for (uint32_t row = 0; row < height; ++row) {
      rows[row] = rgba.data() + size_t{row} * width * 4;
    }
    if (!finishPng(&session, rows.data())) {
      return failure(message("invalid PNG: %s", session.error));
    }
    for (uint32_t row = 0; row < height; ++row) {
      takeRgba(rows[row], row, &picture);
    }
    return {std::move(picture), ""};
  }
  static_assert(sizeof(Rgb) == 3, "rows of Rgb are rows of 8-bit RGB samples");
  std::vector<png_bytep> rows(height);
  for (uint32_t row = 0; row < height; ++row) {
    rows[row] = reinterpret_cast<png_bytep>(picture.pixels.data() + size_t{row} * width);
  }
  if (!finishPng(&session, rows.data())) {
    return failure(message("invalid PNG: %s", session.error));
  }
  return {std::move(picture), ""};
}

}  // namespace kelbo
