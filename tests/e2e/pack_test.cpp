// kelbo-pack run as a user runs it: kelbo unpacks a package into a fresh folder, the files are
// edited (or not), kelbo-pack builds a new package, and kelbo unpacks that one again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/folder_record.h"
#include "pack/problems.h"
#include "package/discover_layout.h"
#include "package_builder/demo_package.h"
#include "package_builder/font_builder.h"
#include "package_builder/image_encoder.h"
#include "package_builder/package_builder.h"
#include "package_builder/string_table.h"
#include "support/ilbm_decoder.h"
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

// The load address that edgePackage gives both to its language layout and to its image table, so
// that the addresses stored in each are reckoned from the same base.
constexpr uint32_t kLoadAddress = 0x10000000;

// netpbm counts as present when the ILBM decoder is found. Every test that converts pictures
// checks this first, then fails or skips.
bool netpbmAvailable() {
  return test::findIlbmDecoder().has_value();
}

// Runs a shell pipeline of netpbm's converters in `dir`.
void netpbm(const fs::path& dir, const std::string& command) {
  // The command runs through /bin/sh -c, so pipes, redirections and && chains work, and tools
  // other than netpbm's, such as iconv and mv, can run the same way.
  const ProcessResult result = test::runProgram(dir, "/bin/sh", {"-c", command});
  // A nonzero status throws with the command and its standard error. A test that prepares its
  // folder this way stops at the step that went wrong, rather than packing a folder that was never
  // edited.
  if (result.status != 0) {
    throw std::runtime_error(command + " failed: " + result.errors);
  }
}

// kelbo-pack runs with the scratch folder as its working directory, so relative operands such as
// pkg.bin, out and new.bin name files beside the package.
ProcessResult runPack(const ScratchDir& dir, const std::vector<std::string>& args) {
  return test::runProgram(dir.path(), KELBO_PACK_BINARY, args);
}

// A package unpacked by kelbo into `out` beside it, as `pkg.bin`.
struct Unpacked {
  ScratchDir dir;
  Bytes original;
  std::string stdoutText;

  // The package is kept in `original` so tests can later check that pkg.bin was never touched and
  // build expected outputs from it.
  explicit Unpacked(Bytes package, bool oldFonts = false) : original(std::move(package)) {
    // kelbo runs inside out and reads ../pkg.bin, so the folder holds only what kelbo wrote, apart
    // from the package beside it.
    dir.write("pkg.bin", original);
    fs::create_directory(dir / "out");
    std::vector<std::string> args{"../pkg.bin"};
    // "/old" is passed as kelbo's second operand for the old-fonts unpack. The round trip unpacks
    // its repacked package with the same flag, so both folders are comparable.
    if (oldFonts) {
      args.push_back("/old");
    }
    // The unpack's status is not checked. PackRunEndedEarly relies on this: its unpack ends early,
    // but the files kelbo did write are still there to edit.
    const ProcessResult result = test::runKelbo(dir / "out", args);
    stdoutText = result.output;
  }

  // Names are relative to out, so callers write "loader.bin", not "out/loader.bin".
  Bytes read(const std::string& name) const { return dir.read("out/" + name); }
  void write(const std::string& name, const Bytes& bytes) const { dir.write("out/" + name, bytes); }
  // Read, change one byte, write back. Bytes::at throws when `at` lies past the file's end, so a
  // test that patches a byte the file does not have fails instead of growing it.
  void patch(const std::string& name, size_t at, uint8_t value) const {
    Bytes bytes = read(name);
    bytes.at(at) = value;
    write(name, bytes);
  }
  // Files beside the package other than pkg.bin and the folder: what a failed run left.
  std::vector<std::string> leftovers() const {
    // Only entries beside pkg.bin are listed, not files inside out. A temporary file or a stray
    // OUT left by a run would show up here.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "pkg.bin" && name != "out") {
        names.push_back(name);
      }
    }
    return names;
  }
};

// The original with the firmware image's checksum byte corrected, as a pack without edits
// gives it back: the image starts at `fwStart` and holds `length` bytes.
Bytes withChecksum(Bytes package, size_t fwStart, size_t length) {
  // With an empty image, or one that runs past the package's end, the package comes back
  // unchanged. EdgesAndPastTheEnd relies on this, because its checksum byte would lie beyond the
  // last byte.
  if (length == 0 || fwStart + length > package.size()) {
    return package;
  }
  // The sum runs modulo 256 over every byte of the image but the last.
  uint8_t sum = 0;
  for (size_t i = fwStart; i + 1 < fwStart + length; ++i) {
    sum = static_cast<uint8_t>(sum + package[i]);
  }
  package[fwStart + length - 1] = static_cast<uint8_t>(-sum);
  return package;
}

// Every file kelbo writes for `package`, read back from a fresh folder.
std::map<std::string, Bytes> unpackAll(const Bytes& package, bool oldFonts, std::string* printed) {
  // The package is unpacked into a new scratch folder, so nothing of the test's own folder is read
  // by mistake.
  Unpacked again(package, oldFonts);
  if (printed != nullptr) {
    *printed = again.stdoutText;
  }
  std::map<std::string, Bytes> files;
  // Only files the unpack wrote are collected. A file the first folder holds but the second lacks
  // is not in the map, so the callers' loops over it never see that file.
  for (const auto& entry : fs::directory_iterator(again.dir / "out")) {
    const std::string name = entry.path().filename().string();
    if (name != kRecordName) {  // its times are the run's own
      files[name] = again.read(name);
    }
  }
  return files;
}

// A firmware image with languages (the second of count 0, the third with room to grow), images
// (image004 refused for too many pixel bytes, image005 of depth 31, image006 of depth 3), and
// two fonts of which the second lies inside the first; the last font reaches past the end of
// the package, and the firmware image is declared longer than the package holds.
Bytes edgePackage() {
  // A firmware image filled with 0x11. The later puts land at set offsets inside it or extend it.
  ByteImage fw(0x80, 0x11);
  build::LanguageLayout languages;
  languages.loadAddress = kLoadAddress;
  languages.segments = {build::stringSegment({"English", "JAN", "Back\\tslash"}),
                        Bytes{},  // count 0
                        build::stringSegment({"Deutsch", "Tab\tline\nend"})};
  // Six zero bytes after the third language give it room to grow. Its strings "Deutsch\0" (8
  // bytes) and "Tab\tline\nend\0" (13 bytes) fill 21 of 27 bytes, which the room tests report as
  // 22 of 27 after one added character and 23 of 27 after two.
  Bytes room = languages.segments[2];
  room.insert(room.end(), 6, 0);
  languages.segments[2] = room;
  build::putLanguages(fw, languages);

  // Images are numbered in push order: these three are image001 to image003, then refused becomes
  // image004, deep image005, and the 20 x 3 picture image006. The header comment relies on that
  // order.
  std::vector<build::ImageRecipe> images{
      build::ImageRecipe::signedImage(build::signedPicture(3)),
      build::ImageRecipe::of(build::Picture::random(9, 13, 1, 4)),
      build::ImageRecipe::of(build::Picture::random(5, 3, 4, 5)),
  };
  // At depth 1, 2048 x 64 pixels take 2048 * 64 / 8 = 16,384 bytes. The pushed byte makes 16,385,
  // one past what kelbo converts.
  build::ImageRecipe refused = build::ImageRecipe::of(build::Picture::random(2048, 64, 1, 6));
  refused.pixels.push_back(0x5A);  // 16,385 pixel bytes: kelbo leaves the file empty
  images.push_back(refused);
  build::ImageRecipe deep = build::ImageRecipe::of(build::Picture::random(4, 4, 1, 7));
  deep.depth = 31;
  images.push_back(deep);
  images.push_back(build::ImageRecipe::of(build::Picture::random(20, 3, 3, 8)));
  // The table's end is estimated from 0x400 plus each image's pixel bytes and 12 more per image.
  // The result decides where layImageTable places its table.
  size_t end = 0x400;
  for (const build::ImageRecipe& image : images) {
    end += image.pixels.size() + 12;
  }
  const build::ImageTableLayout table =
      build::layImageTable(fw, 0x400, end + 4, kLoadAddress, images, std::vector<uint32_t>{0});

  build::FontRecipe inner;
  inner.glyphs = build::plainGlyphs(16, 3);
  // outer carries its own code page, 1250, where the other fonts keep the recipe's default.
  build::FontRecipe outer;
  outer.codePage = 1250;
  outer.glyphs = build::plainGlyphs(8, 5);
  const Bytes innerFont = build::buildFont(inner);
  // The whole inner font is appended to outer's glyph bytes, followed by more glyphs, so inner's
  // header lies strictly inside outer's bytes. This is the "second lies inside the first" of the
  // header comment.
  outer.glyphs.insert(outer.glyphs.end(), innerFont.begin(), innerFont.end());
  Bytes tail = build::plainGlyphs(8, 9);
  outer.glyphs.insert(outer.glyphs.end(), tail.begin(), tail.end());
  fw.put(table.tableEnd + 16, build::buildFont(outer));
  build::FontRecipe last;
  last.glyphs = build::plainGlyphs(12, 7);
  // totalLength is declared 0x40 bytes longer than the font's own bytes, so this last font claims
  // bytes beyond the end of the package.
  last.totalLength = static_cast<uint32_t>(build::naturalFontLength(last) + 0x40);
  // The last font starts 16 bytes after the current end of the image, so fw grows to hold it.
  const size_t lastAt = fw.size() + 16;
  fw.put(lastAt, build::buildFont(last));
  fw.resize(fw.size() + 2, 0x11);  // a font sign ends before the package's last byte

  // recipeWithP1's first argument is the first payload's size. The other tests set it to 0x4010,
  // 0x3FF0 and 0x100 to reach their own cases.
  build::PackageRecipe recipe = test::recipeWithP1(0x4100, fw.bytes());
  // The second payload is declared 0x30 bytes longer than the firmware it holds. kelbo pads those
  // bytes with FF when it writes fw_all.bin, which PaddingPastTheEndChanged edits.
  recipe.secondPayloadSize = static_cast<int32_t>(fw.size() + 0x30);
  return build::buildPackage(recipe);
}

