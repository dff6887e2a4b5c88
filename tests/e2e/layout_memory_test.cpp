// The readers of the layout keep only what they use: on a package of a million font
// candidates, `kelbo --list`, `kelbo --json`, kelbo-pack (whose check of the package it built
// compares pieces and the address map) and kelbo-diff (two layouts) stay within kelbo's memory
// bound, where a layout that kept a step for each candidate would take hundreds of MiB.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_builder/package_builder.h"
#include "support/run_kelbo.h"
#include "support/sample_packages.h"
#include "support/sanitized.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using test::kSanitized;

constexpr int kCandidates = 1000000;
constexpr long kLimitKib = 32 * 1024;

struct Peak {
  int status = -1;
  long kib = 0;
};

// Runs `program` with `args` in `dir`, standard output and error to /dev/null; its exit status
// and peak resident memory.
Peak runMeasured(const test::ScratchDir& dir, const std::string& program,
                 const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  ::malloc_trim(0);  // a child starts with the test's resident memory
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (::chdir(dir.path().c_str()) != 0 || null < 0) {
      ::_exit(127);
    }
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

TEST(LayoutMemory, AMillionCandidates) {
  test::ScratchDir dir;
  {
    build::Bytes firmware;
    firmware.reserve(3 * kCandidates + 4);
    for (int i = 0; i < kCandidates; ++i) {
      firmware.insert(firmware.end(), {0x24, 0x00, 0x00});
    }
    firmware.insert(firmware.end(), {0x11, 0x11, 0x11, 0x11});
    dir.write("pkg.bin", build::buildPackage(test::recipeWithP1(0x4010, firmware)));
  }
  const auto package = (dir / "pkg.bin").string();
  std::filesystem::create_directory(dir / "out");
  ASSERT_EQ(runMeasured(dir, KELBO_BINARY, {"-C", "out", "pkg.bin"}).status, 0);
  const long packageKib = static_cast<long>(std::filesystem::file_size(package) / 1024);

  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    long limitKib;
    int status = 0;
  } runs[] = {
      {"kelbo --list", KELBO_BINARY, {"--list", "pkg.bin"}, kLimitKib},
      {"kelbo --json", KELBO_BINARY, {"--json", "pkg.bin"}, kLimitKib},
      {"kelbo-pack", KELBO_PACK_BINARY, {"pkg.bin", "out", "new.bin"}, packageKib + kLimitKib},
      // kelbo-pack corrected the checksum byte: the packages differ there.
      {"kelbo-diff", KELBO_DIFF_BINARY, {"pkg.bin", "new.bin"}, kLimitKib, 1},
  };
  for (const auto& run : runs) {
    const Peak peak = runMeasured(dir, run.program, run.args);
    EXPECT_EQ(peak.status, run.status) << run.name;
    if (!kSanitized) {
      EXPECT_LE(peak.kib, run.limitKib) << run.name;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "new.bin"));
}

}  // namespace
}  // namespace kelbo
