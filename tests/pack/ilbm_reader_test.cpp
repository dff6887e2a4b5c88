// Reading ILBM pictures that users edited: every feature a writer may use within what can be
// read, and a message for every malformed or unsupported file.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pack/ilbm_reader.h"

namespace kelbo {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes v as four bytes, most significant first, the order of IFF lengths; be32(100) gives 00 00
// 00 64.
Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Joins the parts in the order given into one new vector; an empty list gives an empty vector.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Copies the characters as bytes with no terminator; a string built with an explicit length keeps
// its embedded zero bytes, which the cut-short headers among the refused cases need.
Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A chunk with its pad byte when its length is odd.
Bytes chunk(const std::string& id, const Bytes& data, bool pad = true) {
  // The length field counts the data only, never the pad byte, so chunk("ANNO", text("abc")) is 4
  // + 4 + 3 bytes plus one pad, 12 in all.
  Bytes c = cat({text(id), be32(static_cast<uint32_t>(data.size())), data});
  // With pad false an odd chunk stays unpadded; the reader must still accept that when it is the
  // last chunk of the form.
  if (pad && data.size() % 2 == 1) {
    c.push_back(0);
  }
  return c;
}

Bytes form(std::initializer_list<Bytes> chunks, const std::string& type = "ILBM") {
  // The FORM length covers the form type and the chunks but not the 8-byte FORM header. Offsets in
  // the errors count from the file's start: after kBmhd's 28 bytes the next chunk begins at 8 + 4
  // + 28 = 40.
  const Bytes inside = cat({text(type), cat(chunks)});
  return cat({text("FORM"), be32(static_cast<uint32_t>(inside.size())), inside});
}

Bytes bmhd(uint16_t width, uint16_t height, uint8_t planes, uint8_t masking = 0,
           uint8_t compression = 0) {
  // The 20 bytes start at zero, so every field not set below, the transparent colour index among
  // them, is 0.
  Bytes b(20, 0);
  // Width and height are big-endian 16-bit values at bytes 0 and 2; planes, masking and
  // compression are single bytes at 8, 9 and 10.
  b[0] = static_cast<uint8_t>(width >> 8);
  b[1] = static_cast<uint8_t>(width);
  b[2] = static_cast<uint8_t>(height >> 8);
  b[3] = static_cast<uint8_t>(height);
  b[8] = planes;
  b[9] = masking;
  b[10] = compression;
  return chunk("BMHD", b);
}

// Used both as CMAP entries and as expected pixels, so a pixel read with the wrong index shows up
// as the wrong colour.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kBlack{0, 0, 0};

// Three bytes per colour in red, green, blue order; a single colour makes 3 bytes and so gets a
// pad byte, while 256 colours make an even 768.
Bytes cmap(const std::vector<Rgb>& colours) {
  Bytes b;
  for (const Rgb& c : colours) {
    b.insert(b.end(), {c.red, c.green, c.blue});
  }
  return chunk("CMAP", b);
}

// One 24-plane row of one pixel: plane p's row (2 bytes) has its top bit set when bit p is.
Bytes rgbRow(Rgb colour) {
  // Red fills bits 0 to 7, green 8 to 15 and blue 16 to 23, so plane p carries bit p; for kBlue
  // only planes 16 to 23 have their top bit set. Each plane row is one 16-bit word, since rows are
  // padded to 16 pixels. The single pixel sits in the word's top bit, which gives 48 bytes per
  // row.
  const uint32_t value = colour.red | uint32_t{colour.green} << 8 | uint32_t{colour.blue} << 16;
  Bytes row;
  for (unsigned p = 0; p < 24; ++p) {
    row.push_back((value >> p & 1) != 0 ? 0x80 : 0x00);
    row.push_back(0);
  }
  return row;
}

// --- What is read -----------------------------------------------------------------------

struct ReadCase {
  // Also the gtest name of the case through the generator passed to the instantiation, so it must
  // be a valid test name.
  const char* name;
  Bytes file;
  uint32_t width;
  uint32_t height;
  // Row-major, width times height entries; empty when either is 0.
  std::vector<Rgb> pixels;  // top row first
};

// gtest prints a parameter through this overload, so a failure names the case instead of dumping
// its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class IlbmReaderReads : public testing::TestWithParam<ReadCase> {};

TEST_P(IlbmReaderReads, ThePicture) {
  const ReadCase& c = GetParam();
  const PictureResult read = readIlbm(c.file);
  // Asserting stops the test before the absent picture is dereferenced, and the message shows the
  // reader's error.
  ASSERT_TRUE(read.picture) << read.error;
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.picture->width, c.width);
  EXPECT_EQ(read.picture->height, c.height);
  EXPECT_EQ(read.picture->pixels, c.pixels);
}