// Replaces the first `from` in a file of the folder with `to`.
void replaceText(Unpacked& u, const std::string& name, const std::string& from,
                 const std::string& to) {
  // Only the first occurrence is replaced. Callers include a neighbouring "\r\n", "\n" or "\\0" in
  // `from` to pin the line they mean.
  std::string text = test::asText(u.read(name));
  const size_t at = text.find(from);
  // A missing text throws rather than leaving the file as it was, so a test whose search text no
  // longer matches fails at the edit instead of packing an unedited folder.
  if (at == std::string::npos) {
    throw std::runtime_error(name + " holds no " + from);
  }
  text.replace(at, from.size(), to);
  u.write(name, test::asBytes(text));
}

size_t demoFwStart() {
  // The package offset where the demo's firmware image begins. Subtracting it turns a package
  // offset into an offset in fw_all.bin, as the conflict and layout tests do.
  return 0x704B;
}

// ---------------------------------------------------------------------------------------------
// Without edits the pack gives the package back, with only the checksum byte corrected.

struct RoundTripCase {
  const char* name;
  // Factories, not values: each run of the test builds its own package.
  std::function<Bytes()> package;
  bool oldFonts;
  // Maps the original to the bytes kelbo-pack must write for it.
  std::function<Bytes(const Bytes&)> expected;
};

class PackRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PackRoundTrip, GivesTheOriginalBackWithTheChecksumCorrected) {
  const RoundTripCase& c = GetParam();
  Unpacked u(c.package(), c.oldFonts);
  // No option is given: a plain pack of an unedited folder.
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  EXPECT_EQ(result.status, 0) << result.errors;
  // An unedited folder must give no warning at all, so standard error stays empty.
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(u.dir.read("new.bin"), c.expected(u.original));
  // ORIGINAL is read only; the run must leave it byte for byte as it was.
  EXPECT_EQ(u.dir.read("pkg.bin"), u.original);
  EXPECT_NE(result.output.find("wrote new.bin: "), std::string::npos) << result.output;

  // And the repacked package unpacks to the same files, but for the corrected image.
  std::string printed;
  // The repacked package is unpacked with the same font mode as the original, so every file can be
  // compared name for name.
  const std::map<std::string, Bytes> again = unpackAll(u.dir.read("new.bin"), c.oldFonts, &printed);
  for (const auto& [name, bytes] : again) {
    // fw_all.bin is skipped here and checked on its own after the loop.
    if (name != "fw_all.bin") {
      EXPECT_EQ(bytes, u.read(name)) << name;
    }
  }
  // map::at throws if the second unpack wrote no fw_all.bin, so a missing image fails the test
  // instead of passing without a comparison.
  EXPECT_EQ(again.at("fw_all.bin"), u.read("fw_all.bin"));
}

// Demo's firmware runs from 0x704B to the package's end, so its checksum byte is the package's
// last byte. EdgesAndPastTheEnd and ChecksumAlreadyRight expect the original unchanged: the first
// because withChecksum has no byte past the end to set, the second because its byte is already
// right.
INSTANTIATE_TEST_SUITE_P(
    Packages, PackRoundTrip,
    testing::Values(
        RoundTripCase{
            "Demo", [] { return build::buildDemoPackage(); }, false,
            [](const Bytes& p) { return withChecksum(p, demoFwStart(), p.size() - 0x704B); }},
        RoundTripCase{
            "DemoOldFonts", [] { return build::buildDemoPackage(); }, true,
            [](const Bytes& p) { return withChecksum(p, demoFwStart(), p.size() - 0x704B); }},
        RoundTripCase{"EdgesAndPastTheEnd", edgePackage, false,
                      [](const Bytes& p) { return p; }},  // the checksum byte lies past the end
        RoundTripCase{
            "ChecksumAlreadyRight",
            [] { return build::buildPackage(test::recipeWithP1(0x4010, test::plainFirmware(64))); },
            false, [](const Bytes& p) { return p; }}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Edits show up in kelbo's unpack of the new package exactly, and nothing else changes.

void expectOnlyChanged(const Unpacked& u, const Bytes& repacked,
                       const std::vector<std::string>& edited) {
  // Unpacked without old fonts, since every caller packs from a default unpack.
  const std::map<std::string, Bytes> again = unpackAll(repacked, false, nullptr);
  for (const auto& [name, bytes] : again) {
    // Both branches compare with the folder's file: for an edited name the folder holds the edit,
    // so equality proves it arrived in the package. For any other name equality proves nothing
    // else moved.
    const bool isEdited = std::find(edited.begin(), edited.end(), name) != edited.end();
    if (isEdited) {
      EXPECT_EQ(bytes, u.read(name)) << name << " does not show the edit";
    } else if (name != "fw_all.bin") {
      EXPECT_EQ(bytes, u.read(name)) << name << " changed";
    }
  }
}

TEST(PackEdits, RawBytesOfALoaderAndAFont) {
  Unpacked u(build::buildDemoPackage());
  // 100 bytes into loader.bin. The report line names the piece by its hex column 0000003C; this is
  // not the offset of the changed byte.
  u.patch("loader.bin", 100, 0x5A);
  u.patch("font002.bin", 60, 0xA5);
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.output.find("loader.bin           0000003C 1 byte changed"), std::string::npos)
      << result.output;
  expectOnlyChanged(u, u.dir.read("new.bin"), {"loader.bin", "font002.bin"});
}

TEST(PackEdits, AStringOfTheSameLength) {
  Unpacked u(build::buildDemoPackage());
  // JAN becomes JAM: same length, so the language's size stays the same and the report counts one
  // string.
  replaceText(u, "lang_002.txt", "\r\nJAN\\0", "\r\nJAM\\0");
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.output.find("lang_002.txt         0003E9B8 1 string changed"), std::string::npos)
      << result.output;
  expectOnlyChanged(u, u.dir.read("new.bin"), {"lang_002.txt"});
}

TEST(PackEdits, AStringThatGrowsIntoTheRoomWithLfLineEnds) {
  Unpacked u(edgePackage());
  std::string text = test::asText(u.read("lang_003.txt"));
  // All carriage returns are dropped, so every line ends in a bare LF. kelbo-pack must read these
  // lines as well as the CRLF lines kelbo writes.
  std::erase(text, '\r');  // as an editor may save it
  u.write("lang_003.txt", test::asBytes(text));
  // Two bytes more. Before the edit the language used 21 of 27 bytes, so the result is 23 of 27, 4
  // left, as the expected line says.
  replaceText(u, "lang_003.txt", "Deutsch\\0", "Deutsch!!\\0");
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(
      result.output.find("lang_003.txt         00004263 1 string changed, 23 of 27 bytes, 4 left"),
      std::string::npos)
      << result.output;
  Unpacked again(u.dir.read("new.bin"));
  // The next unpack writes CRLF again. The edited string is followed by the untouched second
  // string, each ended by \0.
  const std::string expected = "Deutsch!!\\0\r\nTab\\tline\\nend\\0\r\n";
  EXPECT_EQ(test::asText(again.read("lang_003.txt")).substr(0, expected.size()), expected);
}

class PackPictureEdits : public testing::TestWithParam<const char*> {};

