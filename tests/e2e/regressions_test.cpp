// The built kelbo on the regression packages in tests/data/regressions, each in a fresh folder
// with /old: standard output byte for byte and the exit status.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using test::runKelbo;
using test::ScratchDir;

std::string readRegression(const std::string& name) {
  std::ifstream in(std::string(KELBO_TEST_DATA) + "/regressions/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing test data " << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RegressionCase {
  const char* package;     // in tests/data/regressions
  const char* runAs;       // the name it stands under in the folder, and is run as
  const char* stdoutFile;  // the standard output it must give
  int status;
};

void PrintTo(const RegressionCase& c, std::ostream* os) {
  *os << c.package << " as " << c.runAs;
}

class Regression : public ::testing::TestWithParam<RegressionCase> {};

TEST_P(Regression, PrintsWhatItMust) {
  const RegressionCase& c = GetParam();
  ScratchDir dir;
  dir.write(c.runAs, test::asBytes(readRegression(c.package)));

  const test::ProcessResult result = runKelbo(dir.path(), {c.runAs, "/old"});

  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.output, readRegression(c.stdoutFile));
}

INSTANTIATE_TEST_SUITE_P(
    OldFontMode, Regression,
    ::testing::Values(
        // A font sign a few bytes after the last old font sign is the next candidate.
        RegressionCase{"old-fonts-20006.bin", "old-fonts-20006.bin", "old-fonts-20006.old.stdout",
                       0},
        RegressionCase{"old-fonts-20009.bin", "old-fonts-20009.bin", "old-fonts-20009.old.stdout",
                       0},
        RegressionCase{"old-fonts-20092.bin", "old-fonts-20092.bin", "old-fonts-20092.old.stdout",
                       0},
        // The firmware image's piece cannot be positioned: the run ends there with status 2...
        RegressionCase{"open-error-then-seek.bin", "open-error-then-seek.bin",
                       "open-error-then-seek.old.stdout", 2},
        // ...unless its file cannot be created, the package itself standing under its name:
        // then it is never positioned, and the run goes on to the end.
        RegressionCase{"open-error-then-seek.bin", "fw_all.bin",
                       "open-error-then-seek.inside.old.stdout", 0}),
    [](const ::testing::TestParamInfo<RegressionCase>& info) {
      std::string name = std::string(info.param.package) + "_as_" + info.param.runAs;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
          c = '_';
        }
      }
      return name;
    });

}  // namespace
}  // namespace kelbo
