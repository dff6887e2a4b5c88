// kelbo-diff run as a user runs it: a package against itself, against what kelbo-pack built from
// an edited folder, and against a package with a string inserted into every language.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "io/escaped_text.h"
#include "package/discover_layout.h"
#include "package_builder/demo_package.h"
#include "package_builder/image_encoder.h"
#include "package_builder/package_builder.h"
#include "package_builder/string_table.h"
#include "pictures/png_picture.h"
#include "support/filter_program.h"
#include "support/run_kelbo.h"
#include "support/sample_packages.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::ByteImage;
using build::Bytes;
using test::ProcessResult;
using test::ScratchDir;

constexpr uint32_t kLoadAddress = 0x10000000;

ProcessResult runDiff(const ScratchDir& dir, const std::vector<std::string>& args) {
  return test::runProgram(dir.path(), KELBO_DIFF_BINARY, args);
}

Bytes segment(const std::vector<std::string>& strings, size_t room = 0) {
  Bytes bytes;
  for (const std::string& s : strings) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), room, 0);
  return bytes;
}

// A package of languages (the first begins with the string sign), then a few images whose
// table follows them, so that strings added to a language move the images and their table.
Bytes languagePackage(const std::vector<std::vector<std::string>>& languages, size_t room = 0,
                      const std::vector<build::ImageRecipe>& more = {}) {
  ByteImage fw(0x80, 0x11);
  build::LanguageLayout layout;
  layout.loadAddress = kLoadAddress;
  for (size_t i = 0; i < languages.size(); ++i) {
    std::vector<std::string> strings = languages[i];
    if (i == 0) {
      strings.insert(strings.begin(), {"English", "JAN"});
    }
    layout.segments.push_back(segment(strings, room));
  }
  const build::LanguagePlacement placed = build::putLanguages(fw, layout);
  std::vector<build::ImageRecipe> images{
      build::ImageRecipe::signedImage(build::signedPicture(3)),
      build::ImageRecipe::of(build::Picture::random(9, 13, 1, 4)),
      build::ImageRecipe::of(build::Picture::random(5, 3, 4, 5)),
  };
  images.insert(images.end(), more.begin(), more.end());
  const size_t imagesAt = (placed.boundaries.back() + 16) & ~size_t{3};
  size_t end = imagesAt;
  for (const build::ImageRecipe& image : images) {
    end += image.pixels.size() + 12;
  }
  build::layImageTable(fw, imagesAt, end + 4, kLoadAddress, images, std::vector<uint32_t>{0});
  fw.resize(fw.size() + 64, 0x11);
  Bytes firmware = fw.bytes();
  build::fixChecksum(firmware);
  return build::buildPackage(test::recipeWithP1(0x4000, firmware));
}

// The packages of these tests, with their pieces as kelbo finds them.
struct Packed {
  ScratchDir dir;
  Bytes original;

  explicit Packed(Bytes package) : original(std::move(package)) {
    dir.write("a.bin", original);
    fs::create_directory(dir / "out");
    EXPECT_EQ(test::runKelbo(dir / "out", {"../a.bin"}).status, 0);
    fs::copy(dir / "out", dir / "edit");
  }
  // kelbo-pack a.bin edit b.bin.
  void pack() const {
    const ProcessResult result =
        test::runProgram(dir.path(), KELBO_PACK_BINARY, {"a.bin", "edit", "b.bin"});
    ASSERT_EQ(result.status, 0) << result.output << result.errors;
  }
  // The line kelbo-diff prints for fw_all.bin's checksum byte, from the two packages.
  std::string checksumLine() const {
    const Layout layout = discoverLayout(PackageReader(original), false, Keep::Pieces);
    for (const Piece& piece : writtenPieces(layout)) {
      if (piece.checksum) {
        const Bytes now = dir.read("b.bin");
        const auto at = static_cast<size_t>(piece.lastByteOffset());
        char line[80];
        std::snprintf(line, sizeof line, "fw_all.bin: checksum byte at %08Xh: %02Xh, now %02Xh\n",
                      static_cast<unsigned>(at), original[at], now[at]);
        return original[at] == now[at] ? "" : line;
      }
    }
    return "";
  }
  std::vector<std::string> lines(const std::string& name) const {
    std::vector<std::string> out;
    std::string text = dir.readText("edit/" + name);
    for (size_t begin = 0; begin < text.size();) {
      const size_t end = text.find("\r\n", begin);
      out.push_back(text.substr(begin, end - begin));
      begin = end + 2;
    }
    return out;
  }
  void writeLines(const std::string& name, const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\r\n";
    }
    dir.write("edit/" + name, test::asBytes(text));
  }
};

std::string changedString(const std::string& language, int number, const std::string& old,
                          const std::string& now) {
  return language + ": string " + std::to_string(number) + " changed\n  - " + old + "\n  + " + now +
         "\n";
}

