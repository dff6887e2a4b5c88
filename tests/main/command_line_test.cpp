/*
 * Checks parseCommandLine, which turns kelbo's arguments into a CommandLine. That holds the
 * action, the package, the options, one warning per skipped argument, and the whole error text for
 * a usage error. Run cases compare every field with a RunCase made by plain, oldMode and with.
 * Other cases compare only the action and the error. /old counts only as the operand right after
 * the package. Options may come before or after the package until "--". Near misses of /old are
 * ignored with a hint. The fixed usage, help and version texts are checked last.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kelbo {
namespace {

using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

// The expected result of a Run parse. The defaults describe a run without options or warnings, so
// each case sets only what differs from that.
struct RunCase {
  // Becomes the test instance's name through the generator lambda, so each label must be unique
  // and a valid gtest name.
  const char* label = "";
  Args args;
  std::string package;
  bool oldFontMode = false;
  // Stays nullopt when neither -C nor --directory is given, apart from any folder name given.
  std::optional<std::string> directory;
  bool list = false;
  bool json = false;
  bool png = false;
  // Each entry is one whole line with its newline, in the order the arguments come.
  Lines warnings;
};

class CommandLineRun : public testing::TestWithParam<RunCase> {};

// The action is asserted first, with the error as message, so a failed parse shows why and skips
// the field checks.
TEST_P(CommandLineRun, GivesThePackageAndOptions) {
  const RunCase& c = GetParam();
  const CommandLine line = parseCommandLine(c.args);
  ASSERT_EQ(line.action, CommandAction::Run) << line.error;
  EXPECT_EQ(line.package, c.package);
  EXPECT_EQ(line.oldFontMode, c.oldFontMode);
  EXPECT_EQ(line.directory, c.directory);
  EXPECT_EQ(line.list, c.list);
  EXPECT_EQ(line.json, c.json);
  EXPECT_EQ(line.png, c.png);
  EXPECT_EQ(line.warnings, c.warnings);
  // A run carries warnings at most, never error text.
  EXPECT_TRUE(line.error.empty());
}

// Arguments are taken by value and moved in, so braced lists and temporaries cost no extra copies.
RunCase plain(const char* label, Args args, std::string package, Lines warnings = {}) {
  RunCase c;
  c.label = label;
  c.args = std::move(args);
  c.package = std::move(package);
  c.warnings = std::move(warnings);
  return c;
}

// `c` with a change made by `change`.
template <class Change>
RunCase with(RunCase c, Change change) {
  // c is a copy taken by value; change edits it through a reference and the copy is returned, so a
  // case stays one expression.
  change(c);
  return c;
}

// The same as plain with oldFontMode set afterwards.
RunCase oldMode(const char* label, Args args, std::string package, Lines warnings = {}) {
  RunCase c = plain(label, std::move(args), std::move(package), std::move(warnings));
  c.oldFontMode = true;
  return c;
}

// Traced example: in {"pkg.bin", "x", "/old"}, "x" takes the place right after the package and is
// ignored. "/old" is then third, so it is ignored with the note and oldFontMode stays false. The
// "did you mean" hint comes for "/OLD", "/olf", "old" and "/odl", but not for "/oldest" or
// "fonts".
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRun,
    testing::Values(
        // The form kelbo has always had: the package, then /old exactly so.
        plain("PackageOnly", {"pkg.bin"}, "pkg.bin"),
        oldMode("SlashOld", {"pkg.bin", "/old"}, "pkg.bin"),
        plain("SlashOldAloneIsThePackage", {"/old"}, "/old"),
        plain("UpperCaseIsIgnoredWithAHint", {"pkg.bin", "/OLD"}, "pkg.bin",
              {"kelbo: ignoring argument '/OLD' (did you mean /old?)\n"}),
        plain("SlipIsIgnoredWithAHint", {"pkg.bin", "/olf"}, "pkg.bin",
              {"kelbo: ignoring argument '/olf' (did you mean /old?)\n"}),
        plain("MissingSlashIsAHint", {"pkg.bin", "old"}, "pkg.bin",
              {"kelbo: ignoring argument 'old' (did you mean /old?)\n"}),
        plain("SwappedLettersAreAHint", {"pkg.bin", "/odl"}, "pkg.bin",
              {"kelbo: ignoring argument '/odl' (did you mean /old?)\n"}),
        plain("OtherTextIsIgnoredPlainly", {"pkg.bin", "fonts"}, "pkg.bin",
              {"kelbo: ignoring argument 'fonts'\n"}),
        plain("SlashOldAppendedIsNotTheOption", {"pkg.bin", "/oldest"}, "pkg.bin",
              {"kelbo: ignoring argument '/oldest'\n"}),
        oldMode("ThirdAndLaterAreIgnored", {"pkg.bin", "/old", "x", "/old"}, "pkg.bin",
                {"kelbo: ignoring argument 'x'\n",
                 "kelbo: ignoring argument '/old' (/old counts only right after the package)\n"}),
        plain("SlashOldThirdDoesNotCount", {"pkg.bin", "x", "/old"}, "pkg.bin",
              {"kelbo: ignoring argument 'x'\n",
               "kelbo: ignoring argument '/old' (/old counts only right after the package)\n"}),
        // Options after the package are options, as GNU tools take them; /old keeps its place
        // as the operand right after the package.
        with(plain("OptionAfterThePackage", {"pkg.bin", "--list"}, "pkg.bin"),
             [](RunCase& c) { c.list = true; }),
        with(plain("OptionsAfterThePackage", {"pkg.bin", "-C", "out", "--png"}, "pkg.bin"),
             [](RunCase& c) {
               // Both -C with its value and --png are taken after the package.
               c.directory = "out";
               c.png = true;
             }),
        with(oldMode("SlashOldAfterAnOption", {"pkg.bin", "--png", "/old"}, "pkg.bin"),
             [](RunCase& c) { c.png = true; }),
        oldMode("SlashOldBeforeAnOption", {"pkg.bin", "/old", "--old"}, "pkg.bin"),
        with(
            plain("SlashOldAfterAnotherOperand", {"pkg.bin", "--png", "x", "/old"}, "pkg.bin",
                  {"kelbo: ignoring argument 'x'\n",
                   "kelbo: ignoring argument '/old' (/old counts only right after the package)\n"}),
            [](RunCase& c) { c.png = true; }),
        plain("DoubleDashEndsOptionsAfterThePackage", {"pkg.bin", "--", "--list"}, "pkg.bin",
              {"kelbo: ignoring argument '--list'\n"}),
        plain("ControlCharacterShownOnOneLine", {"pkg.bin", "a\nb"}, "pkg.bin",
              {"kelbo: ignoring argument \"a\\nb\"\n"}),
        // Options, before the package.
        oldMode("DoubleDashOld", {"--old", "pkg.bin"}, "pkg.bin"),
        oldMode("DoubleDashOldAndSlashOld", {"--old", "pkg.bin", "/old"}, "pkg.bin"),
        with(plain("DirectoryShort", {"-C", "out", "pkg.bin"}, "pkg.bin"),
             [](RunCase& c) { c.directory = "out"; }),
        with(plain("DirectoryShortJoined", {"-Cout", "pkg.bin"}, "pkg.bin"),
             [](RunCase& c) { c.directory = "out"; }),
        with(plain("DirectoryLong", {"--directory", "a/b", "pkg.bin"}, "pkg.bin"),
             [](RunCase& c) { c.directory = "a/b"; }),
        with(plain("DirectoryLongEquals", {"--directory=a b", "pkg.bin"}, "pkg.bin"),
             [](RunCase& c) { c.directory = "a b"; }),
        with(plain("DirectoryNamedLikeAnOption", {"-C", "--", "pkg.bin"}, "pkg.bin"),
             [](RunCase& c) { c.directory = "--"; }),
        with(plain("List", {"--list", "pkg.bin"}, "pkg.bin"), [](RunCase& c) { c.list = true; }),
        with(oldMode("JsonWithOld", {"--json", "pkg.bin", "/old"}, "pkg.bin"),
             [](RunCase& c) { c.json = true; }),
        with(plain("PngInAFolder", {"--png", "-C", "out", "pkg.bin"}, "pkg.bin"),
             [](RunCase& c) {
               // Options before the package combine the same way as after it.
               c.directory = "out";
               c.png = true;
             }),
        with(plain("AbbreviatedLongOption", {"--li", "pkg.bin"}, "pkg.bin"),
             [](RunCase& c) { c.list = true; }),
        plain("DoubleDashEndsOptions", {"--", "-odd-name.bin"}, "-odd-name.bin"),
        plain("AfterDoubleDashNoOptionHint", {"--", "-odd-name.bin", "-x"}, "-odd-name.bin",
              {"kelbo: ignoring argument '-x'\n"}),
        oldMode("DoubleDashThenSlashOld", {"--", "-odd.bin", "/old"}, "-odd.bin"),
        plain("SingleDashIsAName", {"-"}, "-")),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.label); });

// The expected result of a parse that does not run.
struct OtherCase {
  const char* label;
  Args args;
  CommandAction action;
  // Empty for Usage, Help and Version, which carry no error text.
  std::string error;  // the whole text for standard error, for a usage error
};

class CommandLineOther : public testing::TestWithParam<OtherCase> {};

// Only the action and the error are compared; the package and flags of such a parse are not
// checked.
TEST_P(CommandLineOther, GivesTheAction) {
  const OtherCase& c = GetParam();
  const CommandLine line = parseCommandLine(c.args);
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.error, c.error);
}

// Every usage error ends with this line, after its one-line message.
const std::string kHint = "Try 'kelbo --help' for more information.\n";

// --help wins over a package and over other options before or after it. An unknown option before
// --help still gives a usage error, so the first bad option decides. No arguments give Usage
// without error text, while options without a package are a usage error. The conflicts tested are
// --list with --json, and --png with --list in either order.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineOther,
    testing::Values(
        OtherCase{"NoArgument", {}, CommandAction::Usage, ""},
        OtherCase{"HelpShort", {"-h"}, CommandAction::Help, ""},
        OtherCase{"HelpLong", {"--help"}, CommandAction::Help, ""},
        OtherCase{"HelpWithAPackage", {"--list", "--help", "pkg.bin"}, CommandAction::Help, ""},
        OtherCase{"Version", {"--version"}, CommandAction::Version, ""},
        OtherCase{"HelpAfterThePackage", {"pkg.bin", "--help"}, CommandAction::Help, ""},
        OtherCase{"UnknownAfterThePackage",
                  {"pkg.bin", "--lst"},
                  CommandAction::UsageError,
                  "kelbo: unknown option '--lst'\n" + kHint},
        OtherCase{"UnknownAfterSlashOld",
                  {"pkg.bin", "/old", "-x"},
                  CommandAction::UsageError,
                  "kelbo: unknown option '-x'\n" + kHint},
        OtherCase{"ListAfterThePackageWithPng",
                  {"pkg.bin", "--list", "--png"},
                  CommandAction::UsageError,
                  "kelbo: --png writes pictures, --list and --json write no file\n" + kHint},
        OtherCase{"UnknownLong",
                  {"--lst", "pkg.bin"},
                  CommandAction::UsageError,
                  "kelbo: unknown option '--lst'\n" + kHint},
        OtherCase{"UnknownShort",
                  {"-x", "pkg.bin"},
                  CommandAction::UsageError,
                  "kelbo: unknown option '-x'\n" + kHint},
        OtherCase{"UnknownBeforeHelp",
                  {"-x", "--help"},
                  CommandAction::UsageError,
                  "kelbo: unknown option '-x'\n" + kHint},
        OtherCase{"ValueGivenToAFlag",
                  {"--list=yes", "pkg.bin"},
                  CommandAction::UsageError,
                  "kelbo: option '--list' takes no value\n" + kHint},
        OtherCase{"DirectoryWithoutValue",
                  {"-C"},
                  CommandAction::UsageError,
                  "kelbo: option '-C' needs a value\n" + kHint},
        OtherCase{"DirectoryLongWithoutValue",
                  {"--directory"},
                  CommandAction::UsageError,
                  "kelbo: option '--directory' needs a value\n" + kHint},
        OtherCase{"DirectoryEmpty",
                  {"-C", "", "pkg.bin"},
                  CommandAction::UsageError,
                  "kelbo: option '-C' needs the name of a folder\n" + kHint},
        OtherCase{"OptionsButNoPackage",
                  {"--list"},
                  CommandAction::UsageError,
                  "kelbo: no package given\n" + kHint},
        OtherCase{"DoubleDashAlone",
                  {"--"},
                  CommandAction::UsageError,
                  "kelbo: no package given\n" + kHint},
        OtherCase{"ListAndJson",
                  {"--list", "--json", "pkg.bin"},
                  CommandAction::UsageError,
                  "kelbo: --list and --json cannot be given together\n" + kHint},
        OtherCase{"PngWithList",
                  {"--png", "--list", "pkg.bin"},
                  CommandAction::UsageError,
                  "kelbo: --png writes pictures, --list and --json write no file\n" + kHint}),
    [](const testing::TestParamInfo<OtherCase>& info) { return std::string(info.param.label); });

// The first parse stops at a bad option partway through. The second must still see --old and its
// package, so nothing may carry over from the failed parse.
TEST(CommandLineParse, CanBeRepeated) {
  // getopt keeps its state in globals; every parse starts afresh.
  EXPECT_EQ(parseCommandLine({"-x", "a"}).action, CommandAction::UsageError);
  const CommandLine line = parseCommandLine({"--old", "a"});
  EXPECT_EQ(line.action, CommandAction::Run);
  EXPECT_TRUE(line.oldFontMode);
  EXPECT_EQ(line.package, "a");
}

TEST(CommandLineTexts, UsageIsTheTwoLinesOfOld) {
  // usageText gives a C string, hence the string comparison with EXPECT_STREQ.
  EXPECT_STREQ(usageText(),
               "Usage: kelbo in_file [/old]\n"
               "/old option - for search old style font.\n");
}

// Each exit status must start a line indented by two spaces, so a number inside other text does
// not count.
TEST(CommandLineTexts, HelpNamesEveryOptionAndStatus) {
  const std::string help = helpText();
  for (const char* word :
       {"-C, --directory DIR", "--old, /old", "--list", "--json", "--png", "--force", "-h, --help",
        "--version", "\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  255 ", "Example: kelbo"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // Every line, the last one too, must end in '\n' and hold at most 80 characters before it. A
  // missing final newline makes find give npos and stops the test.
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the help ends in a line end";
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST(CommandLineTexts, VersionIsTheProjects) {
  const std::string version = versionText();
  // rfind with a start of 0 returns 0 only when the text begins with "kelbo ".
  EXPECT_EQ(version.rfind("kelbo ", 0), 0u);
  EXPECT_EQ(version.back(), '\n');
  // The whole text must be "kelbo " followed by three dot-separated numbers and one newline.
  EXPECT_TRUE(std::regex_match(version, std::regex("kelbo [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version;
}

}  // namespace
}  // namespace kelbo
