#include "pack/language_piece.h"

#include <algorithm>

namespace kelbo {

namespace {

// The longest file that can stand for a segment of `count` bytes: every byte at most four
// characters (\xHH, or \0 and a line end), and one more line end at the end.
uint64_t languageFileLimit(int32_t count) {
  return uint64_t{4} * static_cast<uint64_t>(std::max(count, 0)) + 2;
}

}  // namespace

std::span<const uint8_t> originalSegment(const Piece& piece, std::span<const uint8_t> package) {
  return piece.count > 0 && piece.pos >= 0 && static_cast<size_t>(piece.pos) <= package.size()
             ? package.subspan(static_cast<size_t>(piece.pos),
                               std::min(package.size() - static_cast<size_t>(piece.pos),
                                        static_cast<size_t>(piece.count)))
             : std::span<const uint8_t>();
}

std::optional<LanguageSegment> readLanguagePiece(PieceFile& file, const std::string& path,
                                                 const Piece& piece,
                                                 std::span<const uint8_t> package,
                                                 Problems& problems, Problems& warnings) {
  std::string error;
  // A file longer than any that fits the segment is refused unread; the decoder measures how
  // much too long the others are.
  const uint64_t limit = std::max<uint64_t>(languageFileLimit(piece.count), 1 << 20);
  const std::optional<std::vector<uint8_t>> text = readWhole(file, limit, error);
  if (!text) {
    problems.push_back({path, 0, error});
    return std::nullopt;
  }
  LanguageDecoding decoded =
      decodeLanguageFile(originalSegment(piece, package), piece.count, *text);
  for (const LanguageProblem& warning : decoded.warnings) {
    warnings.push_back(
        {path, static_cast<int>(warning.line), warning.message, static_cast<int>(warning.column)});
  }
  if (!decoded.ok()) {
    for (const LanguageProblem& problem : decoded.problems) {
      problems.push_back({path, static_cast<int>(problem.line), problem.message,
                          static_cast<int>(problem.column)});
    }
    return std::nullopt;
  }
  return std::move(decoded.segment);
}

PieceEdit packLanguagePiece(PieceFile& file, const std::string& path, const Piece& piece,
                            std::span<const uint8_t> package, Problems& problems,
                            Problems& warnings) {
  PieceEdit edit{path, piece.name, piece.pos, {}, {}};
  const std::optional<LanguageSegment> segment =
      readLanguagePiece(file, path, piece, package, problems, warnings);
  if (!segment) {
    return edit;
  }
  edit.changes.addDifferences(piece.pos, originalSegment(piece, package), segment->bytes);
  edit.summary = plural(segment->stringsChanged, "string", "strings") + " changed, " +
                 std::to_string(segment->used) + " of " +
                 plural(segment->bytes.size(), "byte", "bytes") + ", " +
                 std::to_string(segment->room) + " left";
  return edit;
}

}  // namespace kelbo
