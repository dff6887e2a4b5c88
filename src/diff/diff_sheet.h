// kelbo-diff --sheet FILE.png: every image that differs, old beside new, in one picture.
#pragma once

#include <string>
#include <vector>

#include "diff/package_diff.h"
#include "io/output_file.h"
#include "pictures/contact_sheet.h"

namespace kelbo {

// Passes every difference on to `next`; a collector overrides what it keeps.
class DiffRelay : public DiffSink {
 public:
  explicit DiffRelay(DiffSink& next) : next_(next) {}
  void packageSize(int64_t old, int64_t now) override { next_.packageSize(old, now); }
  void pieceAdded(const Piece& now) override { next_.pieceAdded(now); }
  void pieceRemoved(const Piece& old) override { next_.pieceRemoved(old); }
  void pieceMoved(const Piece& old, const Piece& now) override { next_.pieceMoved(old, now); }
  void pieceResized(const Piece& old, const Piece& now) override { next_.pieceResized(old, now); }
  void pieceContent(const Piece& now, uint64_t count, uint64_t first) override {
    next_.pieceContent(now, count, first);
  }
  void checksumByte(const Piece& old, const Piece& now) override { next_.checksumByte(old, now); }
  void addressMapValue(const ValueChange& change) override { next_.addressMapValue(change); }
  void languageAdded(const Piece& now, int64_t strings) override {
    next_.languageAdded(now, strings);
  }
  void languageRemoved(const Piece& old, int64_t strings) override {
    next_.languageRemoved(old, strings);
  }
  void languageMoved(const Piece& old, const Piece& now, int64_t strings) override {
    next_.languageMoved(old, now, strings);
  }
  void string(const Piece& language, StringChange change, const std::optional<DiffString>& old,
              const std::optional<DiffString>& now) override {
    next_.string(language, change, old, now);
  }
  void image(const ImageChange& change) override { next_.image(change); }
  void fontAdded(const Piece& now) override { next_.fontAdded(now); }
  void fontRemoved(const Piece& old) override { next_.fontRemoved(old); }
  void fontField(const Piece& font, const ValueChange& change) override {
    next_.fontField(font, change);
  }

 private:
  DiffSink& next_;
};

// Passes every difference on to `next` and keeps the images that differ, for the sheet.
class SheetCollector : public DiffRelay {
 public:
  explicit SheetCollector(DiffSink& next) : DiffRelay(next) {}
  void image(const ImageChange& change) override {
    images_.push_back(change);
    DiffRelay::image(change);
  }

  const std::vector<ImageChange>& images() const { return images_; }

 private:
  std::vector<ImageChange> images_;
};

// The panels of a changed image, as the sheet shows them: the old picture, the new one, and
// where both have the same size and pixels differ, the new picture again with those pixels
// marked. A picture that one package lacks, or that kelbo does not convert, is a panel of no
// size. `shape` gives their widths and heights without reading the pixels.
std::vector<SheetPanel> diffPanels(const DiffSide& old, const DiffSide& now,
                                   const ImageChange& change);
SheetRowShape diffRowShape(const ImageChange& change);

// The sheet of `images`: a row for each, its number, the old picture, the new one, and where
// both have the same size and pixels differ, the new picture again with those pixels marked.
// An image that one package lacks has an empty panel on that side.
bool writeDiffSheet(OutputFile& out, const DiffSide& old, const DiffSide& now,
                    const std::vector<ImageChange>& images, std::string& error);

}  // namespace kelbo