TEST(DiffE2e, APackageAgainstItselfPrintsOnlyTheSummary) {
  const std::vector<Bytes> packages{
      build::buildDemoPackage(),
      languagePackage({{"Yes", "No"}, {"Deutsch", "Ja", "Nein"}}),
  };
  for (const Bytes& package : packages) {
    ScratchDir dir;
    dir.write("a.bin", package);
    dir.write("copy.bin", package);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"a.bin", "a.bin"},
                                                 {"a.bin", "copy.bin"},
                                                 {"--old", "a.bin", "copy.bin"}}) {
      const ProcessResult result = runDiff(dir, args);
      EXPECT_EQ(result.output, "0 differences\n");
      EXPECT_EQ(result.errors, "");
      EXPECT_EQ(result.status, 0);
    }
  }
}

// Flips pixel (x, y) of the display's picture `index` of the demo package, through a PNG file
// beside the image's ILBM file.
void editIcon(const Packed& packed, size_t index,
              const std::function<void(build::Picture&)>& edit) {
  build::Picture picture = build::demoIcons().at(index);
  edit(picture);
  ImageDescriptor descriptor;
  descriptor.width = picture.width;
  descriptor.height = picture.height;
  descriptor.depth = picture.depth;
  char name[32];
  std::snprintf(name, sizeof name, "edit/image%03zu.png", index + 1);
  packed.dir.write(name, renderPng(build::encodePixels(picture), descriptor));
}

