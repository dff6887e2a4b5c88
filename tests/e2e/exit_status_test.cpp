// kelbo's exit statuses: every row of the table, and what each failure leaves in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "package_builder/demo_package.h"
#include "support/phase_io.h"
#include "support/run_kelbo.h"
#include "support/sample_packages.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::Bytes;
using build::PackageRecipe;
using test::logWith;
using test::ProcessResult;
using test::recipeWithP1;
using test::runKelbo;
using test::ScratchDir;
using test::slice;
using Names = std::vector<std::string>;

// Printed on standard output with status 0 when kelbo gets no argument, as the NoArgument row and
// the first two FailureCase rows expect.
const std::string kUsage =
    "Usage: kelbo in_file [/old]\n"
    "/old option - for search old style font.\n";
// Appended to standard error after each option error, with status 1 and nothing on standard
// output.
const std::string kHint = "Try 'kelbo --help' for more information.\n";

// Every row of the status table, with the real binary.
struct StatusCase {
  // Also used as the test's name by the generator given to INSTANTIATE_TEST_SUITE_P, so it has to
  // be a valid gtest name: letters and digits only.
  const char* label;
  Names args;
  int status;
  std::string output;  // standard output; "*" for anything
  std::string errors;  // standard error, whole
  // Runs after pkg.bin is written and before kelbo starts, to add files or folders the row needs;
  // nullptr adds nothing.
  void (*prepare)(ScratchDir&) = nullptr;
  std::optional<uint64_t> fileSizeLimit = std::nullopt;  // no file the run writes grows past it
};

// gtest calls this to print a parameter in failure messages, so a failing row shows its label
// instead of the struct's raw bytes.
void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.label;
}

class CliStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(CliStatus, IsTheTables) {
  const StatusCase& c = GetParam();
  ScratchDir dir;
  // Every row gets the demo package as pkg.bin, even rows that name another file or no file at
  // all.
  dir.write("pkg.bin", build::buildDemoPackage());
  if (c.prepare != nullptr) {
    c.prepare(dir);
  }
  // The optional limit goes to runKelbo along with the folder and arguments; rows that leave it
  // unset run without one.
  const ProcessResult result = runKelbo(dir.path(), c.args, c.fileSizeLimit);
  EXPECT_EQ(result.status, c.status);
  // Rows whose standard output is long or not the point here, such as Help or Unpacked, skip this
  // check with "*". Standard error is always compared whole.
  if (c.output != "*") {
    EXPECT_EQ(result.output, c.output);
  }
  EXPECT_EQ(result.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliStatus,
    testing::Values(
        StatusCase{"Unpacked", {"pkg.bin"}, 0, "*", ""},
        StatusCase{"NoArgument", {}, 0, kUsage, ""}, StatusCase{"Help", {"--help"}, 0, "*", ""},
        StatusCase{"Version", {"--version"}, 0, "*", ""},
        StatusCase{"Missing",
                   {"nosuch.bin"},
                   1,
                   "Unable to open\n",
                   "kelbo: nosuch.bin: No such file or directory\n"},
        StatusCase{"Directory",
                   {"sub"},
                   1,
                   "Unable to open\n",
                   "kelbo: sub: is a directory\n",
                   [](ScratchDir& d) { fs::create_directory(d / "sub"); }},
        StatusCase{"LogCannotBeCreated",
                   {"pkg.bin"},
                   1,
                   "Unable to open log\n",
                   "kelbo: extract.log: Is a directory\n",
                   [](ScratchDir& d) { fs::create_directory(d / "extract.log"); }},
        StatusCase{"FolderCannotBeCreated",
                   {"-C", "plain/out", "pkg.bin"},
                   1,
                   "",
                   "kelbo: plain/out: cannot create the folder: Not a directory\n",
                   [](ScratchDir& d) { d.write("plain", Bytes{1}); }},
        StatusCase{"InvalidMagic",
                   {"bad.bin"},
                   1,
                   "Invalid magic\n",
                   "",
                   [](ScratchDir& d) { d.write("bad.bin", Bytes(100, 'x')); }},
        StatusCase{"SizeMismatch",
                   {"bad.bin"},
                   1,
                   "Size's Mismatch\n",
                   "",
                   [](ScratchDir& d) {
                     // Same recipe as packageWith below: first payload 0x4010 and a 16-byte plain
                     // firmware.
                     build::PackageRecipe recipe =
                         test::recipeWithP1(0x4010, test::plainFirmware(16));
                     // A first block size of 1 makes the header's size disagree with the package,
                     // so kelbo reports "Size's Mismatch".
                     recipe.firstBlockSize = 1;
                     d.write("bad.bin", build::buildPackage(recipe));
                   }},
        StatusCase{"UnknownOption",
                   {"--lst", "pkg.bin"},
                   1,
                   "",
                   "kelbo: unknown option '--lst'\n" + kHint},
        StatusCase{"OptionWithoutValue",
                   {"pkg.bin", "-C"},
                   1,
                   "",
                   "kelbo: option '-C' needs a value\n" + kHint},
        StatusCase{"UnknownOptionAfterThePackage",
                   {"pkg.bin", "--lst"},
                   1,
                   "",
                   "kelbo: unknown option '--lst'\n" + kHint},
        StatusCase{"MissingValue", {"-C"}, 1, "", "kelbo: option '-C' needs a value\n" + kHint},
        StatusCase{"PieceBeforeTheStart",
                   {"early.bin"},
                   2,
                   "fseek Error at pos FFFFC13Ch\n",
                   "",
                   [](ScratchDir& d) {
                     // A first payload of 0x100 produces the status-2 seek error that
                     // RunSeekFailure traces step by step below.
                     d.write("early.bin", build::buildPackage(
                                              test::recipeWithP1(0x100, test::plainFirmware(16))));
                   }},
        // Room for standard output, not for the whole log, which is written out when closed.
        StatusCase{"LogNotWritten",
                   {"small.bin"},
                   255,
                   "Firmware image at 0000405Bh\n" + std::string(test::kNoResourcesOutput),
                   "kelbo: bootseg.bin: File too large\nkelbo: extract.log: File too large\n",
                   [](ScratchDir& d) {
                     // With this recipe the boot segment is 0x4000 bytes, as the logs in
                     // RunFailure show, so neither it nor the log fits under 200 bytes. This row
                     // ends with status 255, while a piece that is too large ends with 1.
                     d.write("small.bin", build::buildPackage(
                                              test::recipeWithP1(0x4010, test::plainFirmware(16))));
                   },
                   200},
        // fw_all.bin, copied beside discovery, does not fit the limit on a file's size; the
        // other pieces do.
        StatusCase{"PieceNotWritten",
                   {"pkg.bin"},
                   1,
                   "*",
                   "kelbo: fw_all.bin: File too large\n",
                   nullptr,
                   64 << 10},
        // The loader and the boot segment, written at their steps, do not fit either.
        StatusCase{"PiecesNotWrittenInAFolder",
                   {"-C", "out", "pkg.bin"},
                   1,
                   "*",
                   "kelbo: out/loader.bin: File too large\nkelbo: out/bootseg.bin: File too "
                   "large\nkelbo: out/fw_all.bin: File too large\n",
                   nullptr,
                   8 << 10},
        StatusCase{"CutShort",
                   {"cut.bin"},
                   0,
                   "*",
                   "kelbo: cut.bin ends at 000186A0h; 1 piece reaches past it and was padded "
                   "with FF\n",
                   [](ScratchDir& d) {
                     // The cut falls inside the demo package at 100000 bytes, which is 186A0h, the
                     // end position named on standard error. The run still exits with 0 after
                     // padding the piece that reaches past it.
                     const Bytes demo = build::buildDemoPackage();
                     d.write("cut.bin", Bytes(demo.begin(), demo.begin() + 100000));
                   }}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.label); });

