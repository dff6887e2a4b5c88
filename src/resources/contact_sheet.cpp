/*
 * Draws a package's images as one PNG contact sheet. sheetSize adds up each row's height, which
 * comes from sheetScale and rowHeight, and takes the widest row; every row shares one label column
 * as wide as the longest number. writeSheet gives libpng a callback that returns one line at a
 * time: margin lines from a shared blank line, and each row's lines from a Band. That Band is
 * built only when its first line is asked for, and `panels` is called then too, so only one row's
 * pixels exist at once. writeImageSheet turns the layout's image pieces into row shapes and reads
 * each image's greys only when its row is reached.
 */
#include "resources/contact_sheet.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <optional>
#include <variant>

#include "resources/image_pixels.h"

namespace kelbo {

namespace {

constexpr uint32_t kMargin = 8;         // around the sheet, between rows and between panels
constexpr uint32_t kLargestSide = 128;  // a row's pictures are enlarged up to this
constexpr uint32_t kMostScale = 8;
constexpr uint32_t kDigitScale = 3;  // each dot of the digit font is 3 x 3 pixels
constexpr uint32_t kDigitWidth = 3;
constexpr uint32_t kDigitHeight = 5;
// A digit's three dots plus one dot of space, at 3 pixels a dot: 12 pixels from one digit to the
// next.
constexpr uint32_t kDigitAdvance = (kDigitWidth + 1) * kDigitScale;
constexpr uint32_t kLabelHeight = kDigitHeight * kDigitScale;
constexpr size_t kLeastDigits = 3;  // the numbers as the file names show them: 007
// The largest width or height allowed; sheetSize clamps to one above it so that writeSheet can
// tell when a sheet is too large.
constexpr uint64_t kMostSide = 0x7FFFFFFF;

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kBackground{0x80, 0x80, 0x80};
constexpr Rgb kFrame{0x30, 0x50, 0x90};
constexpr Rgb kDigitColour{0x00, 0x00, 0x00};
constexpr Rgb kMarkColour{0xFF, 0x00, 0x00};

// The digits 0 to 9, 3 dots wide and 5 high: bit 2 of each line is the left dot.
constexpr std::array<std::array<uint8_t, kDigitHeight>, 10> kDigits{{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 2, 2, 2},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// Pads to at least three digits: 7 gives "007", while 1234 stays "1234".
std::string label(int64_t number) {
  std::string text = std::to_string(number);
  if (text.size() < kLeastDigits) {
    text.insert(0, kLeastDigits - text.size(), '0');
  }
  return text;
}

// The longest label's width, less the space after its last digit: three digits give 3 * 12 - 3 =
// 33 pixels. It is never narrower than three digits, even with no rows.
uint64_t labelWidth(std::span<const SheetRowShape> rows) {
  size_t digits = kLeastDigits;
  for (const SheetRowShape& row : rows) {
    digits = std::max(digits, label(row.number).size());
  }
  return digits * kDigitAdvance - kDigitScale;
}

// A row's height: its label's or its tallest picture's with the frame of one pixel around it.
uint64_t rowHeight(const SheetRowShape& row) {
  // For example, a panel 10 high at scale 8 gives 10 * 8 + 2 = 82, which beats the label's 15.
  const uint32_t scale = sheetScale(row);
  uint64_t height = kLabelHeight;
  for (const auto& [w, h] : row.panels) {
    height = std::max<uint64_t>(height, uint64_t{h} * scale + 2);
  }
  return height;
}

uint64_t rowWidth(const SheetRowShape& row, uint64_t labels) {
  const uint32_t scale = sheetScale(row);
  // Margin, label column and margin, then each framed panel and a margin after it. For example,
  // labels 33 and one panel 16 wide at scale 8 give 8 + 33 + 8 + 130 + 8 = 187.
  uint64_t width = kMargin + labels + kMargin;
  for (const auto& [w, h] : row.panels) {
    width += uint64_t{w} * scale + 2 + kMargin;
  }
  return width;
}

// One row of the sheet in memory, as RGB.
class Band {
 public:
  // Every pixel starts as the background, 3 bytes each.
  Band(uint64_t width, uint64_t height)
      : width_(width), height_(height), pixels_(width * height * 3) {
    for (size_t i = 0; i < pixels_.size(); i += 3) {
      std::copy(kBackground.begin(), kBackground.end(), pixels_.begin() + static_cast<long>(i));
    }
  }
  // Clips: a pixel outside the band is dropped, so a fill may run past the edges.
  void put(uint64_t x, uint64_t y, const Rgb& colour) {
    if (x < width_ && y < height_) {
      std::copy(colour.begin(), colour.end(),
                pixels_.begin() + static_cast<long>((y * width_ + x) * 3));
    }
  }
  void fill(uint64_t x, uint64_t y, uint64_t w, uint64_t h, const Rgb& colour) {
    for (uint64_t j = 0; j < h; ++j) {
      for (uint64_t i = 0; i < w; ++i) {
        put(x + i, y + j, colour);
      }
    }
  }
  // Points into pixels_, so it stays valid only while this Band lives.
  uint8_t* line(uint64_t y) { return pixels_.data() + y * width_ * 3; }

 private:
  uint64_t width_;
  uint64_t height_;
  std::vector<uint8_t> pixels_;
};

// Each set bit of a font line becomes a 3 x 3 block, starting at the band's top; column 0 reads
// bit 2, hence the shift of kDigitWidth - 1 - col.
void drawLabel(Band& band, uint64_t x, const std::string& text) {
  for (const char c : text) {
    const auto& digit = kDigits[static_cast<size_t>(c - '0')];
    for (uint32_t row = 0; row < kDigitHeight; ++row) {
      for (uint32_t col = 0; col < kDigitWidth; ++col) {
        if ((digit[row] >> (kDigitWidth - 1 - col) & 1) != 0) {
          band.fill(x + col * kDigitScale, row * kDigitScale, kDigitScale, kDigitScale,
                    kDigitColour);
        }
      }
    }
    x += kDigitAdvance;
  }
}

// Draws a one-pixel frame around the enlarged area, then fills each source pixel as a scale x
// scale block inside it; pixels missing from a short greys vector count as 0.
void drawPanel(Band& band, uint64_t x, const SheetPanel& panel, uint32_t scale) {
  const uint64_t w = uint64_t{panel.width} * scale;
  const uint64_t h = uint64_t{panel.height} * scale;
  band.fill(x, 0, w + 2, 1, kFrame);
  band.fill(x, h + 1, w + 2, 1, kFrame);
  band.fill(x, 0, 1, h + 2, kFrame);
  band.fill(x + w + 1, 0, 1, h + 2, kFrame);
  for (uint32_t py = 0; py < panel.height; ++py) {
    for (uint32_t px = 0; px < panel.width; ++px) {
      const size_t at = size_t{py} * panel.width + px;
      const uint8_t grey = at < panel.greys.size() ? panel.greys[at] : 0;
      Rgb colour{grey, grey, grey};
      if (!panel.marked.empty()) {
        if (at < panel.marked.size() && panel.marked[at] != 0) {
          colour = kMarkColour;
        } else {
          // Faded towards the background, so that the marks stand out.
          const auto faded = static_cast<uint8_t>((grey + 2 * kBackground[0]) / 3);
          // With a background of 0x80, a grey of 0 fades to 85 and a grey of 255 fades to 170.
          colour = {faded, faded, faded};
        }
      }
      // The 1 + offsets skip the frame.
      band.fill(x + 1 + uint64_t{px} * scale, 1 + uint64_t{py} * scale, scale, scale, colour);
    }
  }
}

// Hands what libpng makes to the output file.
void writeToFile(png_structp png, png_bytep data, size_t size) {
  // The io pointer is the OutputFile that writeSheet passes to png_set_write_fn.
  static_cast<OutputFile*>(png_get_io_ptr(png))->write(data, size);
}
void flushNothing(png_structp) {}

// The libpng calls. A failure inside libpng comes back here by longjmp, over libpng's frames
// only: `next` makes each line of the sheet between the calls, never inside one.
bool writeLines(png_structp png, png_infop info, uint32_t width, uint32_t height,
                const std::function<uint8_t*()>& next) {
  // A non-zero return means libpng jumped back after an error.
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  // Raises libpng's width and height limits to the largest side the sheet may have.
  png_set_user_limits(png, static_cast<uint32_t>(kMostSide), static_cast<uint32_t>(kMostSide));
  // 8-bit RGB, matching the 3 bytes a pixel of each Band and of the blank line.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Pulls exactly `height` lines, which is the count sheetSize gives for the margins and rows.
  for (uint32_t y = 0; y < height; ++y) {
    png_write_row(png, next());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// For example, a largest side of 20 gives 128 / 20 = 6, a side of 10 gives 12 clamped to 8, and a
// side of 200 gives 0 raised to 1. Because side starts at 1, panels of no size give 8 with no
// division by zero.
uint32_t sheetScale(const SheetRowShape& row) {
  uint32_t side = 1;
  for (const auto& [w, h] : row.panels) {
    side = std::max({side, w, h});
  }
  return std::clamp<uint32_t>(kLargestSide / side, 1, kMostScale);
}

// With no rows, the sheet is only the margins and the label column.
std::pair<uint32_t, uint32_t> sheetSize(std::span<const SheetRowShape> rows) {
  const uint64_t labels = labelWidth(rows);
  uint64_t width = kMargin + labels + kMargin;
  uint64_t height = kMargin;
  for (const SheetRowShape& row : rows) {
    width = std::max(width, rowWidth(row, labels));
    height += rowHeight(row) + kMargin;
  }
  // Clamped to one above kMostSide so that an oversize sheet still reads as too large once cast to
  // 32 bits.
  return {static_cast<uint32_t>(std::min(width, kMostSide + 1)),
          static_cast<uint32_t>(std::min(height, kMostSide + 1))};
}

bool writeSheet(OutputFile& out, std::span<const SheetRowShape> rows,
                const std::function<std::vector<SheetPanel>(size_t)>& panels, std::string& error) {
  // Plain names, not a structured binding: the lambda below takes them.
  const std::pair<uint32_t, uint32_t> size = sheetSize(rows);
  const uint32_t width = size.first;
  const uint32_t height = size.second;
  if (width > kMostSide || height > kMostSide) {
    error = "the sheet would be too large for a PNG file";
    return false;
  }
  const uint64_t labels = labelWidth(rows);
  // One background line, returned for every margin line.
  std::vector<uint8_t> blank(uint64_t{width} * 3);
  for (size_t i = 0; i < blank.size(); i += 3) {
    std::copy(kBackground.begin(), kBackground.end(), blank.begin() + static_cast<long>(i));
  }
  // The lines in order: the margin, then each row's band and the margin below it. A band's
  // memory stays until libpng has taken its last line: it goes at the next call.
  size_t row = 0;
  std::optional<Band> band;
  uint64_t bandHeight = 0;
  uint64_t lineInBand = 0;
  bool bandDone = false;
  uint64_t marginLeft = kMargin;
  const std::function<uint8_t*()> next = [&]() -> uint8_t* {
    // The last call returned the band's last line, and libpng has written it before asking again,
    // so the band can only be freed now.
    if (bandDone) {
      band.reset();
      bandDone = false;
    }
    // kMargin blank lines come before the first row and after each row.
    if (marginLeft > 0) {
      --marginLeft;
      return blank.data();
    }
    if (!band) {
      const SheetRowShape& shape = rows[row];
      const uint32_t scale = sheetScale(shape);
      bandHeight = rowHeight(shape);
      // Each band is as wide as the whole sheet, so a row narrower than the widest keeps
      // background on its right.
      band.emplace(width, bandHeight);
      drawLabel(*band, kMargin, label(shape.number));
      uint64_t x = kMargin + labels + kMargin;
      // Called once per row, in row order, when the row's first line is asked for.
      const std::vector<SheetPanel> pictures = panels(row);
      // Stops at the fewer of the pictures and the shapes, and advances x by the shape's width so
      // that panels sit where sheetSize counted them.
      for (size_t i = 0; i < pictures.size() && i < shape.panels.size(); ++i) {
        drawPanel(*band, x, pictures[i], scale);
        x += uint64_t{shape.panels[i].first} * scale + 2 + kMargin;
      }
      lineInBand = 0;
    }
    uint8_t* line = band->line(lineInBand);
    // After the band's last line, the margin restarts and the next call builds the next row.
    if (++lineInBand == bandHeight) {
      bandDone = true;
      marginLeft = kMargin;
      ++row;
    }
    return line;
  };
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // An info struct is made only when the write struct was made.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  png_set_write_fn(png, &out, writeToFile, flushNothing);
  const bool written = writeLines(png, info, width, height, next);
  // The structs are freed whether or not the write succeeded.
  png_destroy_write_struct(&png, &info);
  if (!written) {
    error = "libpng could not write the picture";
  }
  return written;
}

SheetPanel imagePanel(const PackageReader& package, const Piece& piece) {
  SheetPanel panel;
  if (!imageIsPictured(piece)) {
    return panel;
  }
  const ImageDescriptor& descriptor = std::get<ImageDetail>(piece.detail).descriptor;
  panel.width = descriptor.width;
  panel.height = descriptor.height;
  panel.greys = imageGreys(imagePixelData(package, piece), descriptor);
  return panel;
}

std::pair<uint32_t, uint32_t> imagePanelSize(const Piece& piece) {
  if (!imageIsPictured(piece)) {
    return {0, 0};
  }
  const ImageDescriptor& descriptor = std::get<ImageDetail>(piece.detail).descriptor;
  return {descriptor.width, descriptor.height};
}

// Joins every digit in the name: "image010.lbm" gives 10 and "a1b2" gives 12. Once the number
// reaches 100,000,000, later digits are skipped, so it has at most nine digits.
int64_t pieceNumber(const Piece& piece) {
  int64_t number = 0;
  for (const char c : piece.name) {
    if (c >= '0' && c <= '9' && number < 100000000) {
      number = number * 10 + (c - '0');
    }
  }
  return number;
}

bool writeImageSheet(OutputFile& out, const PackageReader& package, const Layout& layout,
                     std::string& error) {
  // These run in parallel: row i's panel is read from images[i].
  std::vector<const Piece*> images;
  std::vector<SheetRowShape> rows;
  for (const LayoutEntry& entry : layout.steps) {
    const auto* piece = std::get_if<Piece>(&entry);
    if (piece && std::holds_alternative<ImageDetail>(piece->detail)) {
      images.push_back(piece);
      // Each row has one panel, of the size that imagePanel will give.
      rows.push_back(SheetRowShape{pieceNumber(*piece), {imagePanelSize(*piece)}});
    }
  }
  return writeSheet(
      out, rows,
      [&](size_t row) { return std::vector<SheetPanel>{imagePanel(package, *images[row])}; },
      error);
}

}  // namespace kelbo