// Each plane row is ceil(width / 16) words with the leftmost pixel in the top bit. In Plain, 0x40
// gives pixel 0 the value 0 (red) and pixel 1 the value 1 (green); in BytesBehindTheForm, 0x80
// swaps them. In NoCmapGreySteps, plane 0 is 0x50 and plane 1 is 0x30, giving the values 0, 1, 2
// and 3, shown as 255 * v / 3. In EightPlanes, planes 0 to 6 are zero and plane 7 is 0x80, value
// 128. CAMG 0x8004 has neither the 0x800 nor the 0x80 bit that the refused cases use.
INSTANTIATE_TEST_SUITE_P(
    Features, IlbmReaderReads,
    testing::Values(
        ReadCase{"Plain", form({bmhd(2, 1, 1), cmap({kRed, kGreen}), chunk("BODY", {0x40, 0})}),
                 2, 1, {kRed, kGreen}},
        // BODY first, a chunk of odd length with its pad byte, BMHD last.
        ReadCase{"ChunksInAnyOrder",
                 form({chunk("BODY", {0x40, 0}), cmap({kRed, kGreen}), chunk("ANNO", text("abc")),
                       bmhd(2, 1, 1)}),
                 2, 1, {kRed, kGreen}},
        ReadCase{"OddChunkLastWithoutItsPad",
                 form({bmhd(2, 1, 1), cmap({kRed, kGreen}), chunk("BODY", {0x40, 0}),
                       chunk("ANNO", text("x"), false)}),
                 2, 1, {kRed, kGreen}},
        ReadCase{"BytesBehindTheForm",
                 cat({form({bmhd(2, 1, 1), cmap({kRed, kGreen}), chunk("BODY", {0x80, 0})}),
                      text("trailing")}),
                 2, 1, {kGreen, kRed}},
        // Each row: plane 0, then the mask plane, which is passed over.
        ReadCase{"MaskPlaneReadPast",
                 form({bmhd(2, 2, 1, 1), cmap({kRed, kGreen}),
                       chunk("BODY", {0x40, 0, 0xFF, 0xFF, 0x80, 0, 0x00, 0x00})}),
                 2, 2, {kRed, kGreen, kGreen, kRed}},
        ReadCase{"TransparentColourIgnored",
                 form({bmhd(2, 1, 1, 2), cmap({kRed, kGreen}), chunk("BODY", {0x40, 0})}), 2, 1,
                 {kRed, kGreen}},
        // Without CMAP the values are even grey steps.
        ReadCase{"NoCmapGreySteps",
                 form({bmhd(4, 1, 2), chunk("BODY", {0x50, 0, 0x30, 0})}),
                 4,
                 1,
                 {kBlack, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
        ReadCase{"EightPlanes",
                 form({bmhd(1, 1, 8), cmap(std::vector<Rgb>(256, kRed)),
                       chunk("BODY", cat({Bytes(14, 0), {0x80, 0}}))}),
                 1, 1, {kRed}},
        ReadCase{"Rgb24", form({bmhd(1, 2, 24), chunk("BODY", cat({rgbRow({0x12, 0x34, 0x56}), rgbRow(kBlue)}))}),
                 1, 2, {{0x12, 0x34, 0x56}, kBlue}},
        // A literal of 2, a no-op, a repeat of 2: AA BB CC CC.
        ReadCase{"ByteRun1",
                 form({bmhd(32, 1, 1, 0, 1), cmap({kRed, kGreen}),
                       chunk("BODY", {0x01, 0xAA, 0xBB, 0x80, 0xFF, 0xCC})}),
                 32, 1,
                 [] {
                   // Control 0x01 copies the next 2 bytes, 0x80 does nothing and 0xFF repeats the
                   // next byte twice, so the row is AA BB CC CC. Its 32 pixels are those bits,
                   // most significant first, with set bits green.
                   std::vector<Rgb> row;
                   for (const uint8_t byte : {0xAA, 0xBB, 0xCC, 0xCC}) {
                     for (int bit = 7; bit >= 0; --bit) {
                       row.push_back((byte >> bit & 1) != 0 ? kGreen : kRed);
                     }
                   }
                   return row;
                 }()},
        ReadCase{"CamgOfAnotherMode",
                 form({bmhd(2, 1, 1), chunk("CAMG", be32(0x8004)), cmap({kRed, kGreen}),
                       chunk("BODY", {0x40, 0})}),
                 2, 1, {kRed, kGreen}},
        ReadCase{"CmapWithAPartialEntry",
                 form({bmhd(2, 1, 1), chunk("CMAP", {255, 0, 0, 0, 255, 0, 7}),
                       chunk("BODY", {0x40, 0})}),
                 2, 1, {kRed, kGreen}},
        ReadCase{"Width0", form({bmhd(0, 3, 1), cmap({kRed, kGreen}), chunk("BODY", {})}), 0, 3,
                 {}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// --- What is refused --------------------------------------------------------------------

struct BadCase {
  const char* name;
  Bytes file;
  std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class IlbmReaderRefuses : public testing::TestWithParam<BadCase> {};

// A refusal must give no picture and exactly the expected message.
TEST_P(IlbmReaderRefuses, SayingWhatIsWrong) {
  const BadCase& c = GetParam();
  const PictureResult read = readIlbm(c.file);
  EXPECT_FALSE(read.picture);
  EXPECT_EQ(read.error, c.error);
}

// Shared valid chunks: kBmhd is 28 bytes with its header and kBody is 10, which puts a second BMHD
// at offset 40 and a second BODY at 12 + 28 + 10 = 50.
const Bytes kBmhd = bmhd(2, 1, 1);
const Bytes kCmap = cmap({kRed, kGreen});
const Bytes kBody = chunk("BODY", {0x40, 0});
// Tails that the reader's messages end with, after the part that names the kind of picture or the
// plane count.
const std::string kKinds = ": only colour-mapped and 24-bit RGB pictures can be read";
const std::string kPlanes =
    " planes: only 1 to 8 colour-mapped planes or 24 planes of RGB can be read";

// At 100 x 100 with one plane, a row needs 7 words, 14 bytes, so 100 rows need 1400. At width
// 5000, a row needs 313 words, 626 bytes, so 5000 rows need 3,130,000; ByteRun1 makes at most 128
// bytes from each 2 bytes of input. A mask plane doubles kBody's 2-byte row to 4. In
// PixelWithoutColour, plane 1 holds 0x40, so pixel 1 has the value 2, past the two colours. In
// ByteRun1RepeatPastTheRow, 0xFF, 0 fills row 0 and 0xFD asks for 4 bytes in row 1.
INSTANTIATE_TEST_SUITE_P(
    Malformed, IlbmReaderRefuses,
    testing::Values(
        BadCase{"Empty", {}, "not an IFF file: it does not begin with FORM"},
        BadCase{"NotAForm", text(std::string("RIFF\0\0\0\4WAVE", 12)),
                "not an IFF file: it does not begin with FORM"},
        BadCase{"FormHeaderCut", text(std::string("FORM\0\0", 6)),
                "the file ends inside the FORM header"},
        BadCase{"FormPastTheEnd", cat({text("FORM"), be32(100), text("ILBM"), Bytes(8, 0)}),
                "FORM length 100 runs past the end of the file (20 bytes)"},
        BadCase{"NoFormType", cat({text("FORM"), be32(2), text("IL")}),
                "FORM of 2 bytes holds no form type"},
        BadCase{"NotIlbm", form({kBmhd, kBody}, "PBM "), "FORM type 'PBM ', not ILBM"},
        BadCase{"ChunkHeaderCut", form({kBmhd, text(std::string("BODY\0", 5))}),
                "chunk header cut short at offset 40"},
        BadCase{"ChunkPastTheEnd", form({kBmhd, cat({text("BODY"), be32(1000), Bytes(4, 0)})}),
                "chunk 'BODY' at offset 40 declares 1000 bytes, but only 4 follow"},
        BadCase{"ShortBmhd", form({chunk("BMHD", Bytes(10, 0)), kBody}),
                "BMHD chunk holds 10 bytes, 20 needed"},
        BadCase{"SecondBmhd", form({kBmhd, kBmhd, kBody}), "a second 'BMHD' chunk at offset 40"},
        BadCase{"SecondBody", form({kBmhd, kBody, kBody}), "a second 'BODY' chunk at offset 50"},
        BadCase{"NoBmhd", form({kCmap, kBody}), "no BMHD chunk"},
        BadCase{"NoBody", form({kBmhd, kCmap}), "no BODY chunk"},
        BadCase{"ZeroPlanes", form({bmhd(2, 1, 0), kBody}), "BMHD gives 0" + kPlanes},
        BadCase{"NinePlanes", form({bmhd(2, 1, 9), kBody}), "BMHD gives 9" + kPlanes},
        BadCase{"TwentyThreePlanes", form({bmhd(2, 1, 23), kBody}), "BMHD gives 23" + kPlanes},
        BadCase{"TwentyFivePlanes", form({bmhd(2, 1, 25), kBody}), "BMHD gives 25" + kPlanes},
        BadCase{"Ham", form({bmhd(2, 1, 6), chunk("CAMG", be32(0x800)), kBody}),
                "HAM picture (CAMG 00000800)" + kKinds},
        BadCase{"HalfBright", form({bmhd(2, 1, 6), chunk("CAMG", be32(0x80)), kBody}),
                "half-bright picture (CAMG 00000080)" + kKinds},
        BadCase{"ShortCamg", form({kBmhd, chunk("CAMG", {0, 0}), kBody}),
                "CAMG chunk holds 2 bytes, 4 needed"},
        BadCase{"DirectColour", form({kBmhd, chunk("DCOL", Bytes(4, 5)), kBody}),
                "direct-colour picture (DCOL chunk)" + kKinds},
        BadCase{"Masking3", form({bmhd(2, 1, 1, 3), kBody}),
                "masking 3 is not supported: only 0 (none), 1 (mask plane) and 2 (transparent "
                "colour)"},
        BadCase{"Compression2", form({bmhd(2, 1, 1, 0, 2), kBody}),
                "compression 2 is not supported: only 0 (none) and 1 (ByteRun1)"},
        BadCase{"HugeSize", form({bmhd(65535, 65535, 1), kBody}),
                "picture of 65535 x 65535 pixels is larger than the limit of 33554432 pixels"},
        BadCase{"BodyTooShort", form({bmhd(100, 100, 1), kBody}),
                "BODY of 2 bytes is too short for 100 x 100 pixels (1400 bytes unpacked)"},
        // Not even ByteRun1 makes 3,130,000 bytes of 10, so nothing is allocated for them.
        BadCase{"BodyTooShortEvenCompressed",
                form({bmhd(5000, 5000, 1, 0, 1), chunk("BODY", Bytes(10, 0x81))}),
                "BODY of 10 bytes is too short for 5000 x 5000 pixels (3130000 bytes unpacked)"},
        BadCase{"MaskPlaneMissing", form({bmhd(2, 1, 1, 1), kBody}),
                "BODY of 2 bytes is too short for 2 x 1 pixels (4 bytes unpacked)"},
        BadCase{"ByteRun1EndsInARow", form({bmhd(16, 2, 1, 0, 1), chunk("BODY", {0x01, 1, 2})}),
                "ByteRun1 data ends in row 1"},
        BadCase{"ByteRun1LiteralCut", form({bmhd(32, 1, 1, 0, 1), chunk("BODY", {0x03, 1, 2})}),
                "ByteRun1 data ends in row 0"},
        BadCase{"ByteRun1RepeatCut", form({bmhd(32, 1, 1, 0, 1), chunk("BODY", {0x80, 0xFD})}),
                "ByteRun1 data ends in row 0"},
        BadCase{"ByteRun1LiteralPastTheRow",
                form({bmhd(16, 1, 1, 0, 1), chunk("BODY", {0x04, 1, 2, 3, 4, 5})}),
                "ByteRun1 run of 5 bytes crosses the end of row 0"},
        BadCase{"ByteRun1RepeatPastTheRow",
                form({bmhd(16, 2, 1, 0, 1), chunk("BODY", {0xFF, 0, 0xFD, 0})}),
                "ByteRun1 run of 4 bytes crosses the end of row 1"},
        BadCase{"PixelWithoutColour", form({bmhd(2, 1, 2), kCmap, chunk("BODY", {0, 0, 0x40, 0})}),
                "pixel (1, 0) has the value 2, but the CMAP holds 2 colours"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelbo
