// The three programs on hostile input, each under limits a user's machine may set: an address
// space (prlimit --as), a largest file (ulimit -f) and a time (of the processor). Each run ends
// with its message and status: never an abort, a crash or a hang, never past the limits, and
// never more bytes written than the case allows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "io/package_reader.h"
#include "package/discover_layout.h"
#include "package_builder/demo_package.h"
#include "support/run_kelbo.h"
#include "support/sanitized.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::Bytes;
using test::kSanitized;
using test::ProcessResult;
using test::ScratchDir;

struct Limits {
  uint64_t addressSpace = uint64_t{1} << 30;
  uint64_t fileSize = uint64_t{64} << 20;
  rlim_t cpuSeconds = 60;
};

// Runs `program` under `limits`; the sanitized programs (whose run-time reserves far more address
// space than any limit here) without a limit on it.
ProcessResult runLimited(const fs::path& dir, const std::string& program,
                         const std::vector<std::string>& args, const Limits& limits) {
  return test::runProgramWith(dir, program, args, [&] {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    const struct rlimit space { limits.addressSpace, limits.addressSpace };
    const struct rlimit size { limits.fileSize, limits.fileSize };
    const struct rlimit cpu { limits.cpuSeconds, limits.cpuSeconds };
    if (!kSanitized) {
      ::setrlimit(RLIMIT_AS, &space);
    }
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::setrlimit(RLIMIT_CPU, &cpu);
  });
}

uint64_t bytesIn(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      total += entry.file_size();
    }
  }
  return total;
}

// The demo package with the second image's descriptor (the first one's is the sign by which the
// image table is found) declaring `width` x `height` pixels: four changed bytes.
Bytes demoWithImageOf(uint16_t width, uint16_t height) {
  Bytes package = build::buildDemoPackage();
  const PackageReader reader(package);
  const Layout layout = discoverLayout(reader, false);
  for (const LayoutEntry& step : layout.steps) {
    const auto* piece = std::get_if<Piece>(&step);
    if (piece == nullptr) {
      continue;
    }
    const auto* image = std::get_if<ImageDetail>(&piece->detail);
    if (image != nullptr && piece->name != "image001.lbm") {
      const auto at = static_cast<size_t>(image->descriptorOffset);
      package[at + 4] = static_cast<uint8_t>(width);
      package[at + 5] = static_cast<uint8_t>(width >> 8);
      package[at + 6] = static_cast<uint8_t>(height);
      package[at + 7] = static_cast<uint8_t>(height >> 8);
      return package;
    }
  }
  ADD_FAILURE() << "the demo has no second image";
  return package;
}

struct HostileCase {
  const char* name;
  std::function<void(ScratchDir&)> prepare;
  std::string program;
  std::vector<std::string> args;
  Limits limits;
  int status;
  std::string errors;                 // found in standard error
  uint64_t mostBytes;                 // written into out/ (or new.bin) at most
  bool needsTheAddressLimit = false;  // its outcome comes of the limit on the address space
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileInputs : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputs, EndWithTheirMessageWithinTheirLimits) {
  const HostileCase& c = GetParam();
  if (kSanitized && c.needsTheAddressLimit) {
    GTEST_SKIP() << "the sanitized programs run without a limit on the address space";
  }
  ScratchDir dir;
  c.prepare(dir);
  const ProcessResult result = runLimited(dir.path(), c.program, c.args, c.limits);
  EXPECT_EQ(result.status, c.status) << result.errors;
  EXPECT_NE(result.errors.find(c.errors), std::string::npos)
      << "missing: " << c.errors << "\nin: " << result.errors;
  uint64_t written = 0;
  if (dir.exists("out")) {
    written += bytesIn(dir / "out");
  }
  if (dir.exists("new.bin")) {
    written += fs::file_size(dir / "new.bin");
  }
  EXPECT_LE(written, c.mostBytes);
}

void writeDemo(ScratchDir& dir) {
  dir.write("pkg.bin", build::buildDemoPackage());
}

void hugePicture(ScratchDir& dir) {
  dir.write("pkg.bin", demoWithImageOf(65535, 65535));
}

