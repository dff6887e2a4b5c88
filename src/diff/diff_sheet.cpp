/*
 * Turns each changed image into one row of the contact sheet. diffRowShape gives the panel sizes
 * without reading pixels, and diffPanels reads them only when writeSheet asks for a row's index.
 */
#include "diff/diff_sheet.h"

namespace kelbo {

namespace {

bool marksPixels(const ImageChange& change) {
  return change.box.has_value();
}

}  // namespace

SheetRowShape diffRowShape(const ImageChange& change) {
  SheetRowShape row;
  // The row is numbered after the new piece, or after the old one when the image was removed.
  row.number = pieceNumber(change.now ? *change.now : *change.old);
  const std::pair<uint32_t, uint32_t> none{0, 0};
  // A side without the image is a 0 by 0 panel, so both picture columns are always present.
  row.panels.push_back(change.old ? imagePanelSize(*change.old) : none);
  row.panels.push_back(change.now ? imagePanelSize(*change.now) : none);
  if (marksPixels(change)) {
    row.panels.push_back(imagePanelSize(*change.now));
  }
  return row;
}

std::vector<SheetPanel> diffPanels(const DiffSide& old, const DiffSide& now,
                                   const ImageChange& change) {
  std::vector<SheetPanel> panels(2);
  if (change.old) {
    panels[0] = imagePanel(old.reader, *change.old);
  }
  if (change.now) {
    panels[1] = imagePanel(now.reader, *change.now);
  }
  if (marksPixels(change)) {
    // Copies the new panel and sets 1 wherever a pixel's grey differs from the old one, index by
    // index, for as many pixels as both panels hold.
    SheetPanel marked = panels[1];
    marked.marked.resize(marked.greys.size());
    for (size_t i = 0; i < marked.greys.size() && i < panels[0].greys.size(); ++i) {
      marked.marked[i] = panels[0].greys[i] != marked.greys[i] ? 1 : 0;
    }
    panels.push_back(std::move(marked));
  }
  return panels;
}

bool writeDiffSheet(OutputFile& out, const DiffSide& old, const DiffSide& now,
                    const std::vector<ImageChange>& images, std::string& error) {
  std::vector<SheetRowShape> rows;
  rows.reserve(images.size());
  for (const ImageChange& change : images) {
    rows.push_back(diffRowShape(change));
  }
  return writeSheet(
      out, rows, [&](size_t index) { return diffPanels(old, now, images[index]); }, error);
}

}  // namespace kelbo
