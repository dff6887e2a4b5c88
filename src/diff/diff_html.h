// kelbo-diff --html FILE: the report as one self-contained HTML page for reviewers, in UTF-8,
// with nothing loaded from elsewhere and no script: the summary, the pieces and the address map
// as tables, each changed string old beside new with the changed characters marked, each
// changed image as three inline PNG pictures (old, new, the changed pixels, as the sheet's
// panels), and the fonts' fields.
//
// The page is bounded: it lists the first kShownPageDifferences differences and draws pictures
// up to kShownPictureBytes of PNG data; past either, a line in the project's wording for a list
// cut short says how many more there are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diff/diff_sheet.h"
#include "diff/package_diff.h"
#include "io/output_file.h"

namespace kelbo {

inline constexpr size_t kShownPageDifferences = 1000;
inline constexpr uint64_t kShownPictureBytes = uint64_t{2} << 20;
// A string shows up to this many of its bytes; the rest is said as "... (N more bytes)".
inline constexpr size_t kShownPageStringBytes = 2048;

// A string as the page shows it, a character at a time: valid UTF-8 as it is, the bytes below
// 20h (and 7Fh) in the escaped text form of lang_NNN.txt (\t, \n, \r, \xHH) and any byte that
// is no part of a valid UTF-8 character as \xHH, without the terminating zero byte. Each piece
// of the result is plain text, not yet escaped for HTML; `escaped` tells a byte's form from text.
struct PageCharacter {
  std::string text;
  bool escaped = false;
};
std::vector<PageCharacter> pageCharacters(std::span<const uint8_t> bytes);

// The HTML of two versions of a string, each with the characters that differ from the other
// (what lies between their common beginning and their common end) in <del> (old) and <ins>
// (new). Every character is escaped for HTML.
std::pair<std::string, std::string> markedStrings(std::span<const uint8_t> old,
                                                  std::span<const uint8_t> now);

// Text escaped for HTML: & < > " and ' as character references.
std::string escapeHtml(std::string_view text);

// Passes every difference on to `next` and keeps, for the page, the first
// kShownPageDifferences of them as rows (with the text report's wording) and their count.
class PageCollector : public DiffRelay {
 public:
  explicit PageCollector(DiffSink& next) : DiffRelay(next) {}
  void packageSize(int64_t old, int64_t now) override;
  void pieceAdded(const Piece& now) override;
  void pieceRemoved(const Piece& old) override;
  void pieceMoved(const Piece& old, const Piece& now) override;
  void pieceResized(const Piece& old, const Piece& now) override;
  void pieceContent(const Piece& now, uint64_t count, uint64_t first) override;
  void checksumByte(const Piece& old, const Piece& now) override;
  void addressMapValue(const ValueChange& change) override;
  void languageAdded(const Piece& now, int64_t strings) override;
  void languageRemoved(const Piece& old, int64_t strings) override;
  void string(const Piece& language, StringChange change, const std::optional<DiffString>& old,
              const std::optional<DiffString>& now) override;
  void image(const ImageChange& change) override;
  void fontAdded(const Piece& now) override;
  void fontRemoved(const Piece& old) override;
  void fontField(const Piece& font, const ValueChange& change) override;

  // A row of a table: its cells, already HTML.
  using Row = std::vector<std::string>;
  struct ImageRow {
    ImageChange change;
    std::string text;  // the text report's lines about it, HTML
  };

  std::vector<Row> pieces;
  std::vector<Row> addressMap;
  std::vector<Row> strings;  // language, change, old, new
  std::vector<ImageRow> images;
  std::vector<Row> fonts;
  size_t notShown = 0;  // differences past kShownPageDifferences

 private:
  // Whether one more difference is shown; counts it otherwise.
  bool room();
  size_t shown_ = 0;
};

// Writes the page to `out`: `oldName` and `newName` name the packages. False, with the reason in
// `error`, when a picture cannot be made.
bool writeDiffPage(OutputFile& out, const PageCollector& page, const DiffSide& old,
                   const DiffSide& now, const DiffCounts& counts, const std::string& oldName,
                   const std::string& newName, std::string& error);

}  // namespace kelbo