// A 40-byte image001.lbm whose FORM and BMHD declare almost 4 GiB each.
void hugeBmhd(ScratchDir& dir) {
  writeDemo(dir);
  ASSERT_EQ(test::runKelbo(dir.path(), {"-C", "out", "pkg.bin"}).status, 0);
  Bytes file{'F', 'O', 'R', 'M', 0xFF, 0xFF, 0xFF, 0xF0, 'I', 'L', 'B', 'M',
             'B', 'M', 'H', 'D', 0xFF, 0xFF, 0xFF, 0xF0, 0,   11,  0,   11};
  file.resize(40, 0);
  file[28] = 1;  // one plane
  dir.write("out/image001.lbm", file);
}

const uint64_t kDemoBytes = build::kDemoPackageSize;

// A demo package of 32 MiB, unpacked.
void largeDemo(ScratchDir& dir) {
  dir.write("pkg.bin", build::buildDemoPackage(size_t{32} << 20));
  ASSERT_EQ(test::runKelbo(dir.path(), {"-C", "out", "pkg.bin"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInputs,
    testing::Values(
        // kelbo: a picture declared 65535 x 65535 is left empty, said on standard error.
        HostileCase{"KelboAPictureDeclaredHuge",
                    hugePicture,
                    KELBO_BINARY,
                    {"--png", "-C", "out", "pkg.bin"},
                    Limits{uint64_t{512} << 20, 16 << 20, 20},
                    0,
                    "65535 x 65535 pixels, more than 4,194,304: not converted (empty file)",
                    3 * kDemoBytes},
        // kelbo-pack: a declared chunk length is never allocated for.
        HostileCase{
            "PackABmhdDeclaringFourGibibytes",
            hugeBmhd,
            KELBO_PACK_BINARY,
            {"pkg.bin", "out", "new.bin"},
            Limits{uint64_t{512} << 20, 16 << 20, 20},
            1,
            "out/image001.lbm: FORM length 4294967280 runs past the end of the file (40 bytes)",
            3 * kDemoBytes},
        // kelbo-pack: no memory to hold ORIGINAL is said as such, not as a file that cannot be
        // read.
        HostileCase{"PackAnOriginalLargerThanItsMemory",
                    largeDemo,
                    KELBO_PACK_BINARY,
                    {"--check", "pkg.bin", "out", "new.bin"},
                    Limits{24 << 20, 64 << 20, 20},
                    2,
                    "kelbo-pack: pkg.bin: cannot be held in memory (33554432 bytes): Cannot "
                    "allocate memory",
                    uint64_t{40} << 20,
                    true},
        // kelbo-diff: the picture declared huge is compared as bytes.
        HostileCase{"DiffAPictureDeclaredHuge",
                    [](ScratchDir& dir) {
                      writeDemo(dir);
                      hugePicture(dir);
                      dir.write("demo.bin", build::buildDemoPackage());
                    },
                    KELBO_DIFF_BINARY,
                    {"--sheet", "s.png", "demo.bin", "pkg.bin"},
                    Limits{uint64_t{512} << 20, 16 << 20, 20},
                    1,
                    "",
                    0}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Under every address-space limit from far too little to enough, each program ends with its
// status and, when it fails, a message: never an abort (std::bad_alloc, a thread that cannot
// be started) nor a crash.
TEST(HostileInputs, EveryProgramEndsWithAMessageWhateverMemoryItHas) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitized programs need more address space than any limit here";
  }
  ScratchDir dir;
  writeDemo(dir);
  dir.write("other.bin", demoWithImageOf(12, 11));
  ASSERT_EQ(test::runKelbo(dir.path(), {"-C", "unpacked", "pkg.bin"}).status, 0);
  // From a limit that leaves the programs room to start (below it, the loader says so) up.
  for (uint64_t mib = 12; mib <= 96; mib += 4) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const Limits limits{mib << 20, 64 << 20, 20};
    fs::remove_all(dir / "out");
    struct Run {
      std::string program;
      std::vector<std::string> args;
    };
    const Run runs[] = {
        {KELBO_BINARY, {"--png", "--po", "-C", "out", "pkg.bin"}},
        {KELBO_PACK_BINARY, {"--check", "pkg.bin", "unpacked", "new.bin"}},
        {KELBO_DIFF_BINARY, {"pkg.bin", "other.bin"}},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.program);
      const ProcessResult result = runLimited(dir.path(), run.program, run.args, limits);
      ASSERT_GE(result.status, 0) << "ended by a signal\n" << result.errors;
      if (result.status != 0 && !(run.program == KELBO_DIFF_BINARY && result.status == 1)) {
        EXPECT_NE(result.errors, "") << "status " << result.status << " without a message";
      }
    }
  }
}

}  // namespace
}  // namespace kelbo
