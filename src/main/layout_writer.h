// kelbo's writer: turns the layout, step by step as discovery reports it, into standard output,
// the files of the pieces and extract.log. Nothing here decides what a piece is.
#pragma once

#include <cstdint>
#include <optional>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "package/layout.h"

namespace kelbo {

inline constexpr int kSeekFailureStatus = 2;

class LayoutWriter : public LayoutSink {
 public:
  LayoutWriter(const PackageReader& package, const OutputFolder& folder, ExtractionLog& log,
               Console& console)
      : package_(package), folder_(folder), log_(log), console_(console) {}

  // Prints a message, or logs a piece and writes its file. False once a piece whose file was
  // created could not be positioned: the run ends there with status 2.
  bool step(const LayoutStep& step) override;

  // Where positioning failed, when it did.
  std::optional<int32_t> seekFailure() const { return seekFailure_; }
  // The number of pieces logged.
  int piecesWritten() const { return pieces_; }

 private:
  bool writePiece(const Piece& piece);
  void writeRaw(OutputFile& out, const Piece& piece);
  void writeText(OutputFile& out, const Piece& piece);
  void writeImage(OutputFile& out, const Piece& piece);

  const PackageReader& package_;
  const OutputFolder& folder_;
  ExtractionLog& log_;
  Console& console_;
  std::optional<int32_t> seekFailure_;
  int pieces_ = 0;
};

}  // namespace kelbo
