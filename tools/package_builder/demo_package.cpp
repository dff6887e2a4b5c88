#include "package_builder/demo_package.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "package_builder/demo_data.h"
#include "package_builder/font_builder.h"
#include "package_builder/image_encoder.h"

namespace kelbo::build {

namespace {

using namespace demo;

// ---------------------------------------------------------------------------------------------
// Byte patterns that kelbo searches for. Data of the demo holds each one only where it is meant.

constexpr std::array<uint8_t, 4> kReferenceMarker{0x00, 0x00, 0xE4, 0x04};
constexpr std::array<uint8_t, 12> kStringSign{'E', 'n',  'g', 'l', 'i', 's',
                                              'h', 0x00, 'J', 'A', 'N', 0x00};
constexpr std::array<uint8_t, 8> kImageSign{0x0B, 0x00, 0x0B, 0x00, 0x02, 0x01, 0x03, 0x00};
constexpr std::array<uint8_t, 3> kFontSign{0x24, 0x00, 0x00};
constexpr std::array<uint8_t, 3> kOldFontSign{0x20, 0x00, 0x00};

// The three bytes that end every image descriptor of this firmware, as in the signed one.
constexpr std::array<uint8_t, 3> kDescriptorTail = kSignedDescriptorTail;

constexpr uint32_t kEndOfTable = 0xFFFFFFFF;

constexpr size_t kLoaderSize = 0x3000;
constexpr size_t kMinCodeSize = 0x1000;
constexpr size_t kVectorCount = 48;

// ---------------------------------------------------------------------------------------------
// Filler that looks like machine code.

// xorshift32: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

// 16-bit instructions of a small RISC core: a random operand byte and an opcode byte from a set
// of frequent ones. No two zero bytes ever follow each other, so no font sign of either layout
// and no reference marker can appear, and the last byte is neither zero, a space nor '$'.
void fillCodeLike(std::span<uint8_t> out, uint32_t seed) {
  static constexpr std::array<uint8_t, 16> kOpcodes{0x68, 0x46, 0xB5, 0xBD, 0xF0, 0xE7, 0x2A, 0xD1,
                                                    0x4B, 0x60, 0x1C, 0x30, 0x47, 0x70, 0xF8, 0x9B};
  const size_t count = out.size();
  Random random(seed);
  for (size_t i = 0; i < count; i += 2) {
    const uint32_t r = random.next();
    out[i] = static_cast<uint8_t>(r >> 8);
    if (i + 1 < count) {
      out[i + 1] = kOpcodes[(r >> 24) & 0x0F];
    }
  }
  for (size_t i = 1; i < count; ++i) {
    if (out[i] == 0 && out[i - 1] == 0) {
      out[i] = 0x01;
    }
  }
  if (count > 0 && (out.back() == 0x20 || out.back() == 0x24 || out.back() == 0x00)) {
    out.back() = 0x21;
  }
}

// The same code with a literal pool after every 88 bytes of instructions: three small 32-bit
// constants below 64, the first a 36 seven times in eight. Neither a reference marker nor any
// other sign but the two font signs can stand in it (the constants are below E4h).
void fillWithLiteralPools(std::span<uint8_t> out, uint32_t seed) {
  constexpr size_t kCodeRun = 88;
  constexpr size_t kPoolWords = 3;
  fillCodeLike(out, seed);
  Random random(seed ^ 0x504F4F4C);
  for (size_t at = kCodeRun; at + kPoolWords * 4 < out.size(); at += kCodeRun + kPoolWords * 4) {
    for (size_t word = 0; word < kPoolWords; ++word) {
      const uint32_t r = random.next();
      const uint8_t value = word == 0 && (r & 7) != 0 ? 36 : static_cast<uint8_t>((r >> 8) & 63);
      uint8_t* bytes = out.data() + at + word * 4;
      bytes[0] = value;
      bytes[1] = bytes[2] = bytes[3] = 0;
    }
  }
}

Bytes codeLikeBytes(size_t count, uint32_t seed) {
  Bytes out(count);
  fillCodeLike(out, seed);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The firmware image as it is assembled, with firmware addresses for its offsets.

class Firmware {
 public:
  size_t size() const { return bytes_.size(); }
  void reserve(size_t size) { bytes_.reserve(size); }
  uint32_t address(size_t offset) const { return kDemoLoadAddress + static_cast<uint32_t>(offset); }

  size_t align(size_t alignment) {
    bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment, 0);
    return bytes_.size();
  }
  size_t append(std::span<const uint8_t> data) {
    const size_t offset = bytes_.size();
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return offset;
  }
  size_t appendText(std::string_view text) {
    return append({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  size_t appendLe16(uint16_t value) {
    const std::array<uint8_t, 2> b{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return append(b);
  }
  size_t appendLe32(uint32_t value) { return append(le32(value)); }
  size_t appendByte(uint8_t value) { return append(std::span<const uint8_t>(&value, 1)); }

  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

// ---------------------------------------------------------------------------------------------
// The firmware versions.

constexpr std::string_view kVersionTexts[] = {"AURORA M3 firmware 2.14 (build 0412)",
                                              "AURORA M3 firmware 2.15 (build 0503)",
                                              "AURORA M3 firmware 2.16 (build 0611)"};

// What one release of the firmware holds apart from the icons and fonts.
struct Release {
  std::vector<Language> languages;
  size_t room = 0;  // zero bytes behind every language's strings
  std::string_view versionText;
  std::vector<size_t> changedCode;  // offsets from the code's start of the bytes changed
};

// A string of each language, in the order of the first release's languages.
using Translations = std::array<const char*, 8>;

constexpr Translations kPodcasts{"Podcasts", "Podcasts", "Podcasts", "Pódcasts",
                                 "Podcast",  "Podcasts", "Podcasts", "Подкасты"};
constexpr Translations kMovies{"Movies", "Filme", "Films",  "Películas",
                               "Film",   "Films", "Filmes", "Фильмы"};
constexpr Translations kBluetooth{"Bluetooth", "Bluetooth", "Bluetooth", "Bluetooth",
                                  "Bluetooth", "Bluetooth", "Bluetooth", "Bluetooth"};
constexpr Translations kPleaseWait{"Please wait…", "Bitte warten…", "Patientez…", "Espere…",
                                   "Attendere…",   "Even geduld…",  "Aguarde…",   "Подождите…"};
constexpr Translations kOk{"OK", "OK", "OK", "Aceptar", "OK", "OK", "OK", "ОК"};
constexpr Translations kCancel{"Cancel",  "Abbrechen", "Annuler",  "Cancelar",
                               "Annulla", "Annuleren", "Cancelar", "Отмена"};

Release releaseOf(int number) {
  Release release;
  release.languages = languages();
  release.versionText = kVersionTexts[number - 1];
  std::vector<Language>& langs = release.languages;
  const auto each = [&](const auto& change) {
    for (size_t i = 0; i < langs.size(); ++i) {
      change(langs[i], i);
    }
  };
  const auto at = [](Language& language, size_t index) {
    return language.begin() + static_cast<std::ptrdiff_t>(index);
  };
  if (number >= 2) {
    each([&](Language& language, size_t i) {
      language[21] = kMovies[i];
      language.erase(at(language, 23));  // FM Radio
      language.insert(at(language, 21), kPodcasts[i]);
    });
    release.room = 24;
    release.changedCode = {0x100, 0x101, 0x102, 0x103};
  }
  if (number >= 3) {
    each([&](Language& language, size_t i) {
      language.insert(at(language, 30), kBluetooth[i]);
      language[39] = kPleaseWait[i];
      language[42] = kOk[i];
      language[43] = kCancel[i];
    });
    release.room = 40;
    release.changedCode.insert(release.changedCode.end(), {0x200, 0x201, 0x202, 0x203});
  }
  if (number >= 2) {
    std::swap(langs[6], langs[7]);  // Português and Русский
  }
  return release;
}

// ---------------------------------------------------------------------------------------------
// The language table.

Bytes segmentBytes(const Language& language, size_t room) {
  Bytes out;
  for (const char* text : language) {
    out.insert(out.end(), text, text + std::strlen(text));
    out.push_back(0);
  }
  out.resize(out.size() + room, 0);
  return out;
}

struct StringLayout {
  size_t refStart = 0;       // the reference-marker pair, where the table begins
  size_t firstSegment = 0;   // where the string sign stands
  std::vector<size_t> tags;  // the marker word of every table entry
};

// The string reference table, entries of a marker word and a segment address, one more address
// than there are languages (the end of the last segment) and an end-of-table entry; then the
// segments, one after the other.
StringLayout appendStrings(Firmware& fw, const Release& release) {
  const std::vector<Language>& langs = release.languages;
  StringLayout layout;
  layout.refStart = fw.align(16);
  const size_t entries = langs.size() + 2;
  const size_t segmentsStart = layout.refStart + entries * 8;
  std::vector<uint32_t> addresses;
  size_t at = segmentsStart;
  for (const Language& language : langs) {
    addresses.push_back(fw.address(at));
    at += segmentBytes(language, release.room).size();
  }
  addresses.push_back(fw.address(at));
  addresses.push_back(kEndOfTable);
  for (uint32_t address : addresses) {
    layout.tags.push_back(fw.append(kReferenceMarker));
    fw.appendLe32(address);
  }
  layout.firstSegment = fw.size();
  for (const Language& language : langs) {
    fw.append(segmentBytes(language, release.room));
  }
  return layout;
}

// ---------------------------------------------------------------------------------------------
// The images.

struct ImageLayout {
  size_t signedDescriptor = 0;
  size_t table = 0;
};

// Every icon's pixel data followed by its descriptor, then the image reference table.
ImageLayout appendImages(Firmware& fw) {
  ImageLayout layout;
  std::vector<uint32_t> descriptors;
  for (const Icon& icon : icons()) {
    const Picture picture = iconPicture(icon);
    const size_t pixels = fw.align(4);
    fw.append(encodePixels(picture));
    const size_t descriptor = fw.append(encodeDescriptor(
        {fw.address(pixels), picture.width, picture.height, picture.depth, kDescriptorTail}));
    if (descriptors.empty()) {
      layout.signedDescriptor = descriptor;
    }
    descriptors.push_back(fw.address(descriptor));
  }
  layout.table = fw.align(4);
  for (uint32_t address : descriptors) {
    fw.appendLe32(address);
  }
  fw.appendLe32(kEndOfTable);
  return layout;
}

// ---------------------------------------------------------------------------------------------
// The fonts.

// One byte per row, the leftmost pixel in bit 4.
Bytes bitmapGlyphs(const std::vector<Glyph>& glyphs, int rowsPerGlyph) {
  Bytes out;
  for (const Glyph& glyph : glyphs) {
    for (int y = 0; y < rowsPerGlyph; ++y) {
      uint8_t row = 0;
      for (int x = 0; y < kGlyphHeight && x < kGlyphWidth; ++x) {
        if (glyph.rows[static_cast<size_t>(y)][x] == '#') {
          row |= static_cast<uint8_t>(0x10 >> x);
        }
      }
      out.push_back(row);
    }
  }
  return out;
}

// Strokes on an 80-unit em: every horizontal run of pixels becomes one line (x0, y0, x1, y1),
// and each glyph is its count of strokes followed by the strokes.
Bytes vectorGlyphs(const std::vector<Glyph>& glyphs) {
  const auto unit = [](int cell) { return static_cast<uint8_t>(4 + 12 * cell); };
  Bytes out;
  for (const Glyph& glyph : glyphs) {
    Bytes strokes;
    for (int y = 0; y < kGlyphHeight; ++y) {
      const char* row = glyph.rows[static_cast<size_t>(y)];
      for (int x = 0; x < kGlyphWidth;) {
        if (row[x] != '#') {
          ++x;
          continue;
        }
        int last = x;
        while (last + 1 < kGlyphWidth && row[last + 1] == '#') {
          ++last;
        }
        strokes.insert(strokes.end(), {unit(x), unit(y), unit(last), unit(y)});
        x = last + 1;
      }
    }
    out.push_back(static_cast<uint8_t>(strokes.size() / 4));
    out.insert(out.end(), strokes.begin(), strokes.end());
  }
  return out;
}

struct DemoFont {
  bool old = false;
  uint8_t flags = 0;  // bit 0: vector font
  uint16_t codePage = 0;
  uint16_t fontLen = 0;
  const std::vector<Glyph>* glyphs = nullptr;
  Bytes body;
};

// The package builder's font header, with the fields that the scan does not read filled in as
// the firmware fills them: the first character, the number of glyphs, the glyph width and
// height, the baseline and the spacing.
size_t appendFont(Firmware& fw, const DemoFont& font) {
  const size_t start = fw.align(16);
  FontRecipe recipe;
  recipe.oldLayout = font.old;
  recipe.flags = font.flags;
  recipe.codePage = font.codePage;
  recipe.fontLen = font.fontLen;
  recipe.glyphs = font.body;
  Bytes header = fontHeader(recipe);
  const auto putLe = [&header](size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      header[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  };
  putLe(12, static_cast<uint8_t>(font.glyphs->front().code), 4);
  putLe(16, static_cast<uint32_t>(font.glyphs->size()), 4);
  putLe(22, kGlyphWidth, 2);
  putLe(24, kGlyphHeight, 2);
  putLe(26, kGlyphHeight - 1, 2);
  putLe(28, 1, 2);
  fw.append(header);
  fw.append(font.body);
  return start;
}

struct FontLayout {
  size_t oldFont = 0;
  std::vector<size_t> newFonts;
};

// The old-style font comes first: with /old, kelbo finds new-style fonts only after the last
// old-style one, so all three are found in that mode and the two new ones without it.
FontLayout appendFonts(Firmware& fw) {
  FontLayout layout;
  layout.oldFont =
      appendFont(fw, {true, 0x00, 437, 8, &capitalGlyphs(), bitmapGlyphs(capitalGlyphs(), 8)});
  layout.newFonts.push_back(appendFont(fw, {false, 0x00, 1252, kGlyphHeight, &clockGlyphs(),
                                            bitmapGlyphs(clockGlyphs(), kGlyphHeight)}));
  layout.newFonts.push_back(
      appendFont(fw, {false, 0x01, 1250, 0x50, &capitalGlyphs(), vectorGlyphs(capitalGlyphs())}));
  return layout;
}

// ---------------------------------------------------------------------------------------------
// The firmware image.

struct FirmwareLayout {
  StringLayout strings;
  ImageLayout images;
  FontLayout fonts;
};

// Vector table (an initial stack pointer and the handlers, some of them unused) and code.
void appendCode(Firmware& fw, size_t codeSize, DemoCode code, const Release& release) {
  fw.appendLe32(0x2001FFF0);
  for (size_t i = 1; i < kVectorCount; ++i) {
    const bool unused = i >= 7 && i <= 10;
    fw.appendLe32(unused ? 0 : kDemoLoadAddress + 0x201 + static_cast<uint32_t>(i) * 0x40);
  }
  const size_t codeStart = fw.size();
  fw.bytes().resize(codeSize);
  const std::span<uint8_t> body = std::span<uint8_t>(fw.bytes()).subspan(codeStart);
  if (code == DemoCode::LiteralPools) {
    fillWithLiteralPools(body, 0x6B656C62);
  } else {
    fillCodeLike(body, 0x6B656C62);
  }
  // A later release's few changed instructions: an opcode byte for each byte, never zero.
  for (const size_t offset : release.changedCode) {
    body[offset] = static_cast<uint8_t>(body[offset] == 0x47 ? 0x70 : 0x47);
  }
}

FirmwareLayout appendResources(Firmware& fw, const Release& release) {
  FirmwareLayout layout;
  layout.strings = appendStrings(fw, release);
  layout.images = appendImages(fw);
  layout.fonts = appendFonts(fw);
  fw.align(16);
  fw.appendText(release.versionText);
  fw.appendByte(0);
  return layout;
}

// The bytes that make up the image, apart from the code: measured on a trial assembly (every
// part is aligned relative to a 16-byte boundary, so the size does not depend on where the
// resources begin).
size_t resourcesSize(const Release& release) {
  Firmware trial;
  appendResources(trial, release);
  return trial.size();
}

// ---------------------------------------------------------------------------------------------
// The check that the package holds each signature only where it is meant to.

std::set<size_t> occurrences(const Bytes& bytes, size_t from, std::span<const uint8_t> pattern) {
  std::set<size_t> found;
  const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
  auto it = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  while (true) {
    it = std::search(it, bytes.end(), searcher);
    if (it == bytes.end()) {
      return found;
    }
    found.insert(static_cast<size_t>(it - bytes.begin()));
    ++it;
  }
}

size_t firstOccurrence(const Bytes& bytes, size_t from, std::span<const uint8_t> pattern) {
  const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
  return static_cast<size_t>(
      std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), searcher) -
      bytes.begin());
}

void expect(bool ok, const std::string& what) {
  if (!ok) {
    throw std::logic_error("demo package: " + what);
  }
}

std::set<size_t> shifted(std::initializer_list<size_t> offsets, size_t by) {
  std::set<size_t> out;
  for (size_t offset : offsets) {
    out.insert(offset + by);
  }
  return out;
}

void checkSignatures(const Bytes& package, size_t fwStart, const FirmwareLayout& layout,
                     DemoCode code) {
  const FontLayout& fonts = layout.fonts;
  if (code == DemoCode::Instructions) {
    expect(occurrences(package, fwStart, kFontSign) ==
               shifted({fonts.newFonts[0], fonts.newFonts[0] + 8, fonts.newFonts[1],
                        fonts.newFonts[1] + 8},
                       fwStart),
           "font signs outside the fonts' headers");
    expect(occurrences(package, fwStart, kOldFontSign) ==
               shifted({fonts.oldFont, fonts.oldFont + 8}, fwStart),
           "old font signs outside the old font's header");
  }
  expect(
      occurrences(package, fwStart, kStringSign) == shifted({layout.strings.firstSegment}, fwStart),
      "a second string sign");
  expect(occurrences(package, fwStart, kImageSign) ==
             shifted({layout.images.signedDescriptor + 4}, fwStart),
         "a second image sign");

  std::set<size_t> alignedMarkers;
  for (size_t at : occurrences(package, fwStart, kReferenceMarker)) {
    if ((at - fwStart) % 4 == 0) {
      alignedMarkers.insert(at - fwStart);
    }
  }
  expect(alignedMarkers == std::set<size_t>(layout.strings.tags.begin(), layout.strings.tags.end()),
         "reference markers outside the string table");

  const size_t refStart = fwStart + layout.strings.refStart;
  const Bytes segmentAddress(package.begin() + static_cast<std::ptrdiff_t>(refStart + 4),
                             package.begin() + static_cast<std::ptrdiff_t>(refStart + 8));
  expect(firstOccurrence(package, refStart, segmentAddress) == refStart + 4,
         "the string reference is not the pair's middle word");

  const size_t signedDescriptor = fwStart + layout.images.signedDescriptor;
  const Bytes descriptorAddress =
      le32(kDemoLoadAddress + static_cast<uint32_t>(layout.images.signedDescriptor));
  expect(firstOccurrence(package, signedDescriptor, descriptorAddress) ==
             fwStart + layout.images.table,
         "the signed descriptor's address stands ahead of the image table");
}

Bytes headerRest() {
  Bytes rest(kHeaderSize - 4, 0);
  rest[0] = 0x02;  // format version
  rest[1] = 0x14;
  const std::string_view model = "AURORA-M3";
  std::copy(model.begin(), model.end(), rest.begin() + 4);
  const Bytes date = le32(0x20260412);
  std::copy(date.begin(), date.end(), rest.begin() + 20);
  return rest;
}

}  // namespace

Bytes buildDemoPackage(size_t totalSize, DemoCode code, int releaseNumber) {
  if (releaseNumber < 1 || releaseNumber > kDemoReleases) {
    throw std::logic_error("demo package: no release " + std::to_string(releaseNumber));
  }
  const Release release = releaseOf(releaseNumber);
  PackageRecipe recipe;
  recipe.headerRest = headerRest();
  recipe.loader = codeLikeBytes(kLoaderSize, 0x4C4F4144);
  recipe.bootSegment = codeLikeBytes(kBootSegmentSize, 0x424F4F54);
  const size_t fwStart = firmwareStart(recipe);

  const size_t resources = resourcesSize(release);
  const size_t wanted = totalSize > fwStart + resources + 1 ? totalSize - fwStart : 0;
  const size_t codeRoom = wanted > resources + 1 ? (wanted - resources - 1) / 16 * 16 : 0;
  const size_t codeSize = std::max(codeRoom, kMinCodeSize);

  Firmware fw;
  fw.reserve(std::max(wanted, codeSize + resources + 1));
  appendCode(fw, codeSize, code, release);
  const FirmwareLayout layout = appendResources(fw, release);
  if (fw.size() + 1 < wanted) {
    fw.bytes().resize(wanted - 1, 0);
  }
  // The final checksum byte, left over from an earlier build: kelbo corrects it.
  uint8_t sum = 0;
  for (uint8_t b : fw.bytes()) {
    sum = static_cast<uint8_t>(sum + b);
  }
  fw.appendByte(static_cast<uint8_t>(-sum ^ 0x5A));

  recipe.firmware = std::move(fw.bytes());
  Bytes package = buildPackage(recipe);
  checkSignatures(package, fwStart, layout, code);
  return package;
}

std::vector<std::vector<std::string>> demoLanguageStrings(int release) {
  std::vector<std::vector<std::string>> out;
  for (const Language& language : releaseOf(release).languages) {
    out.emplace_back(language.begin(), language.end());
  }
  return out;
}

std::vector<Picture> demoIcons() {
  std::vector<Picture> out;
  for (const Icon& icon : icons()) {
    out.push_back(iconPicture(icon));
  }
  return out;
}

}  // namespace kelbo::build
