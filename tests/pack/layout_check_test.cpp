// kelbo-pack's check of the new package's layout against the original's: each difference in
// words, and the pieces that follow from a lost string sign or a changed address map left
// unnamed. No edit is given, so every problem names the folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "pack/layout_check.h"
#include "support/sample_layouts.h"

namespace kelbo {
namespace {

// Returns the first step that holds a Piece of this name, passing over steps of other kinds in the
// variant. It throws instead of returning nothing, so a misspelled name in a case fails the test
// rather than leaving the layout unchanged.
Piece& pieceNamed(Layout& layout, const std::string& name) {
  for (LayoutEntry& step : layout.steps) {
    if (auto* piece = std::get_if<Piece>(&step); piece != nullptr && piece->name == name) {
      return *piece;
    }
  }
  throw std::logic_error("no piece " + name);
}

// Erases every Piece step with this name, duplicates included, and keeps all other steps. Unlike
// pieceNamed, a name that matches no piece leaves the layout as it was without an error.
void removePiece(Layout& layout, const std::string& name) {
  std::erase_if(layout.steps, [&name](const LayoutEntry& step) {
    const auto* piece = std::get_if<Piece>(&step);
    return piece != nullptr && piece->name == name;
  });
}

// One row of the table: a label for the trace, an edit made to a copy of the original layout, and
// the messages expected back. An empty list means the layouts must agree.
struct LayoutChangeCase {
  const char* label;
  std::function<void(Layout&)> change;  // the new package's layout, from the original's
  // Compared as a whole vector, so the count and order of the messages both matter.
  std::vector<std::string> messages;
};

TEST(LayoutCheck, SaysEachDifference) {
  const LayoutChangeCase cases[] = {
      {"the same layout", [](Layout&) {}, {}},
      {"the header read otherwise",
       [](Layout& l) { l.package.size += 1; },
       {"kelbo would read the new package's header otherwise"}},
      {"a language's table word",
       [](Layout& l) {
         // The table entry stays at 0003E7EF and only the word it holds changes, from 10037B41 to
         // 10037B45. The message names both values at the one offset.
         pieceNamed(l, "lang_002.txt").detail = LanguageDetail{0x3E7EF, 0x10037B45};
       },
       {"kelbo would find lang_002.txt with its table entry at 0003E7EF holding 10037B45 "
        "instead of 10037B41 at 0003E7EF"}},
      {"an image found as raw bytes",
       [](Layout& l) {
         Piece& image = pieceNamed(l, "image001.lbm");
         // Both the detail and the kind change, so the piece now reads as plain bytes rather than
         // as an image.
         image.detail = std::monostate{};
         image.kind = ExtractKind::RAW;
       },
       {"kelbo would find image001.lbm as raw bytes instead of an image, found another way"}},
      {"an image moved, with another descriptor",
       [](Layout& l) {
         Piece& image = pieceNamed(l, "image001.lbm");
         // The piece and its descriptor both move by 4 (0003F6EF to 0003F6F3, 0003F710 to
         // 0003F714) and the width goes from 11 to 12. All three differences join into a single
         // message, in that order.
         image.pos += 4;
         auto& detail = std::get<ImageDetail>(image.detail);
         detail.descriptor.width = 12;
         detail.descriptorOffset += 4;
       },
       {"kelbo would find image001.lbm at 0003F6F3 instead of 0003F6EF, with the image "
        "descriptor's width 12 instead of 11, with its descriptor at 0003F714 instead of "
        "0003F710"}},
      {"a font of the other header layout",
       [](Layout& l) {
         std::get<FontDetail>(pieceNamed(l, "font001.bin").detail).oldLayout = false;
       },
       {"kelbo would find font001.bin with the new header layout"}},
      {"a piece lost",
       [](Layout& l) { removePiece(l, "font002.bin"); },
       // The bytes at its offset (all AA here) say why: its header has changed in place.
       {"its font header's layoutTag 0xAAAA instead of 0x24, fontFlags 0xAA instead of 0x1, "
        "totalLength 0xAAAAAAAA instead of 0x4AA, layoutCheck 0xAAAAAAAA instead of 0x24, "
        "codePage 43690 instead of 1250, fontMagic 0xAAAAAAAA instead of 0x78563412, fontLen "
        "0xAAAA instead of 0x50; kelbo would no longer find font002.bin (raw bytes, 1194 bytes at "
        "0003FB1B)"}},
      {"a piece found anew",
       [](Layout& l) {
         // Placed at 0x3FF00 with 0x40 bytes, which the message shows as 64 bytes at 0003FF00: the
         // size in decimal, the offset as eight hex digits.
         Piece font = test::rawPiece("font003.bin", 0x3FF00, 0x40);
         font.detail = FontDetail{false, FontHeader{0x24, 1, 0x40, 36, 437, kFontMagic, 8}};
         l.steps.push_back(font);
       },
       {"kelbo would find font003.bin (raw bytes, 64 bytes at 0003FF00) anew"}},
      {"the pieces in another order",
       [](Layout& l) { std::swap(pieceNamed(l, "font001.bin"), pieceNamed(l, "font002.bin")); },
       {"kelbo would write the pieces in another order"}},
      {"an address map value, the languages after it",
       [](Layout& l) {
         // The language moved along with the map is not reported on its own. The single message
         // for the fwOffset covers it.
         l.addressMap->fwOffset = 0x10000004;
         pieceNamed(l, "lang_002.txt").pos += 4;
       },
       {"kelbo would take the address map's fwOffset 10000004 instead of 10000000; every "
        "language and image is found through it"}},
      {"the string sign lost, the languages and images with it",
       [](Layout& l) {
         // The sign is dropped and one language and one image go with it. The expected message
         // counts what is left: 1 language and 2 images.
         l.addressMap->strSegOffset.reset();
         removePiece(l, "lang_002.txt");
         removePiece(l, "image003.lbm");
       },
       {"kelbo finds the language tables by the first language's first two strings "
        "(\"English\", \"JAN\"); with them changed, kelbo finds 1 language and 2 images in "
        "the new package"}},
      {"the string sign elsewhere",
       [](Layout& l) { l.addressMap->strSegOffset = 0x3E830; },
       {"kelbo finds the language tables by the first language's first two strings "
        "(\"English\", \"JAN\"); with them changed, kelbo finds the language tables at "
        "0003E830 instead of 0003E82B in the new package"}},
  };
  // One reader serves as both the old and the new package, so every difference comes from the
  // layouts alone.
  const PackageReader package(test::demoLikeBytes());
  for (const LayoutChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh layout, so the edits of earlier cases never pile up.
    const Layout before = test::demoLikeLayout();
    Layout after = before;
    c.change(after);
    std::vector<std::string> messages;
    for (const Problem& problem : compareLayouts(before, after, package, package, {}, "out")) {
      EXPECT_EQ(problem.file, "out");
      EXPECT_EQ(problem.line, 0);
      messages.push_back(problem.message);
    }
    EXPECT_EQ(messages, c.messages);
  }
}

// A layout whose map has no string sign loses the whole map. Exactly one problem comes back, over
// a package of 100000 zero bytes.
TEST(LayoutCheck, AnAddressMapLost) {
  const Layout before = test::cutShortLayout();  // an address map without a string sign
  Layout after = before;
  after.addressMap.reset();
  const PackageReader package(std::vector<uint8_t>(100000, 0));
  const Problems problems = compareLayouts(before, after, package, package, {}, "out");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].message, "kelbo would find no address map in the new package");
}

}  // namespace
}  // namespace kelbo
