// A sheet of pictures in one PNG file, for looking at a package's images at a glance: one row
// for each image (or pair of images), its number at the left in a small built-in digit font,
// then its panels side by side, each enlarged by a whole factor (no smoothing) to a readable
// size, framed, on a neutral grey background. A panel can mark pixels: those are drawn red and
// the others faded, so that what differs stands out.
//
// The sheet is written a line at a time through libpng: it holds the pictures of one row and one
// line of the sheet only, however many images the sheet shows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "io/package_reader.h"
#include "package/layout.h"

namespace kelbo {

// One picture of a row.
struct SheetPanel {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> greys;   // width * height grey levels, top row first
  std::vector<uint8_t> marked;  // empty, or width * height flags: the pixel is marked
};

// What a row holds, known before its pixels: its number and each panel's width and height.
struct SheetRowShape {
  int64_t number = 0;
  std::vector<std::pair<uint32_t, uint32_t>> panels;
};

// Each picture of a row is enlarged by this factor: the largest whole one, up to 8, that keeps
// the row's largest side within 128 pixels (1 for pictures larger than that).
uint32_t sheetScale(const SheetRowShape& row);

// The sheet's width and height in pixels.
std::pair<uint32_t, uint32_t> sheetSize(std::span<const SheetRowShape> rows);

// Writes the sheet of `rows` to `out`; `panels(i)` gives row i's panels, of the shapes given.
// False, with the reason in `error`, when libpng fails or the sheet is too large for a PNG file.
bool writeSheet(OutputFile& out, std::span<const SheetRowShape> rows,
                const std::function<std::vector<SheetPanel>(size_t)>& panels, std::string& error);

// One panel alone, framed as on a sheet and enlarged by `scale`, as the bytes of a PNG file;
// empty, with the reason in `error`, when libpng fails.
std::vector<uint8_t> panelPng(const SheetPanel& panel, uint32_t scale, std::string& error);

// An image piece as a panel: its greys when the ILBM writer converts it, none (a panel of no
// size) otherwise; and that panel's width and height.
SheetPanel imagePanel(const PackageReader& package, const Piece& piece);
std::pair<uint32_t, uint32_t> imagePanelSize(const Piece& piece);

// The number in a piece's name: 10 for image010.lbm.
int64_t pieceNumber(const Piece& piece);

// The contact sheet of a package: a row for every image of `layout`, in order.
bool writeImageSheet(OutputFile& out, const PackageReader& package, const Layout& layout,
                     std::string& error);

}  // namespace kelbo
