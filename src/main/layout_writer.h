// kelbo's writer: turns the layout, step by step as discovery reports it, into standard output,
// the files of the pieces and extract.log. Nothing here decides what a piece is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "io/progress.h"
#include "main/early_copy.h"
#include "package/layout.h"

namespace kelbo {

// What the writer does beside the pieces; none of it changes standard output or extract.log.
struct WriterOptions {
  // Also write imageNNN.png beside each imageNNN.lbm that has a PNG picture. The pictures are
  // no pieces: extract.log does not list them.
  bool png = false;
  // Where a picture that cannot be written is reported ("kelbo: NAME: ..."); none: nowhere.
  std::FILE* errors = nullptr;
  // The folder's name as the user gave it, to name the pictures in those reports ("" for the
  // current folder).
  std::string folderName;
  // The progress line, when standard error is a terminal; none costs nothing.
  Progress* progress = nullptr;
  // Standard output is the same terminal as the progress line: the line is erased before
  // anything is printed and standard output is written out before the line is drawn again.
  bool progressSharesTerminal = false;
};

class LayoutWriter : public LayoutSink {
 public:
  LayoutWriter(const PackageReader& package, const OutputFolder& folder, ExtractionLog& log,
               Console& console, WriterOptions options = {})
      : package_(package),
        folder_(folder),
        log_(log),
        console_(console),
        options_(std::move(options)) {}

  // Prints a message, or logs a piece and writes its file. False once a piece whose file was
  // created could not be positioned: the run ends there with status 2.
  bool step(const LayoutStep& step) override;
  // "Found: %08Xh" for each, printed in one go.
  bool candidates(std::span<const int32_t> offsets) override;
  void package(const PackageFacts& facts) override { rejected_ = !facts.fwStart.has_value(); }
  // Creates the piece's file and copies all but its last byte while discovery goes on; its
  // step then logs it and gives its last byte.
  void placed(const Piece& piece) override;
  // Waits until every file is written and closed: after discovery, before the package is
  // looked at again or the files are read. The writer's end does the same.
  void finish();

  // Where positioning failed, when it did.
  std::optional<int32_t> seekFailure() const { return seekFailure_; }
  // The number of pieces logged.
  int piecesWritten() const { return pieces_; }
  // The header check rejected the package ("Invalid magic", "Size's Mismatch").
  bool rejected() const { return rejected_; }
  // The pieces whose files were written with FF padding past the end of the package.
  int paddedPieces() const { return padded_; }
  // The pieces whose files could not be written or closed, each said on standard error.
  int failedPieces() const { return failed_; }

 private:
  bool writePiece(const Piece& piece);
  // Closes a piece's file; a write or close that failed is said ("kelbo: DIR/NAME: reason").
  void closePiece(OutputFile& out, const std::string& name);
  void endCopy(std::unique_ptr<EarlyCopy>& copy);
  void sayFailed(const std::string& name, int error);
  // `line` on standard error, after what standard output holds so far; nothing without one.
  void sayOnError(const std::string& line);
  // `name` in the folder the user named, as the user would write it.
  std::string inFolder(const std::string& name) const;
  void writePicture(const Piece& piece, std::span<const uint8_t> pixels,
                    const ImageDescriptor& descriptor);
  void showProgress(int64_t bytesDone, bool afterPiece);
  void writeRaw(OutputFile& out, const Piece& piece);
  uint8_t lastByte(const Piece& piece);
  void writeText(OutputFile& out, const Piece& piece);
  void writeImage(OutputFile& out, const Piece& piece);

  const PackageReader& package_;
  const OutputFolder& folder_;
  ExtractionLog& log_;
  Console& console_;
  WriterOptions options_;
  std::optional<int32_t> seekFailure_;
  int pieces_ = 0;
  int padded_ = 0;
  int failed_ = 0;
  bool rejected_ = false;
  int64_t bytesDone_ = 0;
  bool printed_ = false;  // standard output not yet written out past the progress line
  // The placed piece whose file is being written, until its step; then until the file is
  // done, at the writer's end.
  std::unique_ptr<EarlyCopy> early_;
  std::unique_ptr<EarlyCopy> ending_;
};

}  // namespace kelbo