// One run and what it leaves behind. It checks standard output, the sorted file names in the
// folder, the log's text when set, and that pkg.bin is unchanged.
struct FailureCase {
  const char* label;
  std::optional<Bytes> package;  // written as pkg.bin
  std::vector<std::string> args;
  std::string output;
  // Every name the folder holds after the run, pkg.bin included when it was written. An empty list
  // means the run created nothing.
  Names files;
  std::optional<std::string> log;  // extract.log, when the run creates it
  int status = 1;                  // not unpacked
};

// Builds the recipe every RunFailure case starts from. The caller changes fields before it is
// turned into bytes.
Bytes packageWith(void (*change)(PackageRecipe&)) {
  PackageRecipe recipe = recipeWithP1(0x4010, test::plainFirmware(16));
  change(recipe);
  return build::buildPackage(recipe);
}

// A failure ends with status 1: the package was not unpacked. No argument prints the usage
// lines and is no failure.
TEST(RunFailure, EveryReportedFailureEndsWithStatus1) {
  // A lambda that does nothing gives the package as the recipe builds it, which the no-argument,
  // /old and empty-path rows use.
  const Bytes good = packageWith([](PackageRecipe&) {});
  const FailureCase cases[] = {
      {"no argument", std::nullopt, {}, kUsage, {}, std::nullopt, 0},
      {"no argument, a package in the folder", good, {}, kUsage, {"pkg.bin"}, std::nullopt, 0},
      {"/old alone is the package path",
       good,
       {"/old"},
       "Unable to open\n",
       {"pkg.bin"},
       std::nullopt},
      {"package missing", std::nullopt, {"missing.bin"}, "Unable to open\n", {}, std::nullopt},
      {"empty package path", good, {""}, "Unable to open\n", {"pkg.bin"}, std::nullopt},
      {"package missing, /old given",
       std::nullopt,
       {"missing.bin", "/old"},
       "Unable to open\n",
       {},
       std::nullopt},
      {"magic in lower case",
       packageWith([](PackageRecipe& s) { s.magic = "kpgr"; }),
       {"pkg.bin"},
       "Invalid magic\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"empty package",
       Bytes{},
       {"pkg.bin"},
       "Invalid magic\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"three bytes",
       Bytes{'K', 'p', 'G'},
       {"pkg.bin"},
       "Invalid magic\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"magic alone",
       Bytes{'K', 'p', 'G', 'r'},
       {"pkg.bin"},
       "Size's Mismatch\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"first record mismatch",
       packageWith([](PackageRecipe& s) { s.firstBlockSize = 0x4010; }),
       {"pkg.bin"},
       "Size's Mismatch\n",
       {"extract.log", "extract.record", "pkg.bin"},
       logWith({})},
      {"second record mismatch",
       packageWith([](PackageRecipe& s) { s.secondBlockSize = 16; }),
       {"pkg.bin"},
       "Size's Mismatch\n",
       {"bootseg.bin", "extract.log", "extract.record", "header.bin", "loader.bin", "pkg.bin"},
       logWith({"header.bin           00000000 0000003C FF",
                "loader.bin           0000003C 00000010 FF",
                "bootseg.bin          0000004C 00004000 FF"})},
      {"second record missing",
       Bytes(good.begin(), good.begin() + 0x404C),
       {"pkg.bin"},
       "Size's Mismatch\n",
       {"bootseg.bin", "extract.log", "extract.record", "header.bin", "loader.bin", "pkg.bin"},
       logWith({"header.bin           00000000 0000003C FF",
                "loader.bin           0000003C 00000010 FF",
                "bootseg.bin          0000004C 00004000 FF"})},
  };
  // Each case gets a fresh folder, and SCOPED_TRACE puts the label on any failing expectation.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    // Cases with no package run in an empty folder, so "files" lists only what kelbo itself
    // created.
    if (c.package) {
      dir.write("pkg.bin", *c.package);
    }
    const test::ProcessResult result = runKelbo(dir.path(), c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    // Header failures still leave extract.log and extract.record. When the second record fails,
    // header.bin, loader.bin and bootseg.bin are also left from the steps before it. For example,
    // the "second record missing" case cuts the package at 0x404C, which is bootseg.bin's offset
    // 4C plus its size 4000.
    EXPECT_EQ(dir.files(), c.files);
    if (c.log) {
      EXPECT_EQ(dir.readText("extract.log"), *c.log);
    }
    // Whatever fails, the package's bytes are left as they were.
    if (c.package) {
      EXPECT_EQ(dir.read("pkg.bin"), *c.package);
    }
  }
}

