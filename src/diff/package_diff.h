// What changed between two packages, at the level of their layouts: the pieces, the address
// map, the strings of each language, the pixels of each image and the fonts' headers.
//
// The comparison walks the two collected layouts (without font candidates) and reads each
// piece's bytes from both packages as it compares it: it holds no more than the strings of one
// language, the pixels of one image, or a block of a raw piece of each package at a time. Each
// difference goes to a DiffSink as it is found, in the order of the layout: the pieces, the
// address map, the languages, the images, the fonts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/package_reader.h"
#include "package/layout.h"
#include "resources/languages.h"

namespace kelbo {

// One package as the comparison sees it.
struct DiffSide {
  const PackageReader& reader;
  const Layout& layout;
};

// A string of a language: its number (its line in lang_NNN.txt, from 1) and its bytes, the
// terminating zero byte included where the segment holds one.
struct DiffString {
  int number = 0;
  std::span<const uint8_t> bytes;
};

enum class StringChange { Added, Removed, Changed };

// The smallest rectangle that holds every differing pixel, in the picture's coordinates (the
// ILBM file's top row is row 0).
struct PixelBox {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t right = 0;   // inclusive
  uint32_t bottom = 0;  // inclusive
};

// An image whose pictures differ: the pieces on both sides, the differing pixels when both
// pictures have the same size and can be compared pixel by pixel.
struct ImageChange {
  const Piece* old = nullptr;  // absent for an added image
  const Piece* now = nullptr;  // absent for a removed image
  uint64_t differingPixels = 0;
  std::optional<PixelBox> box;
  // Pixel data that the writer does not convert (or of more pixels than a picture in memory
  // takes: kMostPicturedPixels), compared as bytes instead.
  std::optional<uint64_t> differingBytes;
};

// The name of a value of the address map or of a font header, with its values on each side.
struct ValueChange {
  std::string name;
  std::optional<int64_t> old;
  std::optional<int64_t> now;
};

class DiffSink {
 public:
  virtual ~DiffSink() = default;
  // The package's size.
  virtual void packageSize(int64_t old, int64_t now) = 0;
  // A piece in one package only (any kind but a language, an image or a font: those are
  // reported in their own parts).
  virtual void pieceAdded(const Piece& now) = 0;
  virtual void pieceRemoved(const Piece& old) = 0;
  // A piece of the same name at another offset or of another size.
  virtual void pieceMoved(const Piece& old, const Piece& now) = 0;
  virtual void pieceResized(const Piece& old, const Piece& now) = 0;
  // A raw piece's bytes: how many differ and the first, from the piece's start; bytes that
  // belong to a language, an image or a font inside the piece are left to their parts.
  virtual void pieceContent(const Piece& now, uint64_t differing, uint64_t first) = 0;
  // fw_all.bin's checksum byte as each package holds it.
  virtual void checksumByte(const Piece& old, const Piece& now) = 0;
  virtual void addressMapValue(const ValueChange& change) = 0;
  // A language in one package only.
  virtual void languageAdded(const Piece& now, int64_t strings) = 0;
  virtual void languageRemoved(const Piece& old, int64_t strings) = 0;
  // A language whose strings now stand in another slot, matched by their content: `old`'s
  // strings are compared with `now`'s after it.
  virtual void languageMoved(const Piece& old, const Piece& now, int64_t strings) = 0;
  virtual void string(const Piece& language, StringChange change,
                      const std::optional<DiffString>& old,
                      const std::optional<DiffString>& now) = 0;
  virtual void image(const ImageChange& change) = 0;
  virtual void fontAdded(const Piece& now) = 0;
  virtual void fontRemoved(const Piece& old) = 0;
  virtual void fontField(const Piece& font, const ValueChange& change) = 0;
};

// The differences counted by part, for the summary.
struct DiffCounts {
  int64_t pieces = 0;  // the package's size, pieces added, removed, moved, resized or changed
  int64_t addressMap = 0;
  int64_t languages = 0;  // languages added, removed or moved to another slot
  int64_t strings = 0;
  int64_t images = 0;
  int64_t fonts = 0;  // fonts added or removed, and header fields
  int64_t total() const { return pieces + addressMap + languages + strings + images + fonts; }
};

// Compares the two packages and reports every difference to `sink`.
DiffCounts comparePackages(const DiffSide& old, const DiffSide& now, DiffSink& sink);

// How a language's strings are paired, by their content: the longest run of equal strings in
// order (the strings in common before and after a change are matched first), and in each
// stretch between equal ones the removed and added strings paired in order as changed strings.
// Where a stretch is too long to match by content, its strings are paired by their place.
struct StringPairing {
  StringChange change;
  std::optional<size_t> old;  // index into the old strings
  std::optional<size_t> now;  // index into the new strings
};
std::vector<StringPairing> pairStrings(std::span<const std::span<const uint8_t>> old,
                                       std::span<const std::span<const uint8_t>> now);

// The strings of a language segment, as resources/languages.h splits them (up to the last
// non-empty one: the zero bytes after it are the language's room), each with its zero byte,
// the last one without it when the segment ends first.
std::vector<std::span<const uint8_t>> splitStrings(std::span<const uint8_t> segment);

}  // namespace kelbo
