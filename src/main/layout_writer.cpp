#include "main/layout_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <variant>
#include <vector>

#include "forms/ilbm_writer.h"
#include "forms/image_pixels.h"
#include "io/escaped_text.h"
#include "io/wrap32.h"
#include "main/diagnostics.h"
#include "main/run_lines.h"
#include "pictures/png_picture.h"

namespace kelbo {

bool LayoutWriter::step(const LayoutStep& step) {
  if (const auto* candidate = std::get_if<FontCandidate>(&step)) {
    return candidates(std::span(&candidate->offset, 1));
  }
  if (const auto* message = std::get_if<Message>(&step)) {
    console_.print(message->text);
    if (options_.progress != nullptr) {
      showProgress(bytesDone_, false);
    }
    return true;
  }
  const auto& piece = std::get<Piece>(step);
  if (options_.progress == nullptr) {
    return writePiece(piece);
  }
  const bool goOn = writePiece(piece);
  showProgress(int64_t{piece.pos} + (piece.count > 0 ? piece.count : 0), true);
  return goOn;
}

bool LayoutWriter::candidates(std::span<const int32_t> offsets) {
  console_.printHex8Lines(kCandidateBefore, offsets, kCandidateAfter);
  if (options_.progress != nullptr && !offsets.empty()) {
    showProgress(offsets.back(), false);
  }
  return true;
}

// Only with a progress line. On a terminal that standard output shares, the line is erased
// before anything printed can reach the terminal and drawn again only after a piece, once what
// was printed has been written out; elsewhere it follows the font scan's candidates too.
void LayoutWriter::showProgress(int64_t bytesDone, bool afterPiece) {
  bytesDone_ = std::max(bytesDone_, bytesDone);
  if (options_.progressSharesTerminal) {
    if (!afterPiece) {
      options_.progress->clear();
      printed_ = true;
      return;
    }
    if (printed_) {
      options_.progress->clear();
      console_.flush();
      printed_ = false;
    }
  }
  options_.progress->update(bytesDone_, pieces_);
}

// The body of a big raw piece is copied while discovery reads the package for what comes after
// it. Only the file is touched: its log line, its messages and its last byte wait for its
// step. A file that cannot be created now is left to the step, which reports it.
void LayoutWriter::placed(const Piece& piece) {
  if (piece.kind != ExtractKind::RAW || piece.seekFailure || piece.count <= 1 || early_) {
    return;
  }
  std::optional<OutputFile> out = folder_.create(piece.name, package_.identity());
  if (out) {
    early_ = std::make_unique<EarlyCopy>(package_, piece, std::move(*out));
  }
}

void LayoutWriter::finish() {
  early_.reset();
  endCopy(ending_);
}

void LayoutWriter::endCopy(std::unique_ptr<EarlyCopy>& copy) {
  if (copy && !copy->finish()) {
    sayFailed(copy->piece().name, copy->error());
  }
  copy.reset();
}

void LayoutWriter::closePiece(OutputFile& out, const std::string& name) {
  if (!out.close()) {
    sayFailed(name, out.error());
  }
}

void LayoutWriter::sayFailed(const std::string& name, int error) {
  ++failed_;
  sayOnError(fileErrorLine(inFolder(name), "", error));
}

// Standard output first, so that the line follows what was printed before it.
void LayoutWriter::sayOnError(const std::string& line) {
  if (options_.errors == nullptr) {
    return;
  }
  console_.flush();
  std::fputs(line.c_str(), options_.errors);
  std::fflush(options_.errors);
}

std::string LayoutWriter::inFolder(const std::string& name) const {
  return options_.folderName.empty() ? name : options_.folderName + "/" + name;
}

// The piece's log line first; then its file. A file that cannot be created is reported and
// the run goes on; one that is created but cannot be positioned ends the run, left empty.
bool LayoutWriter::writePiece(const Piece& piece) {
  log_.writeLine(piece.name, piece.pos, piece.count, kGap);
  ++pieces_;
  if (early_ && early_->piece().name == piece.name && early_->piece().pos == piece.pos &&
      early_->piece().count == piece.count) {
    // Its file is being written already: only its last byte is left to give.
    if (paddedWithFF(piece, package_.size())) {
      ++padded_;
    }
    early_->end(lastByte(piece));
    ending_ = std::move(early_);
    return true;
  }
  early_.reset();  // placed, but its step never came: its file is left as it is
  std::optional<OutputFile> out = folder_.create(piece.name, package_.identity());
  if (!out) {
    console_.printf("File [%s] open error\n", piece.name.c_str());
    printed_ = true;
    return true;
  }
  if (piece.seekFailure) {
    closePiece(*out, piece.name);
    console_.print(seekFailureLine(*piece.seekFailure));
    printed_ = true;
    seekFailure_ = piece.seekFailure;
    return false;
  }
  if (paddedWithFF(piece, package_.size())) {
    ++padded_;
  }
  switch (piece.kind) {
    case ExtractKind::RAW:
      writeRaw(*out, piece);
      break;
    case ExtractKind::TEXT:
      writeText(*out, piece);
      break;
    case ExtractKind::IMAGE:
      writeImage(*out, piece);
      break;
  }
  closePiece(*out, piece.name);
  return true;
}

// The bytes as they are, FF past the end of the package, and the final byte.
void LayoutWriter::writeRaw(OutputFile& out, const Piece& piece) {
  const int64_t body = piece.rawBytes() - 1;
  const uint64_t copied = out.copyRange(package_, piece.pos, static_cast<uint64_t>(body));
  out.fill(kPastEnd, static_cast<uint64_t>(body) - copied);
  out.put(lastByte(piece));
}

// The final byte of a raw piece: for fw_all.bin the one that makes the sum 0, said when it
// differs from the package's.
uint8_t LayoutWriter::lastByte(const Piece& piece) {
  if (piece.checksum) {
    if (const std::string line = checksumLine(*piece.checksum); !line.empty()) {
      console_.print(line);
      printed_ = true;
    }
    return piece.checksum->corrected;
  }
  const int64_t body = piece.rawBytes() - 1;
  return package_.byteAt(int64_t{piece.pos} + body, kPastEnd);
}

// NUL-terminated strings as escaped text, one string a line. Bytes past the end of the
// package are not written: the file holds only what the package holds.
void LayoutWriter::writeText(OutputFile& out, const Piece& piece) {
  std::vector<uint8_t> bytes(size_t{1} << 16);
  std::array<uint8_t, 1 << 16> block;
  for (int64_t done = 0; done < piece.count;) {
    const auto step = static_cast<size_t>(std::min<int64_t>(piece.count - done, bytes.size()));
    const size_t got = package_.read(int64_t{piece.pos} + done, std::span(bytes.data(), step));
    for (std::span<const uint8_t> rest(bytes.data(), got); !rest.empty();) {
      out.write(block.data(), renderTextBlock(rest, block));
    }
    if (got < step) {
      break;
    }
    done += static_cast<int64_t>(got);
  }
}

// The pixel data, read again from the package, as an ILBM picture. An image the writer
// refuses, or whose buffers cannot be had, leaves its file empty; the walk goes on.
void LayoutWriter::writeImage(OutputFile& out, const Piece& piece) {
  const auto& image = std::get<ImageDetail>(piece.detail);
  if (!image.converted) {
    if (ilbmHasTooManyPixels(image.descriptor)) {
      sayOnError(
          tooManyPixelsLine(inFolder(piece.name), image.descriptor.width, image.descriptor.height));
    }
    return;
  }
  // Pixel bytes that are gone since discovery read as zeros.
  std::vector<uint8_t> pixels;
  try {
    pixels = imagePixelData(package_, piece);
    // Its buffers are had before its first byte is written.
    writeIlbm(out, pixels, image.descriptor);
  } catch (const std::bad_alloc&) {
    sayFailed(piece.name, ENOMEM);
    return;
  }
  if (marksShortBody(piece)) {
    console_.print(kShortBodyMark);
    printed_ = true;
  }
  if (options_.png && hasPngPicture(pixels.size(), image.descriptor)) {
    writePicture(piece, pixels, image.descriptor);
  }
}

// imageNNN.png beside imageNNN.lbm. A picture that cannot be written is said on standard
// error only: standard output and extract.log stay those of a run without pictures.
void LayoutWriter::writePicture(const Piece& piece, std::span<const uint8_t> pixels,
                                const ImageDescriptor& descriptor) {
  const std::string name = sideFileName(piece.name, ".png");
  const std::vector<uint8_t> png = renderPng(pixels, descriptor);
  std::optional<OutputFile> out = folder_.create(name, package_.identity());
  const int createError = errno;
  bool written = false;
  if (out && !png.empty()) {
    out->write(png);
    written = out->close();
  } else if (out) {
    out->close();
  }
  if (!written) {
    const int error =
        !out ? folder_.createFailure(name, createError) : (png.empty() ? EINVAL : EIO);
    sayOnError(fileErrorLine(inFolder(name), "picture not written", error));
  }
}

}  // namespace kelbo