// The play icon inverted, through one of netpbm's paths back to the folder.
TEST_P(PackPictureEdits, ShowUpExactlyInTheNextUnpack) {
  if (!netpbmAvailable()) {
    if (test::decoderRequired()) {
      FAIL() << "netpbm is not installed, and KELBO_REQUIRE_DECODER=1 demands it";
    }
    GTEST_SKIP() << "netpbm is not installed";
  }
  Unpacked u(build::buildDemoPackage());
  // The play icon is decoded and inverted into ../inverted.ppm, outside out, so the folder itself
  // is untouched until the parameter's command runs.
  netpbm(u.dir / "out", "ilbmtoppm image010.lbm | pnminvert > ../inverted.ppm");
  // The three paths: an ILBM in place of the original, a PNG with the ILBM removed, and a PNG
  // beside the unchanged ILBM, where the PNG's edit must win.
  netpbm(u.dir / "out", GetParam());
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  // Only the start of the line is matched; the pixel count after it depends on the icon.
  EXPECT_NE(result.output.find("image010.lbm         0003F80F "), std::string::npos)
      << result.output;
  Unpacked again(u.dir.read("new.bin"));
  netpbm(again.dir / "out", "ilbmtoppm image010.lbm > ../repacked.ppm");
  // The repacked icon, decoded again, must equal the inverted picture pixel for pixel, whichever
  // file carried it.
  EXPECT_EQ(u.dir.read("inverted.ppm"), again.dir.read("repacked.ppm"));
  // A language, the two neighbouring images and a font must come back byte for byte. The picture
  // edit must not spill into nearby pieces.
  for (const char* name : {"lang_001.txt", "image009.lbm", "image011.lbm", "font001.bin"}) {
    EXPECT_EQ(again.read(name), u.read(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PackPictureEdits,
    testing::Values("ppmtoilbm < ../inverted.ppm > image010.lbm",
                    "pnmtopng < ../inverted.ppm > image010.png && rm image010.lbm",
                    "pnmtopng < ../inverted.ppm > image010.png"));

TEST(PackEdits, TheSameValueFromTwoFilesIsNoConflict) {
  Unpacked u(build::buildDemoPackage());
  // font002.bin lies inside fw_all.bin: the same byte changed to the same value in both.
  const size_t inFont = 60;
  // font002.bin starts at package offset 0x3FB1B and fw_all.bin at 0x704B, so byte 60 of the font
  // is byte 0x3FB1B - 0x704B + 60 of the image. Both edits name package offset 0x3FB57.
  const size_t inImage = 0x3FB1B - 0x704B + inFont;
  u.patch("font002.bin", inFont, 0xA5);
  u.patch("fw_all.bin", inImage, 0xA5);
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  // Only font002.bin is listed. fw_all.bin is never compared by expectOnlyChanged, and its change
  // is the same byte.
  expectOnlyChanged(u, u.dir.read("new.bin"), {"font002.bin"});
}

TEST(PackEdits, AnEditedChecksumByteIsOverwritten) {
  Unpacked u(build::buildDemoPackage());
  const Bytes image = u.read("fw_all.bin");
  // The last byte of the image is the checksum byte: the original's 0x30 becomes 0x31. kelbo-pack
  // computes it again, giving 6B, and says the edit was overwritten.
  u.patch("fw_all.bin", image.size() - 1, static_cast<uint8_t>(image.back() + 1));
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.output.find("out/fw_all.bin: its change of the checksum byte is overwritten"),
            std::string::npos)
      << result.output;
  // 0003FFFF is the demo's last byte: the package is 262144 = 0x40000 bytes long.
  EXPECT_NE(result.output.find("checksum byte at 0003FFFF: 31 -> 6B"), std::string::npos)
      << result.output;
  // The output is exactly the corrected original. The edited byte leaves no trace beyond the
  // report line.
  EXPECT_EQ(u.dir.read("new.bin"),
            withChecksum(u.original, demoFwStart(), u.original.size() - demoFwStart()));
}

TEST(PackEdits, CheckWritesNothing) {
  Unpacked u(build::buildDemoPackage());
  u.patch("loader.bin", 100, 0x5A);
  // --check runs every step but the write, and its report still counts the edited piece.
  const ProcessResult result = runPack(u.dir, {"--check", "pkg.bin", "out", "new.bin"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.output.find(
                "checked new.bin: 262144 bytes, 1 piece changed, 0 warnings; nothing written"),
            std::string::npos)
      << result.output;
  // Neither new.bin nor a temporary file may be left beside the package.
  EXPECT_EQ(u.leftovers(), std::vector<std::string>{});
}

TEST(PackEdits, ForceReplacesAnEarlierOutput) {
  Unpacked u(build::buildDemoPackage());
  // A three-byte new.bin stands in the way; --force must replace it with a whole package.
  u.dir.write("new.bin", Bytes{1, 2, 3});
  const ProcessResult result = runPack(u.dir, {"--force", "pkg.bin", "out", "new.bin"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(u.dir.read("new.bin").size(), u.original.size());
}

TEST(PackEdits, MissingFilesLeaveTheirPiecesAsTheyStand) {
  Unpacked u(build::buildDemoPackage());
  // A removed file leaves its piece as the original has it: without fw_all.bin and font001.bin
  // their bytes come from pkg.bin.
  fs::remove(u.dir / "out/fw_all.bin");
  fs::remove(u.dir / "out/font001.bin");
  u.patch("font002.bin", 60, 0xA5);
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  Bytes expected = withChecksum(u.original, demoFwStart(), u.original.size() - demoFwStart());
  // font002.bin's byte 60 lies at package offset 0x3FB1B + 60 = 0x3FB57.
  expected[0x3FB1B + 60] = 0xA5;
  // The checksum is computed again after the byte edit, because that byte lies inside the firmware
  // image whose sum the last byte balances.
  expected = withChecksum(expected, demoFwStart(), u.original.size() - demoFwStart());
  EXPECT_EQ(u.dir.read("new.bin"), expected);
}

// ---------------------------------------------------------------------------------------------
// Every problem: its status, its message, no OUT and no temporary file, ORIGINAL unchanged.

struct ProblemCase {
  const char* name;
  std::function<void(Unpacked&)> edit;
  // Empty means the test uses pkg.bin out new.bin. A case that must run other operands or options
  // gives them all.
  std::vector<std::string> args;  // default: pkg.bin out new.bin
  // 1 for problems found in the folder's files, 2 for problems with the operands, the log or OUT,
  // as the cases below use them.
  int status;
  std::vector<std::string> messages;  // each must stand in standard error
  // Chooses the package the case unpacks. kEdges is edgePackage; kShortFirstPayload is a package
  // whose first payload is 0x3FF0 bytes.
  enum Package { kDemo, kEdges, kShortFirstPayload } package = kDemo;
};

class PackProblems : public testing::TestWithParam<ProblemCase> {};

TEST_P(PackProblems, AreReportedAndNothingIsWritten) {
  const ProblemCase& c = GetParam();
  // Checked for every case, even those that run no netpbm command, so the list runs in full only
  // where netpbm is installed.
  if (!netpbmAvailable()) {
    if (test::decoderRequired()) {
      FAIL() << "netpbm is not installed, and KELBO_REQUIRE_DECODER=1 demands it";
    }
    GTEST_SKIP() << "netpbm is not installed";
  }
  Unpacked u(c.package == ProblemCase::kEdges ? edgePackage()
             : c.package == ProblemCase::kShortFirstPayload
                 // A first payload below 0x4000: a loader of negative count, a one-byte file.
                 ? build::buildPackage(test::recipeWithP1(0x3FF0, test::plainFirmware(64)))
                 : build::buildDemoPackage());
  // The edit runs before `before` is taken, so files that a case puts beside the package on
  // purpose, such as new.bin or link.bin, count as already there.
  c.edit(u);
  const std::vector<std::string> before = u.leftovers();
  const std::vector<std::string> args =
      c.args.empty() ? std::vector<std::string>{"pkg.bin", "out", "new.bin"} : c.args;
  const ProcessResult result = runPack(u.dir, args);
  EXPECT_EQ(result.status, c.status) << result.errors;
  for (const std::string& message : c.messages) {
    EXPECT_NE(result.errors.find(message), std::string::npos)
        << "missing: " << message << "\nin: " << result.errors;
  }
  // The run may add nothing beside the package: no OUT and no temporary file. Files the edit made
  // must still be there.
  EXPECT_EQ(u.leftovers(), before);
  EXPECT_EQ(u.dir.read("pkg.bin"), u.original);
}

const auto kNoEdit = [](Unpacked&) {};

// Each case's messages need only appear somewhere in standard error. The exact text is checked
// only where a message is given whole, ending in "\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, PackProblems,
    testing::Values(
        ProblemCase{"NoOperands", kNoEdit, {"pkg.bin"}, 2, {"expected ORIGINAL, FOLDER and OUT"}},
        ProblemCase{"UnknownOption",
                    kNoEdit,
                    {"--fast", "pkg.bin", "out", "new.bin"},
                    2,
                    {"kelbo-pack: unknown option '--fast'\nTry 'kelbo-pack --help' for more "
                     "information.\n"}},
        ProblemCase{"OriginalMissing",
                    kNoEdit,
                    {"gone.bin", "out", "new.bin"},
                    2,
                    {"gone.bin: cannot be read as a package"}},
        ProblemCase{"OriginalIsAFolder",
                    kNoEdit,
                    {"out", "out", "new.bin"},
                    2,
                    {"out: cannot be read as a package"}},
        ProblemCase{"LogMissing",
                    [](Unpacked& u) { fs::remove(u.dir / "out/extract.log"); },
                    {},
                    2,
                    {"out/extract.log: cannot be read"}},
        ProblemCase{"LogOfAnotherPackage",
                    [](Unpacked& u) {
                      // The last 45 bytes are cut from the log, so it has fewer lines than kelbo
                      // would write for pkg.bin. The message gives the line where the log ends
                      // early and the line kelbo goes on with.
                      Bytes log = u.read("extract.log");
                      log.erase(log.end() - 45, log.end());  // the last font's line gone
                      u.write("extract.log", log);
                    },
                    {},
                    2,
                    {"kelbo-pack: out was not unpacked from pkg.bin",
                     "out/extract.log:28: the log ends here; kelbo's goes on with \"font002.bin "}},
        ProblemCase{"LogLineChanged",
                    [](Unpacked& u) { u.patch("extract.log", 45 + 22, '7'); },
                    {},
                    2,
                    {"out/extract.log:2: kelbo writes \"header.bin           00000000 0000003C "
                     "FF\", the log holds \"header.bin           00700000 0000003C FF\""}},
        ProblemCase{"OutExists",
                    [](Unpacked& u) { u.dir.write("new.bin", Bytes{1}); },
                    {},
                    2,
                    {"new.bin: exists; give --force to replace it"}},
        ProblemCase{"OutIsTheOriginal",
                    kNoEdit,
                    {"--force", "pkg.bin", "out", "pkg.bin"},
                    2,
                    {"pkg.bin: is the original package; it is never replaced"}},
        ProblemCase{
            "OutIsALinkToTheOriginal",
            [](Unpacked& u) { fs::create_hard_link(u.dir / "pkg.bin", u.dir / "link.bin"); },
            {"--force", "pkg.bin", "out", "link.bin"},
            2,
            {"link.bin: is the original package; it is never replaced"}},
        ProblemCase{"OutFolderMissing",
                    kNoEdit,
                    {"pkg.bin", "out", "nowhere/new.bin"},
                    2,
                    {"nowhere/new.bin: cannot be written: its folder nowhere does not exist"}},
        ProblemCase{"WrongLength",
                    [](Unpacked& u) {
                      // One byte longer: 16385 where the piece holds 16384, so the file cannot be
                      // packed in place.
                      Bytes b = u.read("bootseg.bin");
                      b.push_back(0);
                      u.write("bootseg.bin", b);
                    },
                    {},
                    1,
                    {"out/bootseg.bin: is 16385 bytes, but its piece of the package is 16384 bytes "
                     "long: a piece cannot grow or shrink in place (every piece after it would "
                     "move), so its file keeps that length"}},
        ProblemCase{"FontOfAnotherLength",
                    [](Unpacked& u) {
                      // One byte shorter, 116 of 117, checked as strictly as a file that grows.
                      Bytes b = u.read("font001.bin");
                      b.pop_back();
                      u.write("font001.bin", b);
                    },
                    {},
                    1,
                    {"out/font001.bin: is 116 bytes, but its piece of the package is 117 bytes "
                     "long: a piece cannot grow or shrink in place"}},
        ProblemCase{"MagicChanged",
                    [](Unpacked& u) { u.patch("header.bin", 1, 'P'); },
                    {},
                    1,
                    {"out/header.bin: changes the package's magic at package offset 00000001"}},
        ProblemCase{
            "FirstRecordChanged",
            [](Unpacked& u) { u.patch("header.bin", 50, 0x77); },
            {},
            1,
            {"out/header.bin: changes the first segment record at package offset 00000032"}},
        ProblemCase{"Conflict",
                    [](Unpacked& u) {
                      // The same package offset 0x3FB57 is given two different values, 0xA5
                      // through the font and 0x5A through the image. Unlike
                      // TheSameValueFromTwoFilesIsNoConflict, this must be refused.
                      u.patch("font002.bin", 60, 0xA5);
                      u.patch("fw_all.bin", 0x3FB1B - 0x704B + 60, 0x5A);
                    },
                    {},
                    1,
                    {"out/fw_all.bin: changes package offset 0003FB57 to 5A, but out/font002.bin "
                     "changes it to A5: keep the change in one of them\n"}},
        ProblemCase{"UnreadableFile",
                    [](Unpacked& u) {
                      // A directory under the file's name: it exists but cannot be read as bytes,
                      // so it is a problem, not a missing file.
                      fs::remove(u.dir / "out/loader.bin");
                      fs::create_directory(u.dir / "out/loader.bin");
                    },
                    {},
                    1,
                    {"out/loader.bin: is not a regular file"}},
        ProblemCase{"LinkToNothing",
                    [](Unpacked& u) {
                      // Not a missing file: the edit it was meant to lead to would be lost.
                      fs::remove(u.dir / "out/lang_001.txt");
                      // The link's target is relative to out and does not exist.
                      fs::create_symlink("edited/lang_001.txt", u.dir / "out/lang_001.txt");
                    },
                    {},
                    1,
                    {"out/lang_001.txt: a symbolic link to edited/lang_001.txt, which does not "
                     "exist"}},
        ProblemCase{"EveryProblemIsReported",
                    [](Unpacked& u) {
                      // Two independent problems in two files. Both must be reported, and the
                      // summary counts 2, so the run does not stop at the first.
                      u.patch("header.bin", 0, 'k');
                      Bytes b = u.read("font001.bin");
                      b.pop_back();
                      u.write("font001.bin", b);
                    },
                    {},
                    1,
                    {"out/header.bin: changes the package's magic", "out/font001.bin: is 116 bytes",
                     "kelbo-pack: 2 problems, 0 warnings; nothing written"}},
        ProblemCase{"ProblemsAndWarningsCounted",
                    [](Unpacked& u) {
                      // One problem (the magic) and one warning (\q). The summary counts each kind
                      // apart, and the warning does not make the status 0.
                      u.patch("header.bin", 0, 'k');
                      replaceText(u, "lang_001.txt", "\nYes\\0", "\nY\\q\\0");
                    },
                    {},
                    1,
                    {"out/lang_001.txt:42:2: warning: \\q is no escape",
                     "kelbo-pack: 1 problem, 1 warning; nothing written"}},
        ProblemCase{"RoomTakesNoOut",
                    kNoEdit,
                    {"--room", "pkg.bin", "out", "new.bin"},
                    2,
                    {"kelbo-pack: --room takes ORIGINAL and FOLDER alone, got 3 operands"}},
        ProblemCase{"LanguageInUtf16",
                    [](Unpacked& u) {
                      // iconv runs through the same sh helper. UTF-16LE has no byte order mark, so
                      // kelbo-pack must find the encoding by the zero bytes.
                      netpbm(u.dir / "out",
                             "iconv -f UTF-8 -t UTF-16LE lang_002.txt > l && mv l lang_002.txt");
                    },
                    {},
                    1,
                    {"out/lang_002.txt: the file is UTF-16 (little-endian, by its zero bytes); a "
                     "language file holds the language's own bytes, UTF-8 like the original: save "
                     "it as UTF-8\nkelbo-pack: 1 problem, 0 warnings; nothing written\n"}},
        ProblemCase{"LanguageInUtf16WithAByteOrderMark",
                    [](Unpacked& u) {
                      // Plain UTF-16 from iconv starts with a byte order mark, which the message
                      // names as its evidence.
                      netpbm(u.dir / "out",
                             "iconv -f UTF-8 -t UTF-16 lang_008.txt > l && mv l lang_008.txt");
                    },
                    {},
                    1,
                    {"out/lang_008.txt: the file is UTF-16 (", "by its byte order mark)"}},
        ProblemCase{"LanguageLineInCp1252",
                    [](Unpacked& u) {
                      replaceText(u, "lang_002.txt", "Lautst\xc3\xa4rke", "Lautst\xe4rke");
                    },
                    {},
                    1,
                    {"out/lang_002.txt:31:7: the line is not UTF-8 like the rest of the language "
                     "(the byte E4 here begins no UTF-8 character): save the file as UTF-8\n"}},
        ProblemCase{"LanguageOverflowNamesTheLinesThatGrew",
                    [](Unpacked& u) {
                      replaceText(u, "lang_001.txt", "\nBack\\0", "\nBackwards\\0");
                      replaceText(u, "lang_001.txt", "Power off\\0", "Power off now please\\0");
                    },
                    {},
                    1,
                    {"out/lang_001.txt:36: longer than the language by 16 bytes: the strings need "
                     "413 bytes, the language holds 397; the strings that grew most: 36 (+11 "
                     "bytes), 44 (+5 bytes)\n"}},
        ProblemCase{
            "PrintfDirectiveOfAnotherType",
            [](Unpacked& u) { replaceText(u, "lang_001.txt", "Free space: %d MB", "Free: %s MB"); },
            {},
            1,
            {"out/lang_001.txt:45:7: the printf directives are %s, the original's %d: the "
             "firmware passes the values of the original's, in their order, so the "
             "device would read values it is not given, or take one for another "
             "(--allow-format-change packs it all the same)\n"}},
        // As msgfmt --check: a directive dropped leaves a value that the firmware passes unshown.
        ProblemCase{
            "PrintfDirectiveDropped",
            [](Unpacked& u) { replaceText(u, "lang_001.txt", "Firmware version %s", "Firmware"); },
            {},
            1,
            {"out/lang_001.txt:46: the printf directives are none, the original's %s: the "
             "firmware passes the values of the original's, in their order, so a value "
             "that the firmware passes is not shown (msgfmt --check refuses it too; "
             "--allow-format-change packs it all the same)\n"}},
        // Directives are judged on the decoded string: \x25 is the '%' that the firmware gets.
        ProblemCase{"PrintfDirectiveWrittenAsAnEscape",
                    [](Unpacked& u) {
                      // In the file, \x25 decodes to '%', so the firmware would get "%d %s". The
                      // directive is reported at column 10, where the escape starts.
                      replaceText(u, "lang_001.txt", "Free space: %d MB", "Free: %d \\x25s MB");
                    },
                    {},
                    1,
                    {"out/lang_001.txt:45:10: the printf directives are %d %s, the original's %d"}},
        // A translation takes the place of one of the package's languages: a new language's
        // file, or a PO file of another name, would be left out without a word.
        ProblemCase{"TranslationsOfNoLanguage",
                    [](Unpacked& u) {
                      // A PO file with only the empty header entry. What it holds does not matter,
                      // since each name is judged before its content.
                      const Bytes po = test::asBytes("msgid \"\"\nmsgstr \"\"\n");
                      // Six names, each refused for its own reason: the wrong case, a doubled
                      // extension, no leading zeros, no "lang_" prefix, or a number past the
                      // eighth language. The summary counts 6.
                      for (const char* name : {"lang_009.po", "lang_9.txt", "pl.po", "lang_2.po",
                                               "LANG_003.PO", "lang_001.txt.po"}) {
                        u.write(name, po);
                      }
                    },
                    {},
                    1,
                    {"out/LANG_003.PO: is no language's PO file (did you mean lang_003.po?): the "
                     "package has 8 languages, lang_001 to lang_008, and a translation takes the "
                     "place of one of them, under its file name (lang_008.po for the language of "
                     "lang_008.txt); this file is not packed\n",
                     "out/lang_001.txt.po: is no language's PO file (did you mean lang_001.po?)",
                     "out/lang_009.po: names no language of the package: the package has 8 "
                     "languages, lang_001 to lang_008, and a translation takes the place of one "
                     "of them, under its file name (lang_008.po for the language of "
                     "lang_008.txt); this file is not packed\n",
                     "out/lang_2.po: is no language's PO file (did you mean lang_002.po?)",
                     "out/lang_9.txt: names no language of the package",
                     "out/pl.po: is no language's PO file: the package has 8 languages",
                     "kelbo-pack: 6 problems, 0 warnings; nothing written\n"}},
        ProblemCase{"TransparentPixels",
                    [](Unpacked& u) {
                      // The alpha channel is a flat 0.5 over the 12 x 12 icon, so all 12 * 12 =
                      // 144 pixels count as transparent.
                      netpbm(u.dir / "out",
                             "ilbmtoppm image010.lbm > c.ppm && pgmmake 0.5 12 12 | pnmdepth 255 > "
                             "a.pgm && pamstack -tupletype=RGB_ALPHA c.ppm a.pgm | pamtopng > "
                             "image010.png && rm c.ppm a.pgm");
                    },
                    {},
                    1,
                    {"out/image010.png: 144 pixels are transparent (the first at (0, 0), (1, 0), "
                     "(2, 0)); the display has none: flatten the picture onto a background\n"}},
        ProblemCase{"SomeTransparentPixelsOfAnInterlacedPicture",
                    [](Unpacked& u) {
                      // Three columns of black are padded onto the left of an opaque alpha plane,
                      // and the plane is cut back to 12 wide. Only the left 3 columns are
                      // transparent: 3 * 12 = 36 pixels, found even in an interlaced PNG.
                      netpbm(u.dir / "out",
                             "ilbmtoppm image010.lbm > c.ppm && pgmmake 1 12 12 | pnmdepth 255 | "
                             "pnmpad -black -left 3 | pnmcut -left 0 -width 12 > a.pgm && pamstack "
                             "-tupletype=RGB_ALPHA c.ppm a.pgm | pamtopng -interlace > "
                             "image010.png && rm c.ppm a.pgm");
                    },
                    {},
                    1,
                    {"out/image010.png: 36 pixels are transparent (the first at (0, 0), (1, 0), "
                     "(2, 0)); the "
                     "display has none"}},
        ProblemCase{"LanguageStringAdded",
                    [](Unpacked& u) {
                      // The JAN line is doubled, so the file holds one string more than the
                      // language; strings are matched by their line, not by content.
                      replaceText(u, "lang_001.txt", "JAN\\0\r\n", "JAN\\0\r\nJAN\\0\r\n");
                    },
                    {},
                    1,
                    {"out/lang_001.txt:", "the file holds 47 strings, the original 46"}},
        ProblemCase{"LanguageTooLong",
                    [](Unpacked& u) {
                      // 300 characters where "Videos" stood is far more than the language holds.
                      // Only the start of the message is matched.
                      replaceText(u, "lang_001.txt", "Videos\\0", std::string(300, 'V') + "\\0");
                    },
                    {},
                    1,
                    {"out/lang_001.txt:", "longer than the language by"}},
        ProblemCase{"LanguageLineBreakInsideAString",
                    [](Unpacked& u) { replaceText(u, "lang_001.txt", "FEB\\0", "F\r\nEB\\0"); },
                    {},
                    1,
                    {"out/lang_001.txt:3: a line ends without \\0"}},
        ProblemCase{
            "PictureOfAnotherSize",
            [](Unpacked& u) { netpbm(u.dir / "out", "pbmmake 5 5 | pnmtopng > image010.png"); },
            {},
            1,
            {"out/image010.png: "}},
        ProblemCase{"IlbmAndPngDisagree",
                    [](Unpacked& u) {
                      // The PNG is inverted and the ILBM is mirrored. The two files carry
                      // different edits of the same image, and kelbo-pack must refuse to pick one.
                      netpbm(u.dir / "out",
                             "ilbmtoppm image010.lbm | pnminvert | pnmtopng > image010.png && "
                             "ilbmtoppm image010.lbm | pnmflip -lr | ppmtoilbm > e.lbm && "
                             "mv e.lbm image010.lbm");
                    },
                    {},
                    1,
                    {"out/image010.lbm: differs from the original image, and so does "
                     "out/image010.png, in other pixels: keep the edit in one of them\n"}},
        ProblemCase{"MalformedIlbm",
                    [](Unpacked& u) {
                      // The FORM declares 4 bytes, just enough for "ILBM", so no chunk fits after
                      // it.
                      u.write("image010.lbm", test::asBytes(std::string("FORM\0\0\0\x04ILBM", 12)));
                    },
                    {},
                    1,
                    {"out/image010.lbm: no BMHD chunk"}},  // a FORM of 4 bytes: no room for a chunk
        ProblemCase{
            "ImageOfDepth3Edited",
            [](Unpacked& u) { u.patch("image006.lbm", 60, 0x5A); },
            {},
            1,
            {"out/image006.lbm: an image of depth 3 cannot be packed (only depths 1, 2 and 4)"},
            ProblemCase::kEdges},
        ProblemCase{
            "RefusedImageGivenAPicture",
            [](Unpacked& u) { netpbm(u.dir / "out", "pbmmake 2048 64 | pnmtopng > image004.png"); },
            {},
            1,
            {"out/image004.png: kelbo left this image's file empty (it could not convert "
             "it), so it cannot be edited"},
            ProblemCase::kEdges},
        ProblemCase{"PaddingPastTheEndChanged",
                    [](Unpacked& u) {
                      // The edge package's firmware is declared 0x30 bytes longer than the package
                      // holds. kelbo fills those bytes with FF, and the byte 5 from the end lies
                      // among them.
                      Bytes image = u.read("fw_all.bin");
                      image[image.size() - 5] = 0x00;  // the image's last 0x30 bytes are FF
                      u.write("fw_all.bin", image);
                    },
                    {},
                    1,
                    {"out/fw_all.bin: changes the byte at package offset ",
                     ", past the end of the "
                     "original package (kelbo padded it with FF): the package cannot grow"},
                    ProblemCase::kEdges},
        ProblemCase{
            "OneByteFileOfAnEmptyPieceEdited",
            [](Unpacked& u) {
              // The byte is changed to its own value plus one, so it always differs whatever kelbo
              // wrote.
              u.patch("loader.bin", 0, static_cast<uint8_t>(u.read("loader.bin").at(0) + 1));
            },
            {},
            1,
            {"out/loader.bin: holds the one byte that kelbo writes for a piece of no bytes; "
             "it cannot be edited"},
            ProblemCase::kShortFirstPayload}),
    [](const testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What may be a mistake is packed as it stands, with a warning on standard error in the form
// FILE:LINE:COLUMN: warning: ..., counted in the last line; the status stays 0.

struct WarningCase {
  const char* name;
  std::function<void(Unpacked&)> edit;
  // Compared whole, so a warning that is added, lost or reworded fails the test.
  std::string errors;  // standard error, exactly
  // Found anywhere in standard output, so only the line for the edited piece or the summary needs
  // to be given.
  std::string report;  // a line of the report
  // Files of the new package's unpack, and what they hold (as the folder holds them: "").
  std::map<std::string, std::string> unpacked;
  // Only cases that run netpbm's converters set this; the others run where netpbm is missing.
  bool needsNetpbm = false;
  std::vector<std::string> options = {};  // before the operands
};

class PackWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(PackWarnings, ArePrintedAndThePackageIsWritten) {
  const WarningCase& c = GetParam();
  if (c.needsNetpbm && !netpbmAvailable()) {
    if (test::decoderRequired()) {
      FAIL() << "netpbm is not installed, and KELBO_REQUIRE_DECODER=1 demands it";
    }
    GTEST_SKIP() << "netpbm is not installed";
  }
  Unpacked u(build::buildDemoPackage());
  c.edit(u);
  // Options go before the three operands, as --allow-format-change does in two cases.
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"pkg.bin", "out", "new.bin"});
  const ProcessResult result = runPack(u.dir, args);
  // A warning must never cost the package: the status is 0 and new.bin is written.
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_NE(result.output.find(c.report), std::string::npos) << result.output;
  Unpacked again(u.dir.read("new.bin"));
  for (const auto& [name, text] : c.unpacked) {
    EXPECT_EQ(test::asText(again.read(name)), text.empty() ? test::asText(u.read(name)) : text)
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackWarnings,
    testing::Values(
        WarningCase{"ByteOrderMarkDropped",
                    [](Unpacked& u) {
                      // A UTF-8 byte order mark is put at the start of the file, and JAN becomes
                      // JAM so the language has a change. The mark is dropped when packing, so the
                      // bytes stay 468 of 468.
                      replaceText(u, "lang_002.txt", "Deutsch\\0",
                                  "\xef\xbb\xbf"
                                  "Deutsch\\0");
                      replaceText(u, "lang_002.txt", "\nJAN\\0", "\nJAM\\0");
                    },
                    "out/lang_002.txt:1:1: warning: the UTF-8 byte order mark at the start is "
                    "dropped: the language's bytes begin with none\n",
                    "lang_002.txt         0003E9B8 1 string changed, 468 of 468 bytes, 0 left\n",
                    {}},
        WarningCase{"BackslashesThatStartNoEscape",
                    [](Unpacked& u) {
                      // All three are packed as written. "Off\q" (6 bytes with its \0) replaces
                      // "Power off" (10), "N\0o" (5) replaces "No" (3), and "\x4k" (5) replaces
                      // "Back" (5). The net change is -2, giving 395 of 397 bytes and 2 left.
                      replaceText(u, "lang_001.txt", "Power off\\0", "Off\\q\\0");
                      replaceText(u, "lang_001.txt", "\nNo\\0", "\nN\\0o\\0");
                      replaceText(u, "lang_001.txt", "\nBack\\0", "\n\\x4k\\0");
                    },
                    "out/lang_001.txt:36:4: warning: \\q is no escape: packed as the characters "
                    "themselves (the escapes are \\t, \\n, \\r, \\xHH, and \\0 at a line's end)\n"
                    "out/lang_001.txt:43:2: warning: \\0 before the line's end is packed as the "
                    "two characters \\ and 0: only the \\0 at a line's end ends a string\n"
                    "out/lang_001.txt:44:1: warning: \\x4k is no escape (\\x takes two hex "
                    "digits): packed as the characters themselves\n",
                    "lang_001.txt         0003E82B 3 strings changed, 395 of 397 bytes, 2 left\n",
                    {}},
        WarningCase{
            "PrintfDirectiveDroppedWhereAllowed",
            [](Unpacked& u) { replaceText(u, "lang_001.txt", "Firmware version %s", "Firmware"); },
            "out/lang_001.txt:46: warning: the printf directives are none, the original's "
            "%s: the firmware passes the values of the original's, in their order\n",
            "wrote new.bin: 262144 bytes, 1 piece changed, 1 warning\n",
            {},
            false,
            {"--allow-format-change"}},
        // The checks of a changed line against the original's string of its number, each at
        // the column where the byte to blame is written.
        WarningCase{"ChangedStringsChecked",
                    [](Unpacked& u) {
                      // Four checks fire on changed lines: a dropped control byte, a character no
                      // UTF-8 language uses with a trailing space, an added line break, and a tab
                      // turned to a space.
                      replaceText(u, "lang_002.txt", "\\x01 Akku schwach", "Akku schwach");
                      replaceText(u, "lang_002.txt", "\nVideos\\0", "\nVid\xd1\xab\\x6Fs \\0");
                      replaceText(u, "lang_002.txt", "\nMusik\\0", "\nMu\\nsik\xd1\xab\\0");
                      replaceText(u, "lang_002.txt", "Album:\\t%s", "Album: %s");
                      // Room for the strings that grew: a change that no check judges.
                      replaceText(u, "lang_002.txt", "Zufallswiedergabe\\0", "Zufall\\0");
                    },
                    "out/lang_002.txt:21:1: warning: holds 1 line break, the original string "
                    "none: the device breaks the line where the string does\n"
                    "out/lang_002.txt:21:8: warning: the character U+046B (\xd1\xab) stands in "
                    "no string of the package's UTF-8 languages: most likely the device's fonts "
                    "have no glyph for it\n"
                    "out/lang_002.txt:22:11: warning: ends with the whitespace \" \", the "
                    "original string \"\": the device shows the string's spaces where they "
                    "stand\n"
                    "out/lang_002.txt:38:1: warning: holds no tabs, the original string 1: the "
                    "device sets the columns by them\n"
                    "out/lang_002.txt:40:1: warning: holds the control byte \\x01 none, the "
                    "original string once: the firmware acts on such a byte (a symbol, a "
                    "colour), so one dropped or added shows on the device\n",
                    "wrote new.bin: 262144 bytes, 1 piece changed, 5 warnings\n",
                    {}},
        WarningCase{
            "PrintfDirectivesChangedWhereAllowed",
            [](Unpacked& u) { replaceText(u, "lang_001.txt", "Free space: %d MB", "Free: %s MB"); },
            "out/lang_001.txt:45:7: warning: the printf directives are %s, the original's "
            "%d: the firmware passes the values of the original's, in their order\n",
            "wrote new.bin: 262144 bytes, 1 piece changed, 1 warning\n",
            {},
            false,
            {"--allow-format-change"}},
        WarningCase{"FilesNamedLikeAPiece",
                    [](Unpacked& u) {
                      // One picture's bytes are written under eleven names. Only the six that look
                      // like a piece's file draw a warning, with the name it resembles. The
                      // others, such as notes.txt, strings.pot and names ending in ~, pass without
                      // a word.
                      const Bytes picture = u.read("image010.lbm");
                      // The warnings come out sorted by byte value, so Image012.LBM, with its
                      // capital I, comes before font01.bin.
                      for (const char* name :
                           {"image10.png", "image011.PNG", "image010.png.png", "lang_1.txt",
                            "font01.bin", "notes.txt", "image999.png", "Image012.LBM",
                            "image013.lbm~", "strings.pot", "lang_001.po~"}) {
                        u.write(name, picture);
                      }
                    },
                    "out/Image012.LBM: warning: is no piece's file and is not packed; did you mean "
                    "image012.lbm?\n"
                    "out/font01.bin: warning: is no piece's file and is not packed; did you mean "
                    "font001.bin?\n"
                    "out/image010.png.png: warning: is no piece's file and is not packed; did you "
                    "mean image010.png?\n"
                    "out/image011.PNG: warning: is no piece's file and is not packed; did you mean "
                    "image011.png?\n"
                    "out/image10.png: warning: is no piece's file and is not packed; did you mean "
                    "image010.png?\n"
                    "out/lang_1.txt: warning: is no piece's file and is not packed; did you mean "
                    "lang_001.txt?\n",
                    "wrote new.bin: 262144 bytes, 0 pieces changed, 6 warnings\n",
                    {}},
        // A grey between the palette's: packed as the nearest, and a warning says where; it
        // counts in the summary, as the warning that kelbo did not write the picture does.
        WarningCase{"ColoursOffThePaletteAreLocated",
                    [](Unpacked& u) {
                      // A flat 0.3 grey lies between the palette's greys, so all 144 pixels of the
                      // 12 x 12 picture are moved to the nearest one. The warning that kelbo did
                      // not write the PNG makes two.
                      netpbm(u.dir / "out", "pgmmake 0.3 12 12 | pnmtopng > image010.png");
                    },
                    "out/image010.png: warning: 144 pixels were not exactly a grey of the palette "
                    "(the first at (0, 0), (1, 0), (2, 0)): packed as the nearest grey\n"
                    "out/image010.png: warning: was not written by kelbo; packed, as it fits the "
                    "package\n",
                    "wrote new.bin: 262144 bytes, 1 piece changed, 2 warnings\n",
                    {},
                    true},
        WarningCase{"AFullyOpaqueAlphaChannelIsNoPixelWarning",
                    [](Unpacked& u) {
                      // An alpha plane of 1 everywhere is fully opaque, so no pixel is
                      // transparent. Only the not-written-by-kelbo warning remains, and the
                      // inverted icon changes all 12 * 12 = 144 pixels.
                      netpbm(u.dir / "out",
                             "ilbmtoppm image010.lbm | pnminvert > c.ppm && pgmmake 1 12 12 | "
                             "pnmdepth 255 > a.pgm && pamstack -tupletype=RGB_ALPHA c.ppm a.pgm | "
                             "pamtopng > image010.png && rm c.ppm a.pgm");
                    },
                    "out/image010.png: warning: was not written by kelbo; packed, as it fits the "
                    "package\n",
                    "image010.lbm         0003F80F 144 pixels changed\n",
                    {},
                    true}),
    [](const testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// kelbo's discovery on the new package must find what it finds in ORIGINAL. A difference stands
// in the way, with or without --check, and nothing is left behind; --allow-layout-change packs
// with each difference as a warning.

// A byte of a font's header changed in place: bit `mask` of byte `at` of font001.bin.
std::function<void(Unpacked&)> fontHeaderByte(size_t at, uint8_t mask) {
  // The chosen bit of byte `at` is flipped. Example: byte 4 holding 0x75 with mask 0x01 becomes
  // 0x74, the totalLength change of FontTotalLength.
  return
      [at, mask](Unpacked& u) { u.patch("font001.bin", at, u.read("font001.bin").at(at) ^ mask); };
}

// Shared by the three cases that change the first language's opening strings; each case's lines
// put their own file and line before it.
constexpr const char* kSignLost =
    "kelbo finds the language tables by the first language's first two strings (\"English\", "
    "\"JAN\"); with them changed, kelbo finds no language and no image in the new package\n";
// Ends the summary line of every refused run, with --check or without.
constexpr const char* kRefused = "nothing written (--allow-layout-change packs it anyway)\n";

struct LayoutCase {
  const char* name;
  std::function<void(Unpacked&)> edit;
  // One line per difference, each "WHERE: TEXT" ending in "\n". The allowed run's expected
  // warnings are built by splitting these lines at "\n".
  std::string differences;  // standard error before the last line, exactly
  size_t count;             // how many differences
};

class PackLayoutChanges : public testing::TestWithParam<LayoutCase> {};

TEST_P(PackLayoutChanges, AreRefusedWithOrWithoutCheckAndPackedWhenAllowed) {
  const LayoutCase& c = GetParam();
  Unpacked u(build::buildDemoPackage());
  c.edit(u);
  // plural gives "1 problem" or "2 problems", matching the summary line kelbo-pack prints.
  const std::string last =
      "kelbo-pack: " + plural(c.count, "problem", "problems") + ", 0 warnings; " + kRefused;
  // The same folder is packed twice. A layout difference must stop a plain run and a --check run
  // alike, and neither may leave anything behind.
  for (const char* check : {"", "--check"}) {
    std::vector<std::string> args{"pkg.bin", "out", "new.bin"};
    if (*check != '\0') {
      args.insert(args.begin(), check);
    }
    const ProcessResult refused = runPack(u.dir, args);
    EXPECT_EQ(refused.status, 1) << check;
    EXPECT_EQ(refused.errors, c.differences + last) << check;
    EXPECT_EQ(u.leftovers(), std::vector<std::string>{}) << check;
  }

  const ProcessResult allowed =
      runPack(u.dir, {"--allow-layout-change", "pkg.bin", "out", "new.bin"});
  ASSERT_EQ(allowed.status, 0) << allowed.errors;
  std::string warnings;
  // Each difference line becomes a warning by putting "warning: " after the first ": ". Example:
  // "out/lang_001.txt:1: kelbo finds..." becomes "out/lang_001.txt:1: warning: kelbo finds...".
  for (size_t from = 0; from < c.differences.size();) {
    const size_t end = c.differences.find('\n', from);
    const std::string line = c.differences.substr(from, end - from);
    const size_t colon = line.find(": ");
    warnings += line.substr(0, colon) + ": warning: " + line.substr(colon + 2) + "\n";
    from = end + 1;
  }
  EXPECT_EQ(allowed.errors, warnings);
  EXPECT_NE(allowed.output.find(", " + plural(c.count, "warning", "warnings") + "\n"),
            std::string::npos)
      << allowed.output;
  // With the layout change allowed, new.bin is written and is the only entry beside the package.
  EXPECT_EQ(u.leftovers(), std::vector<std::string>{"new.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackLayoutChanges,
    testing::Values(
        LayoutCase{"FirstLanguagesFirstString",
                   [](Unpacked& u) { replaceText(u, "lang_001.txt", "English\\0", "Deutsch\\0"); },
                   std::string("out/lang_001.txt:1: ") + kSignLost, 1},
        LayoutCase{"FirstLanguagesSecondString",
                   [](Unpacked& u) { replaceText(u, "lang_001.txt", "\nJAN\\0", "\nJan\\0"); },
                   std::string("out/lang_001.txt:2: ") + kSignLost, 1},
        LayoutCase{"FirstLanguagesFirstStringsTranslated",
                   [](Unpacked& u) {
                     // English becomes Deutsch, JAN stays JAN, and FEB becomes FEV. Only the first
                     // line is blamed, because the JAN line is rewritten as itself: it still holds
                     // JAN, and replaceText would throw if it were gone.
                     replaceText(u, "lang_001.txt", "English\\0", "Deutsch\\0");
                     replaceText(u, "lang_001.txt", "\nJAN\\0", "\nJAN\\0");
                     replaceText(u, "lang_001.txt", "\nFEB\\0", "\nFEV\\0");
                   },
                   std::string("out/lang_001.txt:1: ") + kSignLost, 1},
        LayoutCase{"FontTotalLength", fontHeaderByte(4, 0x01),
                   "out/font001.bin: kelbo would find font001.bin with 116 bytes instead of 117, "
                   "with the font header's totalLength 0x74 instead of 0x75\n",
                   1},
        LayoutCase{"FontMagic", fontHeaderByte(32, 0x01),
                   "out/font001.bin: its font header's fontMagic 0x78563413 instead of "
                   "0x78563412; kelbo would no longer find font001.bin (raw bytes, 117 bytes at "
                   "0003FA9B)\n"
                   "out: kelbo would find font002.bin under the name font001.bin\n",
                   2},
        LayoutCase{
            "AnImageDescriptorsWidthInTheFirmwareImage",
            [](Unpacked& u) {
              // The original is read back and its layout found as kelbo finds it, to locate
              // image010's descriptor by its package offset.
              const PackageReader package(u.original);
              for (const Piece& piece : writtenPieces(discoverLayout(package, false))) {
                if (piece.name == "image010.lbm") {
                  const auto& image = std::get<ImageDetail>(piece.detail);
                  // Subtracting the firmware's start turns the descriptor's package offset into an
                  // offset in fw_all.bin. The byte 4 past it is the one the message reports as the
                  // width, changed from 12 to 13.
                  u.patch("fw_all.bin", image.descriptorOffset - demoFwStart() + 4, 13);
                }
              }
            },
            "out/fw_all.bin: kelbo would find image010.lbm with the image descriptor's width 13 "
            "instead of 12\n",
            1},
        LayoutCase{"TheStringsAddressInTheReferencePair",
                   [](Unpacked& u) {
                     // The layout of the original gives the package offset of the address map's
                     // reference pair.
                     const PackageReader package(u.original);
                     const Layout layout = discoverLayout(package, false);
                     // Byte 4 of the pair is the lowest byte of strSegAddr: E0 becomes F0, so
                     // 100377E0 reads 100377F0. The message shows fwOffset and addrDelta moving by
                     // 0x10 with it.
                     u.patch("fw_all.bin", layout.addressMap->refStart - demoFwStart() + 4, 0xF0);
                   },
                   "out/fw_all.bin: kelbo would take the address map's strSegAddr 100377F0 instead "
                   "of 100377E0, fwOffset 10000010 instead of 10000000, addrDelta F000703B "
                   "instead of F000704B; every language and image is found through it\n",
                   1},
        LayoutCase{"AFontHeaderCopiedIntoAnotherFont",
                   [](Unpacked& u) {
                     // The first font's header over bytes of the last font's glyphs.
                     Bytes font = u.read("font002.bin");
                     // The first font's 40 header bytes are copied into font002.bin at byte 64,
                     // where kelbo would then find a third font.
                     const Bytes first = u.read("font001.bin");
                     std::copy(first.begin(), first.begin() + 40, font.begin() + 64);
                     u.write("font002.bin", font);
                   },
                   "out/font002.bin: kelbo would find font003.bin (raw bytes, 117 bytes at "
                   "0003FB5B) anew\n",
                   1}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The room of every language, before and after an edit, and a whole translation.

TEST(PackRoom, ShowsEveryLanguageAndWritesNothing) {
  Unpacked u(build::buildDemoPackage());
  // The scratch folder's file list before the run, compared afterwards to show --room writes
  // nothing.
  const std::vector<std::string> before = u.dir.files();
  // --room takes no OUT operand; RoomTakesNoOut refuses a third one.
  const ProcessResult result = runPack(u.dir, {"--room", "pkg.bin", "out"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  // With no edits every demo language is full, so "0 left" stands on every line. The longest
  // strings are listed by their line number and byte count.
  EXPECT_EQ(result.output,
            "lang_001.txt         0003E82B 46 strings, 397 of 397 bytes, 0 left; longest strings: "
            "40 (40 bytes), 41 (40 bytes), 46 (19 bytes)\n"
            "lang_002.txt         0003E9B8 46 strings, 468 of 468 bytes, 0 left; longest strings: "
            "41 (62 bytes), 40 (44 bytes), 45 (22 bytes)\n"
            "lang_003.txt         0003EB8C 46 strings, 468 of 468 bytes, 0 left; longest strings: "
            "41 (56 bytes), 40 (38 bytes), 46 (27 bytes)\n"
            "lang_004.txt         0003ED60 46 strings, 415 of 415 bytes, 0 left; longest strings: "
            "41 (46 bytes), 40 (35 bytes), 46 (24 bytes)\n"
            "lang_005.txt         0003EEFF 46 strings, 446 of 446 bytes, 0 left; longest strings: "
            "41 (52 bytes), 40 (46 bytes), 35 (22 bytes)\n"
            "lang_006.txt         0003F0BD 46 strings, 414 of 414 bytes, 0 left; longest strings: "
            "41 (54 bytes), 40 (40 bytes), 45 (19 bytes)\n"
            "lang_007.txt         0003F25B 46 strings, 427 of 427 bytes, 0 left; longest strings: "
            "41 (50 bytes), 40 (34 bytes), 46 (22 bytes)\n"
            "lang_008.txt         0003F406 46 strings, 744 of 744 bytes, 0 left; longest strings: "
            "40 (94 bytes), 41 (90 bytes), 28 (33 bytes)\n"
            "kelbo-pack: 8 languages, 0 problems, 0 warnings; nothing written\n");
  EXPECT_EQ(u.dir.files(), before);
  EXPECT_EQ(u.leftovers(), std::vector<std::string>{});
}

TEST(PackRoom, ShowsTheFolderAsItStandsWithItsProblems) {
  Unpacked u(build::buildDemoPackage());
  // "Fotos" to "Bilder" is one byte more. The language is full, so 469 bytes against 468 is a
  // problem.
  replaceText(u, "lang_002.txt", "Fotos\\0", "Bilder\\0");          // one byte more
  replaceText(u, "lang_003.txt", "\r\nJANV\\0", "\r\nJANVIER\\0");  // four more
  replaceText(u, "lang_004.txt", "\r\nENE\\0", "\r\nE\\0");         // two fewer
  // A missing language file is shown with the original's numbers and without the "(from ...)" that
  // marks a line computed from a folder file.
  fs::remove(u.dir / "out/lang_005.txt");                           // left as it stands
  const ProcessResult result = runPack(u.dir, {"--room", "pkg.bin", "out"});
  // Status 1 because two languages no longer fit. The output still lists every language, the ones
  // that fit with their new room.
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> expected{
      "lang_002.txt         0003E9B8 cannot be packed: 1 problem\n",
      "lang_003.txt         0003EB8C cannot be packed: 1 problem\n",
      "lang_004.txt         0003ED60 46 strings, 413 of 415 bytes, 2 left; longest strings: 41 (46 "
      "bytes), 40 (35 bytes), 46 (24 bytes) (from lang_004.txt)\n",
      "lang_005.txt         0003EEFF 46 strings, 446 of 446 bytes, 0 left; longest strings: 41 (52 "
      "bytes), 40 (46 bytes), 35 (22 bytes)\n"};
  for (const std::string& line : expected) {
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "in:\n" << result.output;
  }
  EXPECT_EQ(result.errors,
            "out/lang_002.txt:23: longer than the language by 1 byte: the strings need 469 bytes, "
            "the language holds 468; the strings that grew most: 23 (+1 byte)\n"
            "out/lang_003.txt:2: longer than the language by 3 bytes: the strings need 471 bytes, "
            "the language holds 468; the strings that grew most: 2 (+3 bytes)\n"
            "kelbo-pack: 8 languages, 2 problems, 0 warnings; nothing written\n");
  EXPECT_EQ(u.leftovers(), std::vector<std::string>{});
}

// Languages of no bytes and with room, and a translation that fits, without the demo's padding.
TEST(PackRoom, LanguagesOfNoBytesAndWithRoom) {
  Unpacked u(edgePackage());
  // One byte more in the third language: 22 of its 27 bytes. lang_002 has no bytes, so it starts
  // at the same 00004263 as lang_003, and lang_001 ends there: 0x424B + 24 = 0x4263.
  replaceText(u, "lang_003.txt", "Deutsch\\0", "Deutsch!\\0");
  const ProcessResult result = runPack(u.dir, {"--room", "pkg.bin", "out"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output,
            "lang_001.txt         0000424B 3 strings, 24 of 24 bytes, 0 left; longest strings: 3 "
            "(11 bytes), 1 (7 bytes), 2 (3 bytes)\n"
            "lang_002.txt         00004263 0 strings, 0 of 0 bytes, 0 left\n"
            "lang_003.txt         00004263 2 strings, 22 of 27 bytes, 5 left; longest strings: 2 "
            "(12 bytes), 1 (8 bytes) (from lang_003.txt)\n"
            "kelbo-pack: 3 languages, 0 problems, 0 warnings; nothing written\n");
}

// A translation of the second language (here the first's strings, which are shorter) packs,
// and the next unpack gives the translated file back, followed by the room as empty strings.
TEST(PackRoom, AWholeTranslationThatFitsPacksAndUnpacksToTheTranslation) {
  Unpacked u(build::buildDemoPackage());
  const std::string translation = test::asText(u.read("lang_001.txt"));
  // lang_001's text goes into lang_002's file: 397 bytes where the language holds 468, which
  // leaves 71 bytes of room.
  u.write("lang_002.txt", test::asBytes(translation));
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_NE(result.output.find(
                "lang_002.txt         0003E9B8 35 strings changed, 397 of 468 bytes, 71 left\n"),
            std::string::npos)
      << result.output;
  Unpacked again(u.dir.read("new.bin"));
  std::string expected = translation;
  // The 71 free bytes come back as 71 empty strings of one zero byte each, written one per line as
  // "\0" with CRLF.
  for (int i = 0; i < 71; ++i) {
    expected += "\\0\r\n";
  }
  EXPECT_EQ(test::asText(again.read("lang_002.txt")), expected);
  // Other pieces must come back unchanged after a whole language is replaced.
  for (const char* name : {"lang_001.txt", "lang_003.txt", "image001.lbm", "font002.bin"}) {
    EXPECT_EQ(again.read(name), u.read(name)) << name;
  }
}

TEST(PackReport, NoChecksumLineWhenTheByteStays) {
  // This small package's checksum byte is already right, as in the ChecksumAlreadyRight round
  // trip, so the report has only the summary line.
  Unpacked u(build::buildPackage(test::recipeWithP1(0x4010, test::plainFirmware(64))));
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  // Compared whole: any checksum line, or a second line of any kind, fails the test.
  EXPECT_EQ(result.output, "wrote new.bin: " + std::to_string(u.original.size()) +
                               " bytes, 0 pieces changed, 0 warnings\n");
}

// Problems of packages other than the demo.

TEST(PackRunEndedEarly, TheEmptyFileOfTheFailedPieceIsMissing) {
  // A first payload of 0x100 makes the loader's seek fail: status 2, an empty loader.bin.
  Unpacked u(build::buildPackage(test::recipeWithP1(0x100, test::plainFirmware(64))));
  // The unpack of this package left loader.bin empty. That empty file must count as missing, and
  // its piece stays as the original has it.
  ASSERT_EQ(u.read("loader.bin").size(), 0u);
  // Byte 10 of header.bin is changed to 0x42.
  u.patch("header.bin", 10, 0x42);
  const ProcessResult result = runPack(u.dir, {"pkg.bin", "out", "new.bin"});
  ASSERT_EQ(result.status, 0) << result.errors;
  Bytes expected = u.original;
  expected[10] = 0x42;
  // The expected package is the original with that one byte changed: nothing else differs,
  // checksum included.
  EXPECT_EQ(u.dir.read("new.bin"), expected);
}

}  // namespace
}  // namespace kelbo