TEST(RunFailure, UnopenablePackageLeavesAnEarlierLogUntouched) {
  // The earlier log uses CRLF line ends, so comparing it byte for byte catches any rewrite.
  const std::string earlier = "; an earlier run\r\nheader.bin           00000000 0000003C FF\r\n";
  // A missing file and a directory both fail at "Unable to open", before anything in the folder is
  // created or truncated.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"missing.bin"}, std::vector<std::string>{"."}}) {
    ScratchDir dir;
    dir.write("extract.log", test::asBytes(earlier));
    const test::ProcessResult result = runKelbo(dir.path(), args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Unable to open\n");
    // Only the earlier log remains: no extract.record is made when the package cannot be opened.
    EXPECT_EQ(dir.files(), Names{"extract.log"});
    EXPECT_EQ(dir.readText("extract.log"), earlier);
  }
}

// Repeats the LogCannotBeCreated row and also checks the folder: no record is added, and the
// directory under the log's name stays empty.
TEST(RunFailure, LogThatCannotBeCreated) {
  ScratchDir dir;
  dir.write("pkg.bin", packageWith([](PackageRecipe&) {}));
  std::filesystem::create_directory(dir / "extract.log");
  const test::ProcessResult result = runKelbo(dir.path(), {"pkg.bin"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Unable to open log\n");
  EXPECT_EQ(result.errors, "kelbo: extract.log: Is a directory\n");
  EXPECT_EQ(dir.files(), (Names{"extract.log", "pkg.bin"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "extract.log"));
}

// The first payload is 0x100, and the expected log gives the loader a size of FFFFC100, which is
// 0x100 less 0x4000 in 32 bits. Its offset 3C plus that size is FFFFC13C, the position the seek
// fails at.
TEST(RunSeekFailure, FirstPayloadOf0x100EndsWithStatus2AfterTheLoaderLine) {
  const Bytes package = build::buildPackage(recipeWithP1(0x100, test::plainFirmware(16)));
  ScratchDir dir;
  dir.write("pkg.bin", package);

  const test::ProcessResult result = runKelbo(dir.path(), {"pkg.bin"});

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "fseek Error at pos FFFFC13Ch\n");
  // header.bin and loader.bin are written before the failing seek, but no bootseg.bin is.
  EXPECT_EQ(dir.files(),
            (Names{"extract.log", "extract.record", "header.bin", "loader.bin", "pkg.bin"}));
  EXPECT_EQ(dir.readText("extract.log"), logWith({"header.bin           00000000 0000003C FF",
                                                  "loader.bin           0000003C FFFFC100 FF"}));
  // header.bin holds exactly the first 0x3C bytes of the package, matching its line in the log.
  EXPECT_EQ(dir.read("header.bin"), slice(package, 0, 0x3C));
  // loader.bin is created but holds no bytes.
  EXPECT_EQ(dir.read("loader.bin"), Bytes{});
}

}  // namespace
}  // namespace kelbo
