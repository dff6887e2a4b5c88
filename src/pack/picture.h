// A picture read from a file that a user edited: its size and the colour of every pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelbo {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A pixel of a picture as a paint program counts it: x from the left, y from the top row.
struct PixelPosition {
  uint32_t x = 0;
  uint32_t y = 0;
  friend bool operator==(const PixelPosition&, const PixelPosition&) = default;
};

// At most this many positions are kept, and named, of the pixels that a message counts.
inline constexpr size_t kPositionsNamed = 3;

// Keeps `at` in `list` while it holds fewer than kPositionsNamed.
inline void notePosition(std::vector<PixelPosition>& list, PixelPosition at) {
  if (list.size() < kPositionsNamed) {
    list.push_back(at);
  }
}

// "(3, 0), (4, 0), (0, 7)": the positions, for a message.
inline std::string namedPositions(const std::vector<PixelPosition>& list) {
  std::string text;
  for (const PixelPosition& at : list) {
    text += (text.empty() ? "(" : ", (") + std::to_string(at.x) + ", " + std::to_string(at.y) + ")";
  }
  return text;
}

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  // Row by row, the top row first: pixel (x, row) is pixels[row * width + x].
  std::vector<Rgb> pixels;
  // Pixels that are not fully opaque (an alpha below its maximum), which the display cannot
  // show; the colour of such a pixel is its colour without the alpha.
  uint64_t transparentPixels = 0;
  // The first of them, row by row.
  std::vector<PixelPosition> firstTransparent = {};

  const Rgb& at(uint32_t x, uint32_t row) const {
    return pixels[static_cast<size_t>(row) * width + x];
  }
};

// The readers refuse pictures of more pixels than this (about 100 MB of colours), far above
// any image of the device, before they allocate anything for them.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 25;

// A picture, or why there is none: `error` says what is wrong with the file, without naming it.
struct PictureResult {
  std::optional<Picture> picture;
  std::string error;
};

}  // namespace kelbo
