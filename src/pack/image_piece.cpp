#include "pack/image_piece.h"

#include <optional>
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

}  // namespace

PieceEdit packImagePiece(const std::string& folder, const Piece& piece,
                         const PackageReader& package, bool emptyIsMissing, Problems& problems,
                         const ForeignSideFiles& foreign) {
  const std::string lbmPath = folder + "/" + piece.name;
  const std::string pngPath = sideFileName(lbmPath, ".png");
  PieceEdit edit{lbmPath, piece.name, piece.pos, {}, {}};

  // The image as kelbo read it: its pixel data, then its descriptor.
  const int64_t pixelBytes = int64_t{piece.count} - ImageDescriptor::kSize;
  const auto* image = std::get_if<ImageDetail>(&piece.detail);
  const std::optional<ImageDescriptor> descriptor =
      image != nullptr ? std::optional(image->descriptor) : std::nullopt;
  const std::span<const uint8_t> pixels =
      piece.pos >= 0 && pixelBytes > 0 && package.holds(piece.pos, pixelBytes)
          ? package.bytes().subspan(static_cast<size_t>(piece.pos), static_cast<size_t>(pixelBytes))
          : std::span<const uint8_t>{};
  const std::optional<uint64_t> ilbmSize =
      descriptor && pixelBytes >= 0 ? ilbmFileSize(static_cast<size_t>(pixelBytes), *descriptor)
                                    : std::nullopt;
  const bool packable = ilbmSize && heldInFull(descriptor->depth);

  PictureFrame frame{0, 0, false, ilbmSize.value_or(0)};
  if (packable) {
    frame = PictureFrame{descriptor->width, descriptor->height, true, 0};
  }
  std::string error;
  std::optional<std::vector<uint8_t>> lbm;
  if (std::optional<PieceFile> file = openPieceFile(lbmPath, error)) {
    if (!(emptyIsMissing && file->size == 0)) {
      // A FORM longer than kelbo's file is an edit of an image that cannot be packed; a picture
      // of another size than the image is refused before its pixel data is read.
      lbm = readIlbmPicture(*file, frame, error);
      if (!lbm && packable) {
        problems.push_back({lbmPath, 0, error});
        return edit;
      }
    }
  } else if (!error.empty()) {
    problems.push_back({lbmPath, 0, error});
    return edit;
  }
  // kelbo's file: the converted image, or nothing where it refused the image.
  const bool lbmEdited =
      lbm ? !(descriptor && pixelBytes >= 0 ? matchesIlbm(*lbm, pixels, *descriptor) : lbm->empty())
          : !error.empty();  // unread: longer than kelbo's file
  std::optional<PieceFile> pngFile =
      foreign.has(pngPath) ? std::nullopt : openPieceFile(pngPath, error);
  if (!pngFile && !error.empty()) {
    problems.push_back({pngPath, 0, error});
    return edit;
  }

  if (!packable) {
    const std::string why =
        !ilbmSize ? "kelbo left this image's file empty (it could not convert it), so it cannot "
                    "be edited"
                  : "an image of depth " + std::to_string(descriptor->depth) +
                        " cannot be packed (only depths 1, 2 and 4); leave its file as kelbo wrote "
                        "it";
    if (lbmEdited) {
      problems.push_back({lbmPath, 0, why});
    }
    if (pngFile) {
      problems.push_back({pngPath, 0, why});
    }
    return edit;
  }

  std::optional<EncodedImage> fromLbm;
  if (lbm && lbmEdited) {
    fromLbm = encodeFile(lbmPath, readIlbm(*lbm), *descriptor, pixels, problems);
  }
  std::optional<EncodedImage> fromPng;
  if (pngFile) {
    std::optional<std::vector<uint8_t>> png = readPngPicture(*pngFile, frame, error);
    if (!png) {
      problems.push_back({pngPath, 0, error});
    } else {
      fromPng = encodeFile(pngPath, readPng(*png), *descriptor, pixels, problems);
    }
  }
  const auto differs = [&](const std::optional<EncodedImage>& image) {
    return image &&
           !std::equal(image->pixels.begin(), image->pixels.end(), pixels.begin(), pixels.end());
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
  edit.changes.addDifferences(piece.pos, pixels, chosen->pixels);
  edit.summary = plural(chosen->changedPixels, "pixel", "pixels") + " changed";
  if (chosen->inexactPixels > 0) {
    edit.summary += ", " + plural(chosen->inexactPixels, "pixel was", "pixels were") +
                    " not exactly a grey of the palette (" +
                    (chosen->inexactPixels == 1 ? "at " : "the first at ") +
                    namedPositions(chosen->firstInexact) + ")";
  }
  return edit;
}

}  // namespace kelbo
