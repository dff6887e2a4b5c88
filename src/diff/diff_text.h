// kelbo-diff's report in words: one line for each difference (a string changed takes a line
// for each side), in the order of the layout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "diff/package_diff.h"
#include "io/escaped_text.h"

namespace kelbo {

// Strings are shown up to this many characters of their text form.
inline constexpr size_t kShownStringLength = 72;

// A 32-bit value in hexadecimal as kelbo prints offsets: "0001A2B3h".
std::string hex(int64_t value);

// The one-line summary: "0 differences", or their number and the parts they are in
// ("3 differences: 1 piece, 2 strings").
std::string diffSummary(const DiffCounts& counts);

// Prints each difference on `out` as it comes.
class TextDiff : public DiffSink {
 public:
  explicit TextDiff(std::FILE* out) : out_(out) {}
  void packageSize(int64_t old, int64_t now) override;
  void pieceAdded(const Piece& now) override;
  void pieceRemoved(const Piece& old) override;
  void pieceMoved(const Piece& old, const Piece& now) override;
  void pieceResized(const Piece& old, const Piece& now) override;
  void pieceContent(const Piece& now, uint64_t differing, uint64_t first) override;
  void checksumByte(const Piece& old, const Piece& now) override;
  void addressMapValue(const ValueChange& change) override;
  void languageAdded(const Piece& now, int64_t strings) override;
  void languageRemoved(const Piece& old, int64_t strings) override;
  void languageMoved(const Piece& old, const Piece& now, int64_t strings) override;
  void string(const Piece& language, StringChange change, const std::optional<DiffString>& old,
              const std::optional<DiffString>& now) override;
  void image(const ImageChange& change) override;
  void fontAdded(const Piece& now) override;
  void fontRemoved(const Piece& old) override;
  void fontField(const Piece& font, const ValueChange& change) override;

 private:
  std::FILE* out_;
};

}  // namespace kelbo
