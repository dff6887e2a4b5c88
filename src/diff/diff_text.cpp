/*
 * Writes the plain-text report: each difference callback prints its lines to out_ as soon as it is
 * called, and diffSummary gives the closing line. The shared helpers (hex, plural, differing) fix
 * the wording the other formats reuse: offsets as eight upper-case hex digits followed by 'h', and
 * counts with singular or plural nouns and verbs.
 */
#include "diff/diff_text.h"

#include <cinttypes>
#include <string_view>
#include <variant>

#include "io/escaped_text.h"

namespace kelbo {

// Only the low 32 bits are printed. For example, 4660 gives "00001234h" and -1 gives "FFFFFFFFh";
// the nine characters and the terminating zero fit the buffer.
std::string hex(int64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32 "h", static_cast<uint32_t>(value));
  return text;
}

namespace {

// Only a count of exactly 1 takes the singular, so 0 gives "0 bytes".
std::string plural(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "1 byte differs", "2 bytes differ".
std::string differing(int64_t count, const char* one, const char* many) {
  return plural(count, one, many) + (count == 1 ? " differs" : " differ");
}

std::string shape(const ImageDescriptor& d) {
  return std::to_string(d.width) + "x" + std::to_string(d.height) + ", depth " +
         std::to_string(d.depth);
}

const ImageDescriptor& descriptorOf(const Piece& piece) {
  return std::get<ImageDetail>(piece.detail).descriptor;
}

std::string optionalHex(const std::optional<int64_t>& value) {
  return value ? hex(*value) : std::string("none");
}

}  // namespace

// Categories with a zero count are left out. For example, totals of 1 piece and 2 strings give "3
// differences: 1 piece, 2 strings", and no differences give "0 differences".
std::string diffSummary(const DiffCounts& counts) {
  std::string text = plural(counts.total(), "difference", "differences");
  const std::pair<int64_t, std::pair<const char*, const char*>> parts[] = {
      {counts.pieces, {"piece", "pieces"}},
      {counts.addressMap, {"address map value", "address map values"}},
      {counts.languages, {"language", "languages"}},
      {counts.strings, {"string", "strings"}},
      {counts.images, {"image", "images"}},
      {counts.fonts, {"font", "fonts"}},
  };
  // The colon goes before the first category that is shown, and commas before the rest.
  const char* separator = ": ";
  for (const auto& [count, names] : parts) {
    if (count > 0) {
      text += separator + plural(count, names.first, names.second);
      separator = ", ";
    }
  }
  return text;
}

void TextDiff::packageSize(int64_t old, int64_t now) {
  std::fprintf(out_, "package: %" PRId64 " bytes, now %" PRId64 "\n", old, now);
}

void TextDiff::pieceAdded(const Piece& now) {
  std::fprintf(out_, "%s: added at %s, %s\n", now.name.c_str(), hex(now.pos).c_str(),
               plural(now.count, "byte", "bytes").c_str());
}

void TextDiff::pieceRemoved(const Piece& old) {
  std::fprintf(out_, "%s: removed from %s, %s\n", old.name.c_str(), hex(old.pos).c_str(),
               plural(old.count, "byte", "bytes").c_str());
}

void TextDiff::pieceMoved(const Piece& old, const Piece& now) {
  std::fprintf(out_, "%s: moved from %s to %s\n", now.name.c_str(), hex(old.pos).c_str(),
               hex(now.pos).c_str());
}

void TextDiff::pieceResized(const Piece& old, const Piece& now) {
  std::fprintf(out_, "%s: %s, now %s\n", now.name.c_str(),
               plural(old.count, "byte", "bytes").c_str(),
               plural(now.count, "byte", "bytes").c_str());
}

void TextDiff::pieceContent(const Piece& now, uint64_t count, uint64_t first) {
  std::fprintf(out_, "%s: %s, the first at %s in the file\n", now.name.c_str(),
               differing(static_cast<int64_t>(count), "byte", "bytes").c_str(),
               hex(static_cast<int64_t>(first)).c_str());
}

void TextDiff::checksumByte(const Piece& old, const Piece& now) {
  // Both stored checksum bytes are printed as two hex digits; both pieces must carry a checksum.
  std::fprintf(out_, "%s: checksum byte at %s: %02Xh, now %02Xh\n", now.name.c_str(),
               hex(now.lastByteOffset()).c_str(), old.checksum->stored, now.checksum->stored);
}

void TextDiff::addressMapValue(const ValueChange& change) {
  // An absent value prints as "none", so an added or removed address-map value still reads as one
  // line.
  std::fprintf(out_, "address map: %s %s, now %s\n", change.name.c_str(),
               optionalHex(change.old).c_str(), optionalHex(change.now).c_str());
}

void TextDiff::languageAdded(const Piece& now, int64_t strings) {
  std::fprintf(out_, "%s: added, %s\n", now.name.c_str(),
               plural(strings, "string", "strings").c_str());
}

void TextDiff::languageRemoved(const Piece& old, int64_t strings) {
  std::fprintf(out_, "%s: removed, %s\n", old.name.c_str(),
               plural(strings, "string", "strings").c_str());
}

void TextDiff::languageMoved(const Piece& old, const Piece& now, int64_t strings) {
  (void)strings;
  std::fprintf(out_, "%s is now %s\n", old.name.c_str(), now.name.c_str());
}

void TextDiff::string(const Piece& language, StringChange change,
                      const std::optional<DiffString>& old, const std::optional<DiffString>& now) {
  // Added reads only the new number, Removed only the old, and Changed both. Differing numbers
  // give the renumbered form, such as "string 5 changed, now string 7".
  switch (change) {
    case StringChange::Added:
      std::fprintf(out_, "%s: string %d added\n", language.name.c_str(), now->number);
      break;
    case StringChange::Removed:
      std::fprintf(out_, "%s: string %d removed\n", language.name.c_str(), old->number);
      break;
    case StringChange::Changed:
      if (old->number == now->number) {
        std::fprintf(out_, "%s: string %d changed\n", language.name.c_str(), now->number);
      } else {
        std::fprintf(out_, "%s: string %d changed, now string %d\n", language.name.c_str(),
                     old->number, now->number);
      }
      break;
  }
  // Then up to two lines, "-" for the old text and "+" for the new, each cut by stringText to
  // kShownStringLength.
  if (old) {
    std::fprintf(out_, "  - %s\n", stringText(old->bytes, kShownStringLength).c_str());
  }
  if (now) {
    std::fprintf(out_, "  + %s\n", stringText(now->bytes, kShownStringLength).c_str());
  }
}

void TextDiff::image(const ImageChange& change) {
  // An added or removed image gets one line with its shape and nothing more.
  if (!change.old) {
    std::fprintf(out_, "%s: added, %s\n", change.now->name.c_str(),
                 shape(descriptorOf(*change.now)).c_str());
    return;
  }
  if (!change.now) {
    std::fprintf(out_, "%s: removed, %s\n", change.old->name.c_str(),
                 shape(descriptorOf(*change.old)).c_str());
    return;
  }
  const ImageDescriptor& a = descriptorOf(*change.old);
  const ImageDescriptor& b = descriptorOf(*change.now);
  const char* name = change.now->name.c_str();
  // With both sides present, up to three lines follow: the shape when width, height or depth
  // differ, the changed pixels with their box, and the bytes that differ in the pixel data.
  if (a.width != b.width || a.height != b.height || a.depth != b.depth) {
    std::fprintf(out_, "%s: %s, now %s\n", name, shape(a).c_str(), shape(b).c_str());
  }
  if (change.box) {
    const PixelBox& box = *change.box;
    // The box is printed as x from left to right, then y from top to bottom.
    std::fprintf(out_, "%s: %s, within x %u to %u, y %u to %u\n", name,
                 differing(static_cast<int64_t>(change.differingPixels), "pixel", "pixels").c_str(),
                 box.left, box.right, box.top, box.bottom);
  }
  if (change.differingBytes) {
    std::fprintf(out_, "%s: %s in its pixel data\n", name,
                 differing(static_cast<int64_t>(*change.differingBytes), "byte", "bytes").c_str());
  }
}

void TextDiff::fontAdded(const Piece& now) {
  std::fprintf(out_, "%s: added at %s, %s\n", now.name.c_str(), hex(now.pos).c_str(),
               plural(now.count, "byte", "bytes").c_str());
}

void TextDiff::fontRemoved(const Piece& old) {
  std::fprintf(out_, "%s: removed from %s, %s\n", old.name.c_str(), hex(old.pos).c_str(),
               plural(old.count, "byte", "bytes").c_str());
}

void TextDiff::fontField(const Piece& font, const ValueChange& change) {
  // Font fields are printed in decimal, and both values must be present because they are
  // dereferenced.
  std::fprintf(out_, "%s: %s %" PRId64 ", now %" PRId64 "\n", font.name.c_str(),
               change.name.c_str(), *change.old, *change.now);
}

}  // namespace kelbo
