// Layout values built by hand, shaped as discovery gives them for the demo package and for
// packages that end early, with the package bytes that go with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/layout.h"

namespace kelbo::test {

inline Piece rawPiece(std::string name, int32_t pos, int32_t count) {
  Piece piece;
  piece.name = std::move(name);
  piece.pos = pos;
  piece.count = count;
  return piece;
}

inline Message line(std::string text) {
  return Message{std::move(text)};
}

// The three regions and fw_all.bin of a package whose first payload is 0x7000 bytes.
inline void addRegions(Layout& layout, int32_t firmwareCount, ChecksumByte checksum) {
  layout.steps.push_back(rawPiece("header.bin", 0, 0x3C));
  layout.steps.push_back(rawPiece("loader.bin", 0x3C, 0x3000));
  layout.steps.push_back(rawPiece("bootseg.bin", 0x303C, 0x4000));
  Piece firmware = rawPiece("fw_all.bin", 0x704B, firmwareCount);
  firmware.checksum = checksum;
  layout.steps.push_back(firmware);
  layout.steps.push_back(line("Firmware image at 0000704Bh\n"));
}

inline PackageFacts headerFacts(int64_t size, int32_t firmwareCount) {
  PackageFacts facts;
  facts.size = size;
  facts.magic = "KpGr";
  facts.firstRecord = SegmentRecord{0x700A, 0x7000};
  facts.secondRecord = SegmentRecord{static_cast<uint32_t>(firmwareCount) + 10, firmwareCount};
  facts.fwStart = 0x704B;
  return facts;
}

// The demo package's layout, cut down: two languages, three images (one of depth 8, whose
// BODY is short, one too large to convert), and an old and a new font.
inline Layout demoLikeLayout() {
  Layout layout;
  layout.package = headerFacts(0x40000, 0x38FB5);
  addRegions(layout, 0x38FB5, ChecksumByte{0x31, 0x6B});
  AddressMapValues map;
  map.refStart = 0x3E7DB;
  map.strSegAddr = 0x100377E0;
  map.strSegOffset = 0x3E82B;
  map.fwOffset = 0x10000000;
  map.addrDelta = 0x704B - 0x10000000;
  map.strRefOffset = 0x3E7DF;
  layout.addressMap = map;
  for (const char* text :
       {"refStart = 0003E7DBh\n", "fwOffset = 10000000h\n", "String Segment at offset 0003E82Bh\n",
        "String Segment at segment 100377E0h\n", "String Reference at offset 0003E7DFh\n",
        "String Reference at address 10037794h\n"}) {
    layout.steps.push_back(line(text));
  }
  Piece english = rawPiece("lang_001.txt", 0x3E82B, 0x18D);
  english.kind = ExtractKind::TEXT;
  english.detail = LanguageDetail{0x3E7E7, 0x1003796D};
  layout.steps.push_back(english);
  Piece german = rawPiece("lang_002.txt", 0x3E9B8, 0x1D4);
  german.kind = ExtractKind::TEXT;
  german.detail = LanguageDetail{0x3E7EF, 0x10037B41};
  layout.steps.push_back(german);

  Piece speaker = rawPiece("image001.lbm", 0x3F6EF, 0x2D);
  speaker.kind = ExtractKind::IMAGE;
  ImageDetail speakerDetail;
  speakerDetail.tableOffset = 0x3F9A0;
  speakerDetail.descriptorOffset = 0x3F6EF + 0x2D - 12;
  speakerDetail.descriptor = ImageDescriptor{0x100386A4, 11, 11, 2, {0x01, 0x03, 0x00}};
  speakerDetail.converted = true;
  speaker.detail = speakerDetail;
  layout.steps.push_back(speaker);

  Piece deep = rawPiece("image002.lbm", 0x3F71F, 0x1C);
  deep.kind = ExtractKind::IMAGE;
  ImageDetail deepDetail;
  deepDetail.tableOffset = 0x3F9A4;
  deepDetail.descriptorOffset = 0x3F71F + 0x1C - 12;
  deepDetail.descriptor = ImageDescriptor{0x100386D4, 16, 8, 8, {0, 0, 0}};
  deepDetail.converted = true;
  deepDetail.shortBody = true;
  deep.detail = deepDetail;
  layout.steps.push_back(deep);

  Piece large = rawPiece("image003.lbm", 0x20000, 0x4010);
  large.kind = ExtractKind::IMAGE;
  ImageDetail largeDetail;
  largeDetail.tableOffset = 0x3F9A8;
  largeDetail.descriptorOffset = 0x20000 + 0x4010 - 12;
  largeDetail.descriptor = ImageDescriptor{0x10018FB5, 200, 300, 31, {0, 0, 0}};
  large.detail = largeDetail;
  layout.steps.push_back(large);

  layout.steps.push_back(line("Looking for fonts\n"));
  layout.add(FontCandidate{0x3F99B});
  for (const char* text : {"Found2\n", "codePage = 437\n", "Font at address 10038950h\n",
                           "Font len: 08h\n", "Font codepage: 437\n"}) {
    layout.steps.push_back(line(text));
  }
  Piece oldFont = rawPiece("font001.bin", 0x3F99B, 0x100);
  FontHeader oldHeader{0x20, 0, 0x100, 32, 437, kFontMagic, 8};
  oldFont.detail = FontDetail{true, oldHeader};
  layout.steps.push_back(oldFont);
  layout.add(FontCandidate{0x3F9A3});
  layout.add(FontCandidate{0x3FB1B});
  for (const char* text : {"Found2\n", "codePage = 1250\n", "Font at address 10038AD0h\n",
                           "Font len: 50h\n", "Font codepage: 1250\n", "Font is vector\n"}) {
    layout.steps.push_back(line(text));
  }
  Piece vectorFont = rawPiece("font002.bin", 0x3FB1B, 0x4AA);
  FontHeader vectorHeader{0x24, 1, 0x4AA, 36, 1250, kFontMagic, 0x50};
  vectorFont.detail = FontDetail{false, vectorHeader};
  layout.steps.push_back(vectorFont);
  layout.add(FontCandidate{0x3FB23});
  return layout;
}

// Bytes for demoLikeLayout: 0xAA everywhere, with 5 strings in lang_001.txt and 1 in
// lang_002.txt.
inline std::vector<uint8_t> demoLikeBytes() {
  std::vector<uint8_t> bytes(0x40000, 0xAA);
  for (const int32_t at : {0x3E82B + 7, 0x3E82B + 11, 0x3E82B + 20, 0x3E82B + 100, 0x3E9B7}) {
    bytes[static_cast<size_t>(at)] = 0;  // the last one ends the first language
  }
  bytes[0x3E9B8 + 0x1D4 - 1] = 0;
  bytes[0x3E9B8 + 0x1D4] = 0;  // just past lang_002.txt: not counted
  return bytes;
}

// The first 100,000 bytes of a package of the same header: the firmware image, the only
// piece past the end, is padded; no resource is found.
inline Layout cutShortLayout() {
  Layout layout;
  layout.package = headerFacts(100000, 0x38FB5);
  addRegions(layout, 0x38FB5, ChecksumByte{0xFF, 0x9A});
  AddressMapValues map;
  layout.addressMap = map;
  for (const char* text : {"Can not find string offset\n", "refStart = 00000000h\n",
                           "No String Sign\n", "No IMG Sign\n", "Looking for fonts\n"}) {
    layout.steps.push_back(line(text));
  }
  return layout;
}

// A package rejected for its magic.
inline Layout rejectedLayout() {
  Layout layout;
  layout.package.size = 7;
  layout.package.magic = std::string("PK\x03\x04", 4);
  layout.steps.push_back(line("Invalid magic\n"));
  return layout;
}

// A first payload of 0x100 bytes: the loader lies before the package's start; discovery goes
// on past it (a run that cannot create loader.bin does too), but a run that creates it ends.
inline Layout seekFailureLayout() {
  Layout layout;
  layout.package.size = 0x200;
  layout.package.magic = "KpGr";
  layout.package.firstRecord = SegmentRecord{0x10A, 0x100};
  layout.steps.push_back(rawPiece("header.bin", 0, 0x3C));
  Piece loader = rawPiece("loader.bin", 0x3C, static_cast<int32_t>(0xFFFFC100u));
  loader.seekFailure = static_cast<int32_t>(0xFFFFC13Cu);
  layout.steps.push_back(loader);
  Piece boot = rawPiece("bootseg.bin", static_cast<int32_t>(0xFFFFC13Cu), 0x4000);
  boot.seekFailure = boot.pos;
  layout.steps.push_back(boot);
  layout.steps.push_back(line("Size's Mismatch\n"));
  return layout;
}

}  // namespace kelbo::test
