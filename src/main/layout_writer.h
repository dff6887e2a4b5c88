// kelbo's writer: turns the layout, step by step as discovery reports it, into standard output,
// the files of the pieces and extract.log. Nothing here decides what a piece is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "io/progress.h"
#include "package/layout.h"

namespace kelbo {

inline constexpr int kSeekFailureStatus = 2;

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
  // step then logs it and ends it as any piece.
  void placed(const Piece& piece) override;

  // Where positioning failed, when it did.
  std::optional<int32_t> seekFailure() const { return seekFailure_; }
  // The number of pieces logged.
  int piecesWritten() const { return pieces_; }
  // The header check rejected the package ("Invalid magic", "Size's Mismatch").
  bool rejected() const { return rejected_; }
  // The pieces whose files were written with FF padding past the end of the package.
  int paddedPieces() const { return padded_; }

 private:
  bool writePiece(const Piece& piece);
  void writePicture(const Piece& piece, std::span<const uint8_t> pixels,
                    const ImageDescriptor& descriptor);
  void showProgress(int64_t bytesDone, bool afterPiece);
  // The piece's file, and how much of its body is copied: the early copy when it is this
  // piece's, otherwise a new file and nothing yet.
  struct Started {
    std::optional<OutputFile> out;
    std::optional<uint64_t> copied;
  };
  Started start(const Piece& piece);
  void writeRaw(OutputFile& out, const Piece& piece, std::optional<uint64_t> copied);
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
  bool rejected_ = false;
  int64_t bytesDone_ = 0;
  bool printed_ = false;  // standard output not yet written out past the progress line
  // The body of a placed piece, copied by a worker of its own from placed() until its step
  // (the worker is joined there, or when the writer ends).
  struct EarlyCopy {
    Piece piece;
    OutputFile out;
    uint64_t copied = 0;
    std::jthread worker;
  };
  std::unique_ptr<EarlyCopy> early_;
};

}  // namespace kelbo
