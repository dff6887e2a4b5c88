// Whole runs of kelbo over a package with fonts of both layouts, in both font modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package_builder/font_builder.h"
#include "package_builder/package_builder.h"
#include "support/log_header.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using build::Bytes;
using build::FontRecipe;

constexpr const char* kPackageName = "device.pkg";

FontRecipe fontRecipe(bool oldLayout, uint16_t codePage, uint16_t fontLen, size_t totalLength) {
  FontRecipe recipe;
  recipe.oldLayout = oldLayout;
  recipe.codePage = codePage;
  recipe.fontLen = fontLen;
  recipe.glyphs = build::plainGlyphs(totalLength - build::fontHeaderSize(recipe));
  return recipe;
}

// The firmware image begins at 0x4100 and holds, counted from its first byte:
//   0x100  a vector font (code page 1252), 0x80 bytes
//   0x200  an old-layout font (code page 866), 0x60 bytes
//   0x300  a font (code page 437) of 0x100 bytes, holding at 0x380 another (code page 1250)
//   0x500  a font whose fontMagic stands in reverse order
// and the package ends in a font sign on its last three bytes. There is no string sign and no
// image sign, so addrDelta stays 0 and firmware addresses equal package offsets.
build::PackageRecipe fontPackage() {
  build::PackageRecipe recipe;
  recipe.loader = Bytes(0xB5, 0x4C);
  build::ByteImage firmware(0x1000, 0xEE);
  FontRecipe vector = fontRecipe(false, 1252, 0x0C, 0x80);
  vector.flags = 0x01;
  firmware.put(0x100, build::buildFont(vector));
  firmware.put(0x200, build::buildFont(fontRecipe(true, 866, 0x22, 0x60)));
  firmware.put(0x300, build::buildFont(fontRecipe(false, 437, 0x08, 0x100)));
  firmware.put(0x380, build::buildFont(fontRecipe(false, 1250, 0x10, 0x40)));
  FontRecipe reversed = fontRecipe(false, 1252, 0x10, 0x40);
  reversed.fontMagic = 0x12345678;
  firmware.put(0x500, build::buildFont(reversed));
  recipe.firmware = firmware.bytes();
  build::fixChecksum(recipe.firmware);
  recipe.trailer = build::ByteImage(0x40, 0x5A).put(0x3D, {0x24, 0x00, 0x00}).bytes();
  return recipe;
}

Bytes slice(const Bytes& bytes, size_t pos, size_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
               bytes.begin() + static_cast<std::ptrdiff_t>(pos + count));
}

struct Piece {
  std::string name;
  size_t pos;
  size_t count;
};

struct E2eCase {
  const char* title;
  std::vector<std::string> args;  // after the package's name
  std::string output;
  std::string log;
  std::vector<Piece> fonts;
};

const char* const kRunStart =
    "Firmware image at 00004100h\n"
    "Can not find string offset\n"
    "refStart = 00000000h\n"
    "No String Sign\n"
    "No IMG Sign\n"
    "Looking for fonts\n";

const std::string kRegionsLog = test::kLogHeader +
                                "header.bin           00000000 0000003C FF\r\n"
                                "loader.bin           0000003C 000000B5 FF\r\n"
                                "bootseg.bin          000000F1 00004000 FF\r\n"
                                "fw_all.bin           00004100 00001000 FF\r\n";

// From the font at 0x4400 on, both modes see the same candidates.
const char* const kFromOverlappingFonts =
    "Found: 00004400h\n"
    "Found2\n"
    "codePage = 437\n"
    "Font at address 00004400h\n"
    "Font len: 08h\n"
    "Font codepage: 437\n"
    "Found: 00004408h\n"
    "Found: 00004480h\n"
    "Found2\n"
    "codePage = 1250\n"
    "Font at address 00004480h\n"
    "Font len: 10h\n"
    "Font codepage: 1250\n"
    "Found: 00004488h\n"
    "Found: 00004600h\n"
    "Found2\n"
    "Found: 00004608h\n";

const E2eCase kE2eCases[] = {
    {"DefaultModeSkipsTheOldFont",
     {},
     std::string(kRunStart) +
         "Found: 00004200h\n"
         "Found2\n"
         "codePage = 1252\n"
         "Font at address 00004200h\n"
         "Font len: 0Ch\n"
         "Font codepage: 1252\n"
         "Font is vector\n"
         "Found: 00004208h\n" +
         kFromOverlappingFonts,
     kRegionsLog + "font001.bin          00004200 00000080 FF\r\n"
                   "font002.bin          00004400 00000100 FF\r\n"
                   "font003.bin          00004480 00000040 FF\r\n",
     {{"font001.bin", 0x4200, 0x80},
      {"font002.bin", 0x4400, 0x100},
      {"font003.bin", 0x4480, 0x40}}},
    // The old font sign at 0x4300 wins over the nearer font sign at 0x4200, which is then
    // behind the scan; font signs count again once no old font sign follows.
    {"OldModeTakesTheOldFontFirst",
     {"/old"},
     std::string(kRunStart) +
         "Found: 00004300h\n"
         "Found2\n"
         "codePage = 866\n"
         "Font at address 00004300h\n"
         "Font len: 22h\n"
         "Font codepage: 866\n"
         "Found: 00004308h\n" +
         kFromOverlappingFonts,
     kRegionsLog + "font001.bin          00004300 00000060 FF\r\n"
                   "font002.bin          00004400 00000100 FF\r\n"
                   "font003.bin          00004480 00000040 FF\r\n",
     {{"font001.bin", 0x4300, 0x60},
      {"font002.bin", 0x4400, 0x100},
      {"font003.bin", 0x4480, 0x40}}},
};

void PrintTo(const E2eCase& c, std::ostream* os) {
  *os << c.title;
}

class FontE2e : public testing::TestWithParam<E2eCase> {};

TEST_P(FontE2e, StdoutFilesAndLog) {
  const E2eCase& c = GetParam();
  const build::PackageRecipe recipe = fontPackage();
  const Bytes package = build::buildPackage(recipe);
  ASSERT_EQ(build::firmwareStart(recipe), 0x4100u);

  test::ScratchDir dir;
  dir.write(kPackageName, package);
  std::vector<std::string> args{kPackageName};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const test::ProcessResult result = test::runKelbo(dir.path(), args);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(dir.readText("extract.log"), c.log);

  std::vector<Piece> pieces{{"header.bin", 0, 0x3C},
                            {"loader.bin", 0x3C, 0xB5},
                            {"bootseg.bin", 0xF1, 0x4000},
                            {"fw_all.bin", 0x4100, 0x1000}};
  pieces.insert(pieces.end(), c.fonts.begin(), c.fonts.end());
  std::vector<std::string> names{kPackageName, "extract.log", "extract.record"};
  for (const Piece& piece : pieces) {
    names.push_back(piece.name);
    EXPECT_EQ(dir.read(piece.name), slice(package, piece.pos, piece.count)) << piece.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.files(), names);
  EXPECT_EQ(dir.read(kPackageName), package);
}

INSTANTIATE_TEST_SUITE_P(Font, FontE2e, testing::ValuesIn(kE2eCases),
                         [](const testing::TestParamInfo<E2eCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace kelbo