TEST(DiffE2e, EditsPackedWithKelboPackAreReportedExactly) {
  struct Case {
    const char* what;
    std::function<std::string(const Packed&)> edit;  // makes the edit, gives the lines expected
  };
  const auto oneString = [](const Packed& packed) {
    std::vector<std::string> lines = packed.lines("lang_001.txt");
    EXPECT_EQ(lines.at(21), "Videos\\0");
    lines[21] = "Movies\\0";
    packed.writeLines("lang_001.txt", lines);
    return changedString("lang_001.txt", 22, "Videos\\0", "Movies\\0");
  };
  const auto onePixel = [](const Packed& packed) {
    const build::Picture icon = build::demoIcons().at(9);
    editIcon(packed, 9, [](build::Picture& p) { p.set(2, 3, p.at(2, 3) == 0 ? 1 : 0); });
    const unsigned y = icon.height - 1 - 3;
    return "image010.lbm: 1 pixel differs, within x 2 to 2, y " + std::to_string(y) + " to " +
           std::to_string(y) + "\n";
  };
  const std::vector<Case> cases{
      {"one string", oneString},
      {"every string of a language",
       [](const Packed& packed) {
         std::vector<std::string> lines = packed.lines("lang_003.txt");
         std::string expected;
         for (size_t i = 0; i < lines.size(); ++i) {
           const std::string old = lines[i];
           // One ASCII letter (not an escape's) replaced: the same length, since the language
           // has no room to grow, and still UTF-8.
           for (size_t k = 0; k < old.size(); ++k) {
             if (std::isalpha(static_cast<unsigned char>(old[k])) &&
                 (k == 0 || old[k - 1] != '\\')) {
               lines[i][k] = old[k] == 'X' ? 'Y' : 'X';
               break;
             }
           }
           EXPECT_NE(old, lines[i]) << i;
           expected += changedString("lang_003.txt", static_cast<int>(i) + 1, old, lines[i]);
         }
         packed.writeLines("lang_003.txt", lines);
         return expected;
       }},
      {"one pixel", onePixel},
      {"a whole image",
       [](const Packed& packed) {
         const build::Picture icon = build::demoIcons().at(4);
         editIcon(packed, 4, [](build::Picture& p) {
           for (uint32_t y = 0; y < p.height; ++y) {
             for (uint32_t x = 0; x < p.width; ++x) {
               p.set(x, y, ((1u << p.depth) - 1) ^ p.at(x, y));
             }
           }
         });
         return "image005.lbm: " + std::to_string(icon.width * icon.height) +
                " pixels differ, within x 0 to " + std::to_string(icon.width - 1) + ", y 0 to " +
                std::to_string(icon.height - 1) + "\n";
       }},
      {"a string and a pixel",
       [&](const Packed& packed) { return oneString(packed) + onePixel(packed); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packed packed(build::buildDemoPackage());
    const std::string changes = c.edit(packed);
    packed.pack();
    const std::string checksum = packed.checksumLine();
    const ProcessResult result = runDiff(packed.dir, {"a.bin", "b.bin"});
    // The order of the layout: the pieces (fw_all.bin's checksum byte), the languages, the
    // images; then the summary.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "");
    const size_t summary = result.output.rfind('\n', result.output.size() - 2) + 1;
    EXPECT_EQ(result.output.substr(0, summary), checksum + changes);
    EXPECT_NE(result.output.substr(summary).find(" differences: 1 piece, "), std::string::npos);
  }
}

// A package with room after its strings: a string grown into it is one changed string, and
// the room it took is no string removed.
TEST(DiffE2e, AStringGrownIntoTheRoomIsOneChangedString) {
  Packed packed(languagePackage({{"Yes", "No"}, {"Deutsch", "Ja", "Nein"}}, 8));
  std::vector<std::string> lines = packed.lines("lang_002.txt");
  ASSERT_EQ(lines.at(1), "Ja\\0");
  lines[1] = "Jawohl\\0";
  packed.writeLines("lang_002.txt", lines);
  packed.pack();
  const ProcessResult result = runDiff(packed.dir, {"a.bin", "b.bin"});
  EXPECT_EQ(result.output, packed.checksumLine() +
                               changedString("lang_002.txt", 2, "Ja\\0", "Jawohl\\0") +
                               "2 differences: 1 piece, 1 string\n");
  EXPECT_EQ(result.status, 1);
}

// One string inserted into every language, before the last: each language reports one string
// added, and no later string as changed, though every table behind the languages moved.
TEST(DiffE2e, AnInsertedStringIsOneInsertionPerLanguage) {
  const std::vector<std::vector<std::string>> before{
      {"Play", "Stop", "Pause", "Volume", "Back"},
      {"Deutsch", "Abspielen", "Anhalten", "Pause", "Lautst\xE4rke",
       "Zur\xFC"
       "ck"},
      {"Fran\xE7"
       "ais",
       "Lire", "Arr\xEAter", "Pause", "Volume", "Retour"},
  };
  std::vector<std::vector<std::string>> after = before;
  after[0].insert(after[0].begin() + 3, "Repeat");
  after[1].insert(after[1].begin() + 4, "Wiederholen");
  after[2].insert(after[2].begin() + 4, "R\xE9p\xE9ter");
  ScratchDir dir;
  dir.write("a.bin", languagePackage(before));
  dir.write("b.bin", languagePackage(after));
  const ProcessResult result = runDiff(dir, {"a.bin", "b.bin"});
  EXPECT_EQ(result.status, 1);
  std::string languages;
  for (size_t begin = 0; begin < result.output.size();) {
    const size_t end = result.output.find('\n', begin) + 1;
    const std::string line = result.output.substr(begin, end - begin);
    if (line.rfind("lang_", 0) == 0 || line.rfind("  ", 0) == 0) {
      languages += line;
    }
    begin = end;
  }
  // The pieces first: every language behind the first moved by the strings added before it.
  EXPECT_EQ(languages,
            "lang_001.txt: 40 bytes, now 47 bytes\n"
            "lang_002.txt: moved from 00004173h to 0000417Ah\n"
            "lang_002.txt: 51 bytes, now 63 bytes\n"
            "lang_003.txt: moved from 000041A6h to 000041B9h\n"
            "lang_003.txt: 42 bytes, now 50 bytes\n"
            "lang_001.txt: string 6 added\n  + Repeat\\0\n"
            "lang_002.txt: string 5 added\n  + Wiederholen\\0\n"
            "lang_003.txt: string 5 added\n  + R\xE9p\xE9ter\\0\n");
  // The images moved with their table, and none of their pixels changed.
  EXPECT_EQ(result.output.find("pixel"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("3 strings"), std::string::npos) << result.output;
}

// The package with one header field of its first font changed, as a modder's hex editor leaves
// it (the checksum byte not made right).
Bytes withFontField(const Bytes& package, size_t field, uint8_t value) {
  Bytes out = package;
  const Layout layout = discoverLayout(PackageReader(package), false, Keep::Pieces);
  for (const Piece& piece : writtenPieces(layout)) {
    if (std::holds_alternative<FontDetail>(piece.detail)) {
      out.at(static_cast<size_t>(piece.pos) + field) = value;
      break;
    }
  }
  return out;
}

// --json of every kind of difference: valid by the schema, with every object closed, and
// saying what the text report says.
// The demo firmware's next version: two languages swapped their slots, and each is compared
// with its own strings there, so the languages' strings show only the version's three edits.
TEST(DiffE2e, LanguagesAreMatchedByContentAcrossSlots) {
  ScratchDir dir;
  dir.write("v1.bin", build::buildDemoPackage());
  dir.write("v2.bin",
            build::buildDemoPackage(build::kDemoPackageSize, build::DemoCode::Instructions, 2));
  const ProcessResult result = runDiff(dir, {"v1.bin", "v2.bin"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "");
  std::vector<std::string> languageLines;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" is now ") != std::string::npos) {
      languageLines.push_back(line);
    }
  }
  EXPECT_EQ(languageLines, (std::vector<std::string>{
                               "lang_007.txt is now lang_008.txt",
                               "lang_008.txt is now lang_007.txt",
                           }))
      << result.output;
  // Every language: the same three edits, and nothing else.
  for (int language = 1; language <= 8; ++language) {
    const std::string name = numberedName("lang_%03d.txt", language) + ": string ";
    size_t count = 0;
    for (size_t at = result.output.find(name); at != std::string::npos;
         at = result.output.find(name, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 3u) << name << result.output;
  }
  EXPECT_NE(result.output.find("lang_001.txt: string 24 removed\n  - FM Radio\\0\n"),
            std::string::npos)
      << result.output;
}

TEST(DiffE2e, JsonIsValidByItsSchemaAndAgreesWithTheText) {
  const std::optional<fs::path> python = test::findProgram("python3");
  ASSERT_TRUE(python) << "python3 is not installed";
  ScratchDir dir;
  const Bytes demo = build::buildDemoPackage();
  Bytes edited = demo;
  // One string and one pixel byte of the demo, at the places kelbo finds them.
  const Layout layout = discoverLayout(PackageReader(demo), false, Keep::Pieces);
  for (const Piece& piece : writtenPieces(layout)) {
    if (piece.name == "lang_002.txt" || piece.name == "image003.lbm") {
      edited.at(static_cast<size_t>(piece.pos) + 1) ^= 0x01;
    }
  }
  dir.write("demo.bin", demo);
  dir.write("edited.bin", edited);
  dir.write("font.bin", withFontField(demo, 20, 0x77));  // codePage
  dir.write("small.bin", languagePackage({{"Yes", "No"}, {"Deutsch", "Ja", "Nein"}}));
  dir.write("grown.bin",
            languagePackage({{"Yes", "Maybe", "No"}, {"Deutsch", "Ja", "Vielleicht", "Nein"}}));
  dir.write("release2.bin",
            build::buildDemoPackage(build::kDemoPackageSize, build::DemoCode::Instructions, 2));
  const std::vector<std::pair<std::string, std::string>> pairs{
      {"demo.bin", "demo.bin"},     {"demo.bin", "edited.bin"}, {"demo.bin", "font.bin"},
      {"demo.bin", "small.bin"},    {"small.bin", "demo.bin"},  {"small.bin", "grown.bin"},
      {"demo.bin", "release2.bin"},
  };
  std::vector<std::string> args{std::string(KELBO_SOURCE_DIR) + "/tools/validate_json.py",
                                "--closed",
                                std::string(KELBO_SOURCE_DIR) + "/docs/diff.schema.json"};
  std::set<std::string> parts;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [a, b] = pairs[i];
    SCOPED_TRACE(a + " " + b);
    const ProcessResult json = runDiff(dir, {"--json", a, b});
    const ProcessResult text = runDiff(dir, {a, b});
    EXPECT_EQ(json.status, text.status);
    EXPECT_EQ(json.errors, "");
    const std::string name = "doc" + std::to_string(i) + ".json";
    dir.write(name, test::asBytes(json.output));
    args.push_back((dir / name).string());
    const nlohmann::json doc = nlohmann::json::parse(json.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.output;
    EXPECT_EQ(doc["status"], text.status);
    // The summary line of the text report, and one entry for each difference it counts.
    EXPECT_EQ(doc["summary"]["text"].get<std::string>() + "\n",
              text.output.substr(text.output.rfind('\n', text.output.size() - 2) + 1));
    size_t entries = doc["size"].is_null() ? 0 : 1;
    for (const char* part : {"pieces", "addressMap", "languages", "strings", "images", "fonts"}) {
      entries += doc[part].size();
      if (!doc[part].empty()) {
        parts.insert(part);
      }
    }
    EXPECT_EQ(entries, doc["summary"]["differences"].get<size_t>());
  }
  // Every part had entries in some document.
  EXPECT_EQ(parts.size(), 6u);
  const ProcessResult valid = test::runProgram(dir.path(), python->string(), args);
  EXPECT_EQ(valid.status, 0) << valid.errors;

  const ProcessResult font = runDiff(dir, {"demo.bin", "font.bin"});
  EXPECT_NE(font.output.find("font001.bin: codePage "), std::string::npos) << font.output;
  const ProcessResult edit = runDiff(dir, {"--json", "demo.bin", "edited.bin"});
  const nlohmann::json doc = nlohmann::json::parse(edit.output);
  ASSERT_EQ(doc["strings"].size(), 1u);
  EXPECT_EQ(doc["strings"][0]["old"]["number"], 1);
  ASSERT_EQ(doc["images"].size(), 1u);
  EXPECT_EQ(doc["images"][0]["name"], "image003.lbm");
}

// A PPM picture as netpbm's pngtopnm writes a PNG file: width, height and RGB samples.
struct Rgb {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes samples;
  std::array<uint8_t, 3> at(uint32_t x, uint32_t y) const {
    const size_t i = (size_t{y} * width + x) * 3;
    return {samples.at(i), samples.at(i + 1), samples.at(i + 2)};
  }
};

Rgb readPng(const fs::path& png) {
  const std::optional<fs::path> pngtopnm = test::findProgram("pngtopnm");
  if (!pngtopnm) {
    ADD_FAILURE() << "netpbm's pngtopnm is needed";
    return {};
  }
  const fs::path ppm = png.string() + ".ppm";
  const test::FilterRun run = test::runFilter(*pngtopnm, {}, png, ppm);
  EXPECT_TRUE(run.ok) << run.messages;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int max = 0;
  Rgb picture;
  in >> magic >> picture.width >> picture.height >> max;
  in.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(max, 255);
  picture.samples.resize(size_t{picture.width} * picture.height * 3);
  in.read(reinterpret_cast<char*>(picture.samples.data()),
          static_cast<std::streamsize>(picture.samples.size()));
  return picture;
}

constexpr std::array<uint8_t, 3> kBackground{0x80, 0x80, 0x80};
constexpr std::array<uint8_t, 3> kRed{0xFF, 0x00, 0x00};
constexpr std::array<uint8_t, 3> kBlack{0x00, 0x00, 0x00};

// The sheet of a one-pixel edit of a 12 x 12 icon: the label, then old, new and the marks, each
// enlarged 8 times in a frame of one pixel, 8 pixels apart and from the edges.
TEST(DiffE2e, SheetShowsOldBesideNewWithTheDifferingPixelMarked) {
  Packed packed(build::buildDemoPackage());
  const build::Picture icon = build::demoIcons().at(9);
  ASSERT_EQ(icon.width, 12);
  ASSERT_EQ(icon.height, 12);
  editIcon(packed, 9, [](build::Picture& p) { p.set(2, 3, p.at(2, 3) == 0 ? 1 : 0); });
  packed.pack();
  const ProcessResult result = runDiff(packed.dir, {"--sheet", "sheet.png", "a.bin", "b.bin"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_EQ(result.errors, "");
  const Rgb sheet = readPng(packed.dir / "sheet.png");
  // 8 + the label of three digits (33) + 8, three panels of 12 * 8 + 2 with 8 after each.
  EXPECT_EQ(sheet.width, 8u + 33 + 8 + 3 * (98 + 8));
  EXPECT_EQ(sheet.height, 8u + 98 + 8);
  EXPECT_EQ(sheet.at(0, 0), kBackground);
  EXPECT_EQ(sheet.at(8, 8), kBlack);  // the top left dot of the label's first 0
  const uint32_t panels[] = {49, 155, 261};
  for (const uint32_t x : panels) {
    EXPECT_EQ(sheet.at(x, 8), (std::array<uint8_t, 3>{0x30, 0x50, 0x90})) << x;  // the frame
  }
  // The edited pixel: display row 3 is the picture's row 8.
  const uint32_t px = 1 + 2 * 8;
  const uint32_t py = 8 + 1 + 8 * 8;
  ASSERT_EQ(icon.depth, 2);  // greys 0x55 apart
  const auto old = static_cast<uint8_t>(icon.at(2, 3) * 0x55);
  const uint8_t now = icon.at(2, 3) == 0 ? 0x55 : 0x00;
  for (const uint32_t dy : {0u, 7u}) {
    EXPECT_EQ(sheet.at(panels[0] + px, py + dy), (std::array<uint8_t, 3>{old, old, old}));
    EXPECT_EQ(sheet.at(panels[1] + px + 7, py + dy), (std::array<uint8_t, 3>{now, now, now}));
    EXPECT_EQ(sheet.at(panels[2] + px, py + dy), kRed);
  }
  // Only that pixel is red.
  size_t red = 0;
  for (uint32_t y = 0; y < sheet.height; ++y) {
    for (uint32_t x = 0; x < sheet.width; ++x) {
      red += sheet.at(x, y) == kRed ? 1 : 0;
    }
  }
  EXPECT_EQ(red, 64u);
}

// The page of kelbo-diff --html FILE: its bytes as text.
std::string readPage(const ScratchDir& dir, const std::string& name) {
  const Bytes bytes = dir.read(name);
  return std::string(bytes.begin(), bytes.end());
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Nothing that a browser would load from elsewhere or run: every src is inline PNG data, no
// link, no script.
void expectSelfContained(const std::string& page) {
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
  EXPECT_EQ(occurrences(page, "src="), occurrences(page, "src=\"data:image/png;base64,"));
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(DiffE2e, HtmlPageHoldsTheReportWithStringsAsText) {
  ScratchDir dir;
  dir.write("a.bin", languagePackage({{"Tom & Jerry", "Plain", "Yes", "caf\xC3\xA9"}}));
  dir.write("b.bin",
            languagePackage({{"<script>alert(1)</script>", "Plain", "Y\xFFs", "caf\xC3\xA8"}}));
  const ProcessResult plain = runDiff(dir, {"a.bin", "b.bin"});
  const ProcessResult result = runDiff(dir, {"--html", "page.html", "a.bin", "b.bin"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, plain.output);  // the page comes beside the report, not instead
  const std::string page = readPage(dir, "page.html");
  expectSelfContained(page);
  const std::string summary =
      plain.output.substr(plain.output.rfind('\n', plain.output.size() - 2) + 1);
  EXPECT_NE(page.find("<p>" + summary.substr(0, summary.size() - 1) + "</p>"), std::string::npos)
      << summary;
  const char* const shown[] = {
      // The old and new strings side by side, escaped, the differing characters marked.
      "<td>lang_001.txt</td><td>string 3 changed</td><td class=\"text\"><del>Tom &amp; "
      "Jerry</del></td><td class=\"text\"><ins>&lt;script&gt;alert(1)&lt;/script&gt;</ins></td>",
      // A byte that is no part of a UTF-8 character as \xHH.
      "<td class=\"text\">Y<del>e</del>s</td><td class=\"text\">Y<ins><span "
      "class=\"byte\">\\xFF</span></ins>s</td>",
      // A character of two bytes is marked whole.
      "<td class=\"text\">caf<del>\xC3\xA9</del></td><td "
      "class=\"text\">caf<ins>\xC3\xA8</ins></td>",
      "<td>lang_001.txt</td><td>string 6 changed</td>",
  };
  for (const char* html : shown) {
    EXPECT_NE(page.find(html), std::string::npos) << html;
  }
  EXPECT_EQ(page.find("string 4 "), std::string::npos);  // "Plain" is the same

  // A package's name that is not UTF-8 keeps the page UTF-8.
  fs::copy_file(dir / "b.bin", dir / "b\xFF.bin");
  ASSERT_EQ(runDiff(dir, {"--html", "page.html", "a.bin", "b\xFF.bin"}).status, 1);
  const std::string named = readPage(dir, "page.html");
  EXPECT_NE(named.find("<td>b<span class=\"byte\">\\xFF</span>.bin</td>"), std::string::npos);
  EXPECT_NE(named.find("<title>kelbo-diff a.bin b\\xFF.bin</title>"), std::string::npos);
}

TEST(DiffE2e, HtmlPageShowsAChangedImageAsThreeLabelledPictures) {
  Packed packed(build::buildDemoPackage());
  editIcon(packed, 9, [](build::Picture& p) { p.set(2, 3, p.at(2, 3) == 0 ? 1 : 0); });
  packed.pack();
  const ProcessResult result = runDiff(
      packed.dir, {"--json", "--sheet", "sheet.png", "--html", "page.html", "a.bin", "b.bin"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_EQ(nlohmann::json::parse(result.output)["status"], 1);  // --json as ever
  EXPECT_TRUE(fs::exists(packed.dir / "sheet.png"));
  const std::string page = readPage(packed.dir, "page.html");
  expectSelfContained(page);
  EXPECT_NE(page.find("<h3>image010.lbm</h3>\n<p>1 pixel differs, within x 2 to 2, y 8 to 8</p>"),
            std::string::npos);
  for (const char* label : {"old", "new", "changed pixels"}) {
    const std::string img = std::string("<img alt=\"image010.lbm, ") + label +
                            "\" src=\"data:image/png;base64,iVBORw0KGgo";
    EXPECT_EQ(occurrences(page, img), 1u) << label;
    EXPECT_EQ(occurrences(page, std::string("<figcaption>") + label + "</figcaption>"), 1u);
  }
}

TEST(DiffE2e, HtmlPageIsBoundedAndSaysHowManyMoreThereAre) {
  // 1,100 changed strings: the first 1,000 differences are shown.
  std::vector<std::string> old;
  std::vector<std::string> now;
  for (int i = 0; i < 1100; ++i) {
    old.push_back("old " + std::to_string(i));
    now.push_back("new " + std::to_string(i));
  }
  ScratchDir dir;
  dir.write("a.bin", languagePackage({old}));
  dir.write("b.bin", languagePackage({now}));
  ProcessResult result = runDiff(dir, {"--html", "page.html", "a.bin", "b.bin"});
  ASSERT_EQ(result.status, 1) << result.errors;
  const std::string last =
      result.output.substr(result.output.rfind('\n', result.output.size() - 2) + 1);
  const long total = std::stol(last);
  ASSERT_GE(total, 1100);
  std::string page = readPage(dir, "page.html");
  // The pieces come first (fw_all.bin's checksum byte), then the strings up to the 1,000th.
  EXPECT_EQ(occurrences(page, "string "), 1000 - static_cast<size_t>(total - 1100));
  EXPECT_NE(page.find("<p class=\"more\">" + std::to_string(total - 1000) +
                      " more differences follow: only the first 1000 are listed</p>"),
            std::string::npos);

  // 200 changed pictures of 128 x 128 random pixels, three PNG panels each of some 10 KB: past
  // 2 MiB of pictures the page stops drawing them.
  std::vector<build::ImageRecipe> before;
  std::vector<build::ImageRecipe> after;
  for (uint32_t i = 0; i < 200; ++i) {
    before.push_back(build::ImageRecipe::of(build::Picture::random(128, 128, 4, 1000 + i)));
    after.push_back(build::ImageRecipe::of(build::Picture::random(128, 128, 4, 2000 + i)));
  }
  dir.write("c.bin", languagePackage({{"Yes"}}, 0, before));
  dir.write("d.bin", languagePackage({{"Yes"}}, 0, after));
  result = runDiff(dir, {"--html", "page.html", "c.bin", "d.bin"});
  ASSERT_EQ(result.status, 1) << result.errors;
  page = readPage(dir, "page.html");
  const size_t drawn = occurrences(page, "<section class=\"image\">");
  EXPECT_GT(drawn, 10u);
  EXPECT_LT(drawn, 200u);
  EXPECT_LT(page.size(), size_t{3} << 20);  // 2 MiB of pictures, as base64
  EXPECT_NE(
      page.find("<p class=\"more\">" + std::to_string(200 - drawn) +
                " more images follow: only the first " + std::to_string(drawn) + " are listed</p>"),
      std::string::npos);
}

// kelbo --sheet: every image of the package, one row each, and no other file.
TEST(DiffE2e, KelboDrawsTheContactSheetOfAPackage) {
  ScratchDir dir;
  dir.write("a.bin", build::buildDemoPackage());
  const ProcessResult result = test::runKelbo(dir.path(), {"--sheet", "all.png", "a.bin"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.bin", "all.png"}));
  const Rgb sheet = readPng(dir / "all.png");
  const std::vector<build::Picture> icons = build::demoIcons();
  uint32_t height = 8;
  uint32_t width = 0;
  uint32_t y = 8;
  for (const build::Picture& icon : icons) {
    const uint32_t scale = std::clamp<uint32_t>(128 / std::max(icon.width, icon.height), 1, 8);
    // The picture's top left pixel: the display's last row.
    const uint32_t value = icon.at(0, icon.height - 1u);
    const uint8_t grey = icon.depth == 1
                             ? (value ? 0xFF : 0)
                             : static_cast<uint8_t>(value * (icon.depth == 2 ? 0x55 : 0x11));
    EXPECT_EQ(sheet.at(49 + 1, y + 1), (std::array<uint8_t, 3>{grey, grey, grey}));
    const uint32_t rowHeight = std::max<uint32_t>(15, icon.height * scale + 2);
    y += rowHeight + 8;
    height += rowHeight + 8;
    width = std::max<uint32_t>(width, 49 + icon.width * scale + 2 + 8);
  }
  EXPECT_EQ(sheet.height, height);
  EXPECT_EQ(sheet.width, width);

  const ProcessResult bad = test::runKelbo(dir.path(), {"--sheet", "x.png", "--list", "a.bin"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(dir.exists("x.png"));
  const ProcessResult self =
      test::runProgram(dir.path(), KELBO_BINARY, {"--sheet", "a.bin", "a.bin"});
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.errors, "kelbo: a.bin: the sheet would be the package; not drawn\n");
  dir.write("bad.bin", test::asBytes("no package"));
  const ProcessResult rejected =
      test::runProgram(dir.path(), KELBO_BINARY, {"--sheet", "bad.png", "bad.bin"});
  EXPECT_EQ(rejected.status, 1);
  EXPECT_EQ(rejected.output, "");
  EXPECT_EQ(rejected.errors, "kelbo: bad.bin: Invalid magic\n");
  EXPECT_FALSE(dir.exists("bad.png"));
  EXPECT_EQ(dir.read("a.bin"), build::buildDemoPackage());
}

// An image whose descriptor declares 65535 x 65535 pixels over a few bytes of pixel data: it is
// compared as bytes and drawn as an empty frame, never made into 4 GiB of pixels.
TEST(DiffE2e, AnImageDeclaredHugeIsComparedAsBytes) {
  build::ImageRecipe huge = build::ImageRecipe::of(build::Picture::random(8, 8, 1, 9));
  huge.width = 65535;
  huge.height = 65535;
  ScratchDir dir;
  dir.write("a.bin", languagePackage({{"Yes"}}, 0, {huge}));
  huge.pixels[2] ^= 0x11;
  dir.write("b.bin", languagePackage({{"Yes"}}, 0, {huge}));
  const ProcessResult result = runDiff(dir, {"--sheet", "s.png", "a.bin", "b.bin"});
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("image004.lbm: 1 byte differs in its pixel data\n"),
            std::string::npos)
      << result.output;
  const ProcessResult sheet = test::runKelbo(dir.path(), {"--sheet", "all.png", "b.bin"});
  EXPECT_EQ(sheet.status, 0) << sheet.errors;
  EXPECT_EQ(readPng(dir / "s.png").height, 8u + 15 + 8);  // the label's height: no picture
}

// kelbo converts a picture of at most 4,194,304 pixels; a larger one is refused as oversized
// pixel data is: its file left empty, its number used, standard output unchanged, a line on
// standard error, no PNG.
TEST(KelboE2e, APictureOfMoreThan4MiPixelsIsLeftEmpty) {
  struct Case {
    uint16_t width;
    uint16_t height;
    bool converted;
  };
  const Case cases[] = {{2048, 2048, true}, {2049, 2048, false}, {65535, 65535, false}};
  ScratchDir dir;
  const build::ImageRecipe small = build::ImageRecipe::of(build::Picture::random(8, 8, 1, 9));
  dir.write("small.bin", languagePackage({{"Yes"}}, 0, {small}));
  const ProcessResult plain = test::runKelbo(dir.path(), {"-C", "plain", "small.bin"});
  ASSERT_EQ(plain.status, 0) << plain.errors;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    build::ImageRecipe image = small;
    image.width = c.width;
    image.height = c.height;
    dir.write("a.bin", languagePackage({{"Yes"}}, 0, {image}));
    const ProcessResult result = test::runKelbo(dir.path(), {"--png", "-C", "out", "a.bin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, plain.output);
    EXPECT_EQ(dir.read("out/extract.log"), dir.read("plain/extract.log"));
    if (c.converted) {
      EXPECT_EQ(result.errors, "");
      EXPECT_EQ(dir.read("out/image004.lbm").size(), 56u + 6 + 2048u * 2048 / 8);
      EXPECT_TRUE(dir.exists("out/image004.png"));
    } else {
      EXPECT_EQ(result.errors, "kelbo: out/image004.lbm: " + std::to_string(c.width) + " x " +
                                   std::to_string(c.height) +
                                   " pixels, more than 4,194,304: not converted (empty file)\n");
      EXPECT_EQ(dir.read("out/image004.lbm").size(), 0u);
      EXPECT_FALSE(dir.exists("out/image004.png"));
    }
    EXPECT_TRUE(dir.exists("out/image005.lbm") || !dir.exists("plain/image005.lbm"));
    fs::remove_all(dir / "out");
  }
}

TEST(DiffE2e, TroubleIsStatusTwoWithTheReason) {
  ScratchDir dir;
  dir.write("a.bin", build::buildDemoPackage());
  dir.write("bad.bin", test::asBytes("not a package at all, not even its header"));
  struct Case {
    std::vector<std::string> args;
    std::string errors;
  };
  const std::vector<Case> cases{
      {{"a.bin", "missing.bin"}, "kelbo-diff: missing.bin: No such file or directory\n"},
      {{"bad.bin", "a.bin"}, "kelbo-diff: bad.bin: not a package kelbo unpacks: Invalid magic\n"},
      {{"a.bin", "."}, "kelbo-diff: .: Is a directory\n"},
      {{"a.bin"},
       "kelbo-diff: expected two packages, A and B, got 1\n"
       "Try 'kelbo-diff --help' for more information.\n"},
      {{"--sideways", "a.bin", "a.bin"},
       "kelbo-diff: unknown option '--sideways'\n"
       "Try 'kelbo-diff --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = runDiff(dir, c.args);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 2);
  }
  // A sheet or a page never replaces a package; a package that differs from itself cannot be.
  dir.write("b.bin", languagePackage({{"Yes"}}));
  for (const char* sheet : {"a.bin", "b.bin"}) {
    const ProcessResult result = runDiff(dir, {"--sheet", sheet, "a.bin", "b.bin"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, std::string("kelbo-diff: ") + sheet +
                                 ": is one of the packages; the sheet is not drawn\n");
    const ProcessResult page = runDiff(dir, {"--html", sheet, "a.bin", "b.bin"});
    EXPECT_EQ(page.status, 2);
    EXPECT_EQ(page.errors, std::string("kelbo-diff: ") + sheet +
                               ": is one of the packages; the page is not written\n");
  }
  // A page that cannot be written is status 2, as a sheet is, after the report.
  const ProcessResult nowhere = runDiff(dir, {"--html", "nowhere/page.html", "a.bin", "b.bin"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.errors,
            "kelbo-diff: nowhere/page.html: cannot be created: No such file or directory\n");
  EXPECT_EQ(nowhere.output, runDiff(dir, {"a.bin", "b.bin"}).output);
  const ProcessResult empty = runDiff(dir, {"--html", "", "a.bin", "b.bin"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.errors,
            "kelbo-diff: option '--html' needs the name of an HTML file\n"
            "Try 'kelbo-diff --help' for more information.\n");
  EXPECT_EQ(dir.read("a.bin"), build::buildDemoPackage());
  EXPECT_EQ(dir.read("b.bin"), languagePackage({{"Yes"}}));
  // A sheet that cannot be written says why, and is removed (the report, "0 differences", fits
  // the limit on a file's size; the sheet does not).
  const ProcessResult full = test::runProgram(dir.path(), KELBO_DIFF_BINARY,
                                              {"--sheet", "s.png", "a.bin", "a.bin"}, uint64_t{80});
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.errors, "kelbo-diff: s.png: the sheet could not be written: File too large\n");
  EXPECT_FALSE(dir.exists("s.png"));
  const ProcessResult help = runDiff(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: kelbo-diff", 0), 0u);
}

}  // namespace
}  // namespace kelbo
