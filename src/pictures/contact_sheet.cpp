#include "pictures/contact_sheet.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <optional>
#include <variant>

#include "forms/image_pixels.h"

namespace kelbo {

namespace {

constexpr uint32_t kMargin = 8;         // around the sheet, between rows and between panels
constexpr uint32_t kLargestSide = 128;  // a row's pictures are enlarged up to this
constexpr uint32_t kMostScale = 8;
constexpr uint32_t kDigitScale = 3;  // each dot of the digit font is 3 x 3 pixels
constexpr uint32_t kDigitWidth = 3;
constexpr uint32_t kDigitHeight = 5;
constexpr uint32_t kDigitAdvance = (kDigitWidth + 1) * kDigitScale;
constexpr uint32_t kLabelHeight = kDigitHeight * kDigitScale;
constexpr size_t kLeastDigits = 3;  // the numbers as the file names show them: 007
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

std::string label(int64_t number) {
  std::string text = std::to_string(number);
  if (text.size() < kLeastDigits) {
    text.insert(0, kLeastDigits - text.size(), '0');
  }
  return text;
}

uint64_t labelWidth(std::span<const SheetRowShape> rows) {
  size_t digits = kLeastDigits;
  for (const SheetRowShape& row : rows) {
    digits = std::max(digits, label(row.number).size());
  }
  return digits * kDigitAdvance - kDigitScale;
}

// A row's height: its label's or its tallest picture's with the frame of one pixel around it.
uint64_t rowHeight(const SheetRowShape& row) {
  const uint32_t scale = sheetScale(row);
  uint64_t height = kLabelHeight;
  for (const auto& [w, h] : row.panels) {
    height = std::max<uint64_t>(height, uint64_t{h} * scale + 2);
  }
  return height;
}

uint64_t rowWidth(const SheetRowShape& row, uint64_t labels) {
  const uint32_t scale = sheetScale(row);
  uint64_t width = kMargin + labels + kMargin;
  for (const auto& [w, h] : row.panels) {
    width += uint64_t{w} * scale + 2 + kMargin;
  }
  return width;
}

// One line of the sheet, as RGB, drawn from the pictures of the row it crosses.
class Line {
 public:
  explicit Line(uint64_t width) : pixels_(width * 3) {}
  void clear() {
    for (size_t i = 0; i < pixels_.size(); i += 3) {
      std::copy(kBackground.begin(), kBackground.end(), pixels_.begin() + static_cast<long>(i));
    }
  }
  void fill(uint64_t x, uint64_t count, const Rgb& colour) {
    for (uint64_t i = x; i < x + count && i < pixels_.size() / 3; ++i) {
      std::copy(colour.begin(), colour.end(), pixels_.begin() + static_cast<long>(i * 3));
    }
  }
  uint8_t* data() { return pixels_.data(); }

 private:
  std::vector<uint8_t> pixels_;
};

// Line `y` (from the row's top) of the label that begins at `x`.
void drawLabel(Line& line, uint64_t x, uint64_t y, const std::string& text) {
  if (y >= kLabelHeight) {
    return;
  }
  const auto dots = static_cast<uint32_t>(y / kDigitScale);
  for (const char c : text) {
    const uint8_t bits = kDigits[static_cast<size_t>(c - '0')][dots];
    for (uint32_t col = 0; col < kDigitWidth; ++col) {
      if ((bits >> (kDigitWidth - 1 - col) & 1) != 0) {
        line.fill(x + col * kDigitScale, kDigitScale, kDigitColour);
      }
    }
    x += kDigitAdvance;
  }
}

// Line `y` (from the row's top) of the framed panel that begins at `x`.
void drawPanel(Line& line, uint64_t x, uint64_t y, const SheetPanel& panel, uint32_t scale) {
  const uint64_t w = uint64_t{panel.width} * scale;
  const uint64_t h = uint64_t{panel.height} * scale;
  if (y == 0 || y == h + 1) {
    line.fill(x, w + 2, kFrame);
    return;
  }
  if (y > h + 1) {
    return;
  }
  line.fill(x, 1, kFrame);
  line.fill(x + w + 1, 1, kFrame);
  const uint64_t py = (y - 1) / scale;
  for (uint32_t px = 0; px < panel.width; ++px) {
    const size_t at = static_cast<size_t>(py * panel.width + px);
    const uint8_t grey = at < panel.greys.size() ? panel.greys[at] : 0;
    Rgb colour{grey, grey, grey};
    if (!panel.marked.empty()) {
      if (at < panel.marked.size() && panel.marked[at] != 0) {
        colour = kMarkColour;
      } else {
        // Faded towards the background, so that the marks stand out.
        const auto faded = static_cast<uint8_t>((grey + 2 * kBackground[0]) / 3);
        colour = {faded, faded, faded};
      }
    }
    line.fill(x + 1 + uint64_t{px} * scale, scale, colour);
  }
}

// Hands what libpng makes to the caller's sink.
using PngSink = std::function<void(const uint8_t*, size_t)>;
void writeToSink(png_structp png, png_bytep data, size_t size) {
  (*static_cast<const PngSink*>(png_get_io_ptr(png)))(data, size);
}
void flushNothing(png_structp) {}

// The libpng calls. A failure inside libpng comes back here by longjmp, over libpng's frames
// only: `next` makes each line of the sheet between the calls, never inside one.
bool writeLines(png_structp png, png_infop info, uint32_t width, uint32_t height,
                const std::function<uint8_t*()>& next) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_user_limits(png, static_cast<uint32_t>(kMostSide), static_cast<uint32_t>(kMostSide));
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    png_write_row(png, next());
  }
  png_write_end(png, nullptr);
  return true;
}

