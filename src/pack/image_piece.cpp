#include "pack/image_piece.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "forms/ilbm_writer.h"
#include "pack/ilbm_reader.h"
#include "pack/image_encoder.h"
#include "pack/picture_file.h"
#include "pack/piece_file.h"
#include "pack/png_reader.h"
#include "resources/image_descriptor.h"
#include "resources/pixel_layout.h"

namespace kelbo {

namespace {

// The new pixel data that one edited picture file stands for.
std::optional<EncodedImage> encodeFile(const std::string& path, const PictureResult& read,
                                       const ImageDescriptor& descriptor,
                                       std::span<const uint8_t> pixels, Problems& problems) {
  if (!read.picture) {
    problems.push_back({path, 0, read.error});
    return std::nullopt;
  }
  if (read.picture->transparentPixels > 0) {
    problems.push_back({path, 0,
                        plural(read.picture->transparentPixels, "pixel is", "pixels are") +
                            " transparent (" +
                            (read.picture->transparentPixels == 1 ? "at " : "the first at ") +
                            namedPositions(read.picture->firstTransparent) +
                            "); the display has none: flatten the picture onto a background"});
    return std::nullopt;
  }
  EncodeResult encoded = encodeImage(*read.picture, descriptor, pixels);
  if (!encoded.image) {
    problems.push_back({path, 0, encoded.error});
    return std::nullopt;
  }
  return std::move(encoded.image);
}

// The image as kelbo read it from the package: its pixel data, then its descriptor.
struct OriginalImage {
  int64_t pixelBytes = 0;  // the piece's count less the descriptor's
  std::optional<ImageDescriptor> descriptor;
  std::span<const uint8_t> pixels;   // none where the package does not hold them all
  std::optional<uint64_t> ilbmSize;  // the size of kelbo's file; none where it left it empty
  bool packable = false;             // converted, and of a depth that can be packed
  PictureFrame frame;                // what a picture file of the image must be
};

OriginalImage originalImage(const Piece& piece, const PackageReader& package) {
  OriginalImage image;
  image.pixelBytes = int64_t{piece.count} - ImageDescriptor::kSize;
  if (const auto* detail = std::get_if<ImageDetail>(&piece.detail)) {
    image.descriptor = detail->descriptor;
  }
  if (piece.pos >= 0 && image.pixelBytes > 0 && package.holds(piece.pos, image.pixelBytes)) {
    image.pixels = package.bytes().subspan(static_cast<size_t>(piece.pos),
                                           static_cast<size_t>(image.pixelBytes));
  }
  if (image.descriptor && image.pixelBytes >= 0) {
    image.ilbmSize = ilbmFileSize(static_cast<size_t>(image.pixelBytes), *image.descriptor);
  }
  image.packable = image.ilbmSize && heldInFull(image.descriptor->depth);
  image.frame = image.packable
                    ? PictureFrame{image.descriptor->width, image.descriptor->height, true, 0}
                    : PictureFrame{0, 0, false, image.ilbmSize.value_or(0)};
  return image;
}

// Reads the .lbm file into `lbm` (left empty where the file is missing, or empty and taken as
// missing). A FORM longer than kelbo's file is an edit of an image that cannot be packed: it
// stays unread, with `error` set. False, with a problem, where the file of a packable image
// cannot be read.
bool readLbmFile(const std::string& lbmPath, const OriginalImage& image, bool emptyIsMissing,
                 std::optional<std::vector<uint8_t>>& lbm, std::string& error, Problems& problems) {
  std::optional<PieceFile> file = openPieceFile(lbmPath, error);
  if (!file) {
    if (!error.empty()) {
      problems.push_back({lbmPath, 0, error});
      return false;
    }
    return true;
  }
  if (emptyIsMissing && file->size == 0) {
    return true;
  }
  // A picture of another size than the image is refused before its pixel data is read.
  lbm = readIlbmPicture(*file, image.frame, error);
  if (!lbm && image.packable) {
    problems.push_back({lbmPath, 0, error});
    return false;
  }
  return true;
}

// Why an image that is not packable cannot be edited.
std::string notPackable(const OriginalImage& image) {
  return !image.ilbmSize
             ? "kelbo left this image's file empty (it could not convert it), so it cannot be "
               "edited"
             : "an image of depth " + std::to_string(image.descriptor->depth) +
                   " cannot be packed (only depths 1, 2 and 4); leave its file as kelbo wrote it";
}

// The new pixel data of the .png file, if it can be read and encoded.
std::optional<EncodedImage> encodePngFile(const std::string& pngPath, PieceFile& pngFile,
                                          const OriginalImage& image, Problems& problems) {
  std::string error;
  std::optional<std::vector<uint8_t>> png = readPngPicture(pngFile, image.frame, error);
  if (!png) {
    problems.push_back({pngPath, 0, error});
    return std::nullopt;
  }
  return encodeFile(pngPath, readPng(*png), *image.descriptor, image.pixels, problems);
}

// The warning of the pixels that were not exactly a grey of the palette; none where all were.
void warnOfInexactPixels(const EncodedImage& chosen, const std::string& file, Problems& warnings) {
  if (chosen.inexactPixels > 0) {
    warnings.push_back({file, 0,
                        plural(chosen.inexactPixels, "pixel was", "pixels were") +
                            " not exactly a grey of the palette (" +
                            (chosen.inexactPixels == 1 ? "at " : "the first at ") +
                            namedPositions(chosen.firstInexact) + "): packed as the nearest grey"});
  }
}

}  // namespace

PieceEdit packImagePiece(const std::string& folder, const Piece& piece,
                         const PackageReader& package, bool emptyIsMissing, Problems& problems,
                         Problems& warnings) {
  const std::string lbmPath = folder + "/" + piece.name;
  const std::string pngPath = sideFileName(lbmPath, ".png");
  PieceEdit edit{lbmPath, piece.name, piece.pos, {}, {}};
  const OriginalImage image = originalImage(piece, package);

  std::string error;
  std::optional<std::vector<uint8_t>> lbm;
  if (!readLbmFile(lbmPath, image, emptyIsMissing, lbm, error, problems)) {
    return edit;
  }
  // kelbo's file: the converted image, or nothing where it refused the image.
  const bool lbmEdited = lbm ? !(image.descriptor && image.pixelBytes >= 0
                                     ? matchesIlbm(*lbm, image.pixels, *image.descriptor)
                                     : lbm->empty())
                             : !error.empty();  // unread: longer than kelbo's file
  std::optional<PieceFile> pngFile = openPieceFile(pngPath, error);
  if (!pngFile && !error.empty()) {
    problems.push_back({pngPath, 0, error});
    return edit;
  }

  if (!image.packable) {
    if (lbmEdited) {
      problems.push_back({lbmPath, 0, notPackable(image)});
    }
    if (pngFile) {
      problems.push_back({pngPath, 0, notPackable(image)});
    }
    return edit;
  }

  std::optional<EncodedImage> fromLbm;
  if (lbm && lbmEdited) {
    fromLbm = encodeFile(lbmPath, readIlbm(*lbm), *image.descriptor, image.pixels, problems);
  }
  std::optional<EncodedImage> fromPng;
  if (pngFile) {
    fromPng = encodePngFile(pngPath, *pngFile, image, problems);
  }
  const auto differs = [&image](const std::optional<EncodedImage>& encoded) {
    return encoded && !std::equal(encoded->pixels.begin(), encoded->pixels.end(),
                                  image.pixels.begin(), image.pixels.end());
  };
  if (differs(fromLbm) && differs(fromPng) && fromLbm->pixels != fromPng->pixels) {
    problems.push_back({lbmPath, 0,
                        "differs from the original image, and so does " + pngPath +
                            ", in other pixels: keep the edit in one of them"});
    return edit;
  }
  const std::optional<EncodedImage>& chosen = differs(fromLbm) ? fromLbm : fromPng;
  if (!differs(chosen)) {
    return edit;
  }
  if (&chosen == &fromPng) {
    edit.file = pngPath;
  }
  edit.changes.addDifferences(piece.pos, image.pixels, chosen->pixels);
  edit.summary = plural(chosen->changedPixels, "pixel", "pixels") + " changed";
  warnOfInexactPixels(*chosen, edit.file, warnings);
  return edit;
}

}  // namespace kelbo
