// kelbo-diff --json: the report as one JSON document, for scripts. Its schema is
// docs/diff.schema.json; what each field means is said there.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "diff/package_diff.h"

namespace kelbo {

// Gathers the differences as they come, the strings in their full text form; the document
// grows with the differences only.
class JsonDiff : public DiffSink {
 public:
  using Json = nlohmann::ordered_json;

  JsonDiff(const std::string& oldPath, const std::string& newPath);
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
  void languageMoved(const Piece& old, const Piece& now, int64_t strings) override;
  void string(const Piece& language, StringChange change, const std::optional<DiffString>& old,
              const std::optional<DiffString>& now) override;
  void image(const ImageChange& change) override;
  void fontAdded(const Piece& now) override;
  void fontRemoved(const Piece& old) override;
  void fontField(const Piece& font, const ValueChange& change) override;

  // The whole document, indented by two spaces and ending in a line end, with the summary of
  // `counts` and the exit status.
  std::string document(const DiffCounts& counts, int status);

 private:
  Json doc_;
};

}  // namespace kelbo
