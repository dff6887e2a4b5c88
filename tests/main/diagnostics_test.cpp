/*
 * Checks the one-line messages kelbo gives and the facts behind them. openFailureLine words an
 * OpenFailure. openFailureOf classifies the error that openPackage reports for real paths on disk.
 * paddedWithFF decides for one piece whether the writer fills it with FF past the package's end.
 * paddedByTheWriter counts such pieces over a whole layout replayed into a PhaseIo, and
 * paddingLine turns that count into a notice.
 */
#include "main/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "io/package_reader.h"
#include "support/phase_io.h"
#include "support/sample_layouts.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using test::rawPiece;

struct OpenLineCase {
  const char* label;
  OpenFailure failure;
  std::string line;
};

class OpenFailureLines : public testing::TestWithParam<OpenLineCase> {};

// System failures use the system's text for their errno; the other kinds carry 0 and a wording of
// their own.
TEST_P(OpenFailureLines, SayWhy) {
  EXPECT_EQ(openFailureLine("pkg.bin", GetParam().failure), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureLines,
    testing::Values(
        OpenLineCase{"Missing",
                     {OpenFailureKind::System, ENOENT},
                     "kelbo: pkg.bin: No such file or directory\n"},
        OpenLineCase{
            "Refused", {OpenFailureKind::System, EACCES}, "kelbo: pkg.bin: Permission denied\n"},
        OpenLineCase{
            "Directory", {OpenFailureKind::Directory, 0}, "kelbo: pkg.bin: is a directory\n"},
        OpenLineCase{
            "Device", {OpenFailureKind::NotRegular, 0}, "kelbo: pkg.bin: is not a regular file\n"},
        OpenLineCase{
            "TooLarge", {OpenFailureKind::TooLarge, 0}, "kelbo: pkg.bin: 2 GiB or larger\n"}),
    [](const testing::TestParamInfo<OpenLineCase>& info) { return std::string(info.param.label); });

// Why the package at `path` cannot be opened, as kelbo says it; nothing when it can.
std::optional<OpenFailure> whyNotOpened(const std::string& path) {
  // On failure openPackage leaves the reason in error, and openFailureOf turns it into a kind and,
  // for System, the errno.
  int error = 0;
  if (openPackage(path, &error)) {
    return std::nullopt;
  }
  return openFailureOf(error);
}

TEST(OpenFailures, NameTheReasonOnDisk) {
  test::ScratchDir dir;
  dir.write("good.bin", {1, 2, 3});
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A sparse file of exactly 2 GiB takes no room on disk; one byte less is a package.
  for (const auto& [name, size] :
       {std::pair{"huge.bin", off_t{0x80000000}}, std::pair{"largest.bin", off_t{0x7FFFFFFF}}}) {
    // The file is created with mode 0600, and ftruncate gives it the size without writing any
    // bytes.
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }

  EXPECT_EQ(whyNotOpened((dir / "nosuch.bin").string()),
            (OpenFailure{OpenFailureKind::System, ENOENT}));
  // A regular file used as a folder fails in the system with ENOTDIR, so this is a System failure,
  // not Directory.
  EXPECT_EQ(whyNotOpened((dir / "good.bin/x").string()),
            (OpenFailure{OpenFailureKind::System, ENOTDIR}));
  EXPECT_EQ(whyNotOpened((dir / "folder").string()), (OpenFailure{OpenFailureKind::Directory, 0}));
  EXPECT_EQ(whyNotOpened((dir / "fifo").string()), (OpenFailure{OpenFailureKind::NotRegular, 0}));
  // /dev/null is a character device, so it counts as NotRegular just as the fifo does.
  EXPECT_EQ(whyNotOpened("/dev/null"), (OpenFailure{OpenFailureKind::NotRegular, 0}));
  // 0x80000000 is 2 GiB, one past the largest int32_t, so it is TooLarge while 0x7FFFFFFF opens.
  EXPECT_EQ(whyNotOpened((dir / "huge.bin").string()), (OpenFailure{OpenFailureKind::TooLarge, 0}));
  EXPECT_EQ(whyNotOpened((dir / "largest.bin").string()), std::nullopt);
  EXPECT_EQ(whyNotOpened((dir / "good.bin").string()), std::nullopt);
}

TEST(FileErrorLines, NameTheFileAndTheError) {
  // An empty second argument leaves out the middle part; when given, it stands between the path
  // and the errno text.
  EXPECT_EQ(fileErrorLine("out/extract.log", "", EACCES),
            "kelbo: out/extract.log: Permission denied\n");
  EXPECT_EQ(fileErrorLine("a/b", "cannot create the folder", ENOTDIR),
            "kelbo: a/b: cannot create the folder: Not a directory\n");
  EXPECT_EQ(changedLine("pkg.bin"),
            "kelbo: pkg.bin changed while it was read; the files written may not match it\n");
}

struct PaddingCase {
  const char* label;
  Piece piece;
  bool padded;
};

// Takes the piece by value and returns a copy with only its kind changed.
Piece ofKind(Piece piece, ExtractKind kind) {
  piece.kind = kind;
  return piece;
}

Piece failing(Piece piece) {
  // Setting seekFailure to the piece's own pos marks its positioning as failed; the case below
  // expects such a piece not to be padded.
  piece.seekFailure = piece.pos;
  return piece;
}

class PaddedPieces : public testing::TestWithParam<PaddingCase> {};

// A package of 100 bytes.
TEST_P(PaddedPieces, AreTheRawOnesPastTheEnd) {
  // With 100 bytes, a piece at 90 with count 10 ends on byte 99 and is not padded. Count 11
  // reaches byte 100 and is. Only RAW pieces are padded; TEXT and IMAGE pieces past the end are
  // not.
  EXPECT_EQ(paddedWithFF(GetParam().piece, 100), GetParam().padded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaddedPieces,
    testing::Values(
        PaddingCase{"RawEndsOnTheLastByte", rawPiece("a.bin", 90, 10), false},
        PaddingCase{"RawOneBytePast", rawPiece("a.bin", 90, 11), true},
        PaddingCase{"RawWhollyPast", rawPiece("a.bin", 200, 5), true},
        // A count of 0 or less still writes the byte at pos.
        PaddingCase{"EmptyRawInside", rawPiece("a.bin", 99, 0), false},
        PaddingCase{"EmptyRawAtTheEnd", rawPiece("a.bin", 100, 0), true},
        PaddingCase{"NegativeRawAtTheEnd", rawPiece("a.bin", 100, -4), true},
        PaddingCase{"TextPast", ofKind(rawPiece("lang_001.txt", 90, 20), ExtractKind::TEXT), false},
        PaddingCase{"ImagePast", ofKind(rawPiece("image001.lbm", 90, 20), ExtractKind::IMAGE),
                    false},
        PaddingCase{"SeekFailure", failing(rawPiece("a.bin", 90, 20)), false}),
    [](const testing::TestParamInfo<PaddingCase>& info) { return std::string(info.param.label); });

// The pieces that kelbo's writer pads, as it writes the layout's pieces into a folder from a
// package of the layout's size.
int paddedByTheWriter(const Layout& layout) {
  // A package of zeros exactly as long as the layout says, so padding depends only on where the
  // pieces reach.
  test::PhaseIo phase(build::Bytes(static_cast<size_t>(layout.package.size), 0));
  replayLayout(layout, phase.writer());
  phase.writer().finish();
  // The count is read after finish, once every piece has been written.
  return phase.writer().paddedPieces();
}

TEST(PaddingNotice, CountsThePiecesOfTheRun) {
  EXPECT_EQ(paddedByTheWriter(test::demoLikeLayout()), 0);
  EXPECT_EQ(paddedByTheWriter(test::cutShortLayout()), 1);
  EXPECT_EQ(paddedByTheWriter(test::rejectedLayout()), 0);

  // Pieces after the one whose positioning ends the run are never written.
  Layout layout = test::cutShortLayout();
  // The failing piece goes first: it ends the run, is itself not padded, and the cut-short piece
  // behind it is never written, giving 0.
  layout.steps.insert(layout.steps.begin(), failing(rawPiece("x.bin", 200000, 4)));
  EXPECT_EQ(paddedByTheWriter(layout), 0);
}

TEST(PaddingNotice, SaysWhereThePackageEnds) {
  // 100000 is 186A0 in hex, shown as eight digits with h; the wording is singular or plural by
  // count, and a count of 0 gives no line.
  EXPECT_EQ(paddingLine("pkg.bin", 100000, 3),
            "kelbo: pkg.bin ends at 000186A0h; 3 pieces reach past it and were padded with FF\n");
  EXPECT_EQ(paddingLine("cut.bin", 100000, 1),
            "kelbo: cut.bin ends at 000186A0h; 1 piece reaches past it and was padded with FF\n");
  EXPECT_EQ(paddingLine("pkg.bin", 100000, 0), std::nullopt);
}

}  // namespace
}  // namespace kelbo