// An RGB picture of `width` x `height` whose lines `next` makes, as PNG to `sink`.
bool writePng(const PngSink& sink, uint32_t width, uint32_t height,
              const std::function<uint8_t*()>& next, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  png_set_write_fn(png, const_cast<PngSink*>(&sink), writeToSink, flushNothing);
  const bool written = writeLines(png, info, width, height, next);
  png_destroy_write_struct(&png, &info);
  if (!written) {
    error = "libpng could not write the picture";
  }
  return written;
}

}  // namespace

uint32_t sheetScale(const SheetRowShape& row) {
  uint32_t side = 1;
  for (const auto& [w, h] : row.panels) {
    side = std::max({side, w, h});
  }
  return std::clamp<uint32_t>(kLargestSide / side, 1, kMostScale);
}

std::pair<uint32_t, uint32_t> sheetSize(std::span<const SheetRowShape> rows) {
  const uint64_t labels = labelWidth(rows);
  uint64_t width = kMargin + labels + kMargin;
  uint64_t height = kMargin;
  for (const SheetRowShape& row : rows) {
    width = std::max(width, rowWidth(row, labels));
    height += rowHeight(row) + kMargin;
  }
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
  // The lines in order: the margin, then each row and the margin below it. A row's pictures
  // are held while its lines are made, and only one line of the sheet at a time.
  size_t row = 0;
  std::vector<SheetPanel> pictures;
  uint64_t lineInRow = 0;
  uint64_t marginLeft = kMargin;
  Line line(width);
  const std::function<uint8_t*()> next = [&]() -> uint8_t* {
    line.clear();
    if (marginLeft > 0) {
      --marginLeft;
      if (marginLeft == 0 && row < rows.size()) {
        pictures = panels(row);
        lineInRow = 0;
      }
      return line.data();
    }
    const SheetRowShape& shape = rows[row];
    const uint32_t scale = sheetScale(shape);
    drawLabel(line, kMargin, lineInRow, label(shape.number));
    uint64_t x = kMargin + labels + kMargin;
    for (size_t i = 0; i < pictures.size() && i < shape.panels.size(); ++i) {
      drawPanel(line, x, lineInRow, pictures[i], scale);
      x += uint64_t{shape.panels[i].first} * scale + 2 + kMargin;
    }
    if (++lineInRow == rowHeight(shape)) {
      marginLeft = kMargin;
      ++row;
    }
    return line.data();
  };
  return writePng([&out](const uint8_t* data, size_t count) { out.write(data, count); }, width,
                  height, next, error);
}

std::vector<uint8_t> panelPng(const SheetPanel& panel, uint32_t scale, std::string& error) {
  const uint64_t width = uint64_t{panel.width} * scale + 2;
  const uint64_t height = uint64_t{panel.height} * scale + 2;
  std::vector<uint8_t> png;
  if (width > kMostSide || height > kMostSide) {
    error = "the picture would be too large for a PNG file";
    return png;
  }
  Line line(width);
  uint64_t y = 0;
  const std::function<uint8_t*()> next = [&]() -> uint8_t* {
    line.clear();
    drawPanel(line, 0, y++, panel, scale);
    return line.data();
  };
  if (!writePng(
          [&png](const uint8_t* data, size_t count) { png.insert(png.end(), data, data + count); },
          static_cast<uint32_t>(width), static_cast<uint32_t>(height), next, error)) {
    png.clear();
  }
  return png;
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
  std::vector<const Piece*> images;
  std::vector<SheetRowShape> rows;
  for (const LayoutEntry& entry : layout.steps) {
    const auto* piece = std::get_if<Piece>(&entry);
    if (piece && std::holds_alternative<ImageDetail>(piece->detail)) {
      images.push_back(piece);
      rows.push_back(SheetRowShape{pieceNumber(*piece), {imagePanelSize(*piece)}});
    }
  }
  return writeSheet(
      out, rows,
      [&](size_t row) { return std::vector<SheetPanel>{imagePanel(package, *images[row])}; },
      error);
}

}  // namespace kelbo
