#include "main/layout_writer.h"

#include <array>
#include <variant>
#include <vector>

#include "io/escaped_text.h"
#include "io/wrap32.h"
#include "resources/ilbm_writer.h"

namespace kelbo {

bool LayoutWriter::step(const LayoutStep& step) {
  if (const auto* candidate = std::get_if<FontCandidate>(&step)) {
    console_.printHex8("Found: ", hex32(candidate->offset), "h\n");
    return true;
  }
  if (const auto* message = std::get_if<Message>(&step)) {
    console_.print(message->text);
    return true;
  }
  return writePiece(std::get<Piece>(step));
}

// The piece's log line first; then its file. A file that cannot be created is reported and
// the run goes on; one that is created but cannot be positioned ends the run, left empty.
bool LayoutWriter::writePiece(const Piece& piece) {
  log_.writeLine(piece.name, piece.pos, piece.count, kGap);
  ++pieces_;
  std::optional<OutputFile> out = folder_.create(piece.name, package_.identity());
  if (!out) {
    console_.printf("File [%s] open error\n", piece.name.c_str());
    return true;
  }
  if (piece.seekFailure) {
    out->close();
    console_.printf("fseek Error at pos %Xh\n", hex32(*piece.seekFailure));
    seekFailure_ = piece.seekFailure;
    return false;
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
  out->close();
  return true;
}

// The bytes as they are, FF past the end of the package, and the final byte: for fw_all.bin
// the one that makes the sum 0.
void LayoutWriter::writeRaw(OutputFile& out, const Piece& piece) {
  const int64_t body = piece.count > 1 ? int64_t{piece.count} - 1 : 0;
  const uint64_t copied = out.copyRange(package_, piece.pos, static_cast<uint64_t>(body));
  out.fill(kPastEnd, static_cast<uint64_t>(body) - copied);
  if (piece.checksum) {
    if (piece.checksum->stored != piece.checksum->corrected) {
      console_.printf("CRC corrected from %.2X to %.2X\n", piece.checksum->stored,
                      piece.checksum->corrected);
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
  }
}

}  // namespace kelbo
