#include "main/layout_writer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <variant>
#include <vector>

#include "io/escaped_text.h"
#include "io/wrap32.h"
#include "main/diagnostics.h"
#include "resources/ilbm_writer.h"
#include "resources/png_picture.h"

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
  console_.printHex8Lines("Found: ", offsets, "h\n");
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

namespace {

// A new thread starts on its parent's processor and can wait there for longer than the copy
// takes before the scheduler moves it: the worker is sent to the process's other processors
// from the start, where it has any. The system may still move either thread later.
void startElsewhere(std::jthread& worker) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int here = ::sched_getcpu();
  if (here < 0 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
      !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) {
    return;
  }
  CPU_CLR(here, &allowed);
  ::pthread_setaffinity_np(worker.native_handle(), sizeof allowed, &allowed);
}

}  // namespace

// The body of a big raw piece is copied by the kernel while discovery reads the package for
// what comes after it, on the other processor where there is one. Only the file is touched:
// its log line, its messages and its last byte wait for its step. A file that cannot be
// created now is left to the step, which reports it.
void LayoutWriter::placed(const Piece& piece) {
  if (piece.kind != ExtractKind::RAW || piece.seekFailure || piece.count <= 1 || early_) {
    return;
  }
  std::optional<OutputFile> out = folder_.create(piece.name, package_.identity());
  if (!out) {
    return;
  }
  early_ = std::make_unique<EarlyCopy>(EarlyCopy{piece, std::move(*out), 0, {}});
  EarlyCopy& copy = *early_;
  copy.worker = std::jthread([this, &copy] {
    copy.copied = copy.out.copyRange(package_, copy.piece.pos,
                                     static_cast<uint64_t>(int64_t{copy.piece.count} - 1));
  });
  startElsewhere(copy.worker);
}

LayoutWriter::Started LayoutWriter::start(const Piece& piece) {
  Started started;
  if (early_) {
    early_->worker.join();
    const Piece& placed = early_->piece;
    if (placed.name == piece.name && placed.pos == piece.pos && placed.count == piece.count) {
      started.out = std::move(early_->out);
      started.copied = early_->copied;
    }
    early_.reset();
    if (started.out) {
      return started;
    }
  }
  started.out = folder_.create(piece.name, package_.identity());
  return started;
}

// The piece's log line first; then its file. A file that cannot be created is reported and
// the run goes on; one that is created but cannot be positioned ends the run, left empty.
bool LayoutWriter::writePiece(const Piece& piece) {
  log_.writeLine(piece.name, piece.pos, piece.count, kGap);
  ++pieces_;
  auto [out, copied] = start(piece);
  if (!out) {
    console_.printf("File [%s] open error\n", piece.name.c_str());
    printed_ = true;
    return true;
  }
  if (piece.seekFailure) {
    out->close();
    console_.printf("fseek Error at pos %Xh\n", hex32(*piece.seekFailure));
    printed_ = true;
    seekFailure_ = piece.seekFailure;
    return false;
  }
  if (paddedWithFF(piece, package_.size())) {
    ++padded_;
  }
  switch (piece.kind) {
    case ExtractKind::RAW:
      writeRaw(*out, piece, copied);
      break;
    case ExtractKind::TEXT:
      writeText(*out, piece);
      break;
    case ExtractKind::IMAGE:
      writeImage(*out, piece);
      break;
  }
  out->close();
  return true;
}

// The bytes as they are (those of the body already `copied`, when they are), FF past the end
// of the package, and the final byte: for fw_all.bin the one that makes the sum 0.
void LayoutWriter::writeRaw(OutputFile& out, const Piece& piece, std::optional<uint64_t> early) {
  const int64_t body = piece.count > 1 ? int64_t{piece.count} - 1 : 0;
  const uint64_t copied =
      early ? *early : out.copyRange(package_, piece.pos, static_cast<uint64_t>(body));
  out.fill(kPastEnd, static_cast<uint64_t>(body) - copied);
  if (piece.checksum) {
    if (piece.checksum->stored != piece.checksum->corrected) {
      console_.printf("CRC corrected from %.2X to %.2X\n", piece.checksum->stored,
                      piece.checksum->corrected);
      printed_ = true;
    }
    out.put(piece.checksum->corrected);
  } else {
    out.put(package_.byteAt(int64_t{piece.pos} + body, kPastEnd));
  }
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

// The pixel data, read again from the package, as an ILBM picture.
void LayoutWriter::writeImage(OutputFile& out, const Piece& piece) {
  const auto& image = std::get<ImageDetail>(piece.detail);
  if (!image.converted) {
    return;
  }
  std::vector<uint8_t> pixels = package_.bytesAt(
      piece.pos, static_cast<size_t>(int64_t{piece.count} - ImageDescriptor::kSize));
  // Pixel bytes that are gone since discovery read as zeros.
  pixels.resize(static_cast<size_t>(int64_t{piece.count} - ImageDescriptor::kSize), 0);
  writeIlbm(out, pixels, image.descriptor);
  if (image.shortBody) {
    console_.print("Q");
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
  const size_t dot = piece.name.rfind('.');
  const std::string name = piece.name.substr(0, dot) + ".png";
  const std::string shownName =
      options_.folderName.empty() ? name : options_.folderName + "/" + name;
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
  if (!written && options_.errors != nullptr) {
    const int error =
        !out ? createFailure(folder_, name, createError) : (png.empty() ? EINVAL : EIO);
    console_.flush();
    std::fputs(fileErrorLine(shownName, "picture not written", error).c_str(), options_.errors);
  }
}

}  // namespace kelbo
