// The one output a user names (kelbo's and kelbo-diff's sheet, kelbo-pack's OUT), run as the
// real programs: a file is written new and renamed over its name, never through a hard link or
// a symbolic link, and a failed one keeps what stood there; `-`, a character device or a FIFO
// is written through and never replaced, and the report then goes to standard error; a block
// device or a socket is refused. The nodes are made in the scratch folder (as root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "package_builder/demo_package.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::Bytes;
using test::ProcessResult;
using test::ScratchDir;

// A program that writes one named output, its arguments around that name.
struct Program {
  const char* name;
  std::string binary;
  std::function<std::vector<std::string>(const std::string& target)> args;
  int refusedStatus;
  bool reportsOnOutput;  // its report goes to standard output when the output is a file
};

// a.bin the demo package, b.bin the same with one byte of an image changed, o/ unpacked from
// a.bin.
void preparePackages(const ScratchDir& dir) {
  Bytes package = build::buildDemoPackage();
  dir.write("a.bin", package);
  package[0x3F86F + 0x70] ^= 0x5A;
  dir.write("b.bin", package);
  ASSERT_EQ(test::runKelbo(dir.path(), {"-C", "o", "a.bin"}).status, 0);
}

const Program kPrograms[] = {
    {"kelbo", KELBO_BINARY,
     [](const std::string& target) {
       return std::vector<std::string>{"--sheet", target, "a.bin"};
     },
     1, false},
    {"kelbo-diff", KELBO_DIFF_BINARY,
     [](const std::string& target) {
       return std::vector<std::string>{"--sheet", target, "a.bin", "b.bin"};
     },
     2, true},
    {"kelbo-diff --html", KELBO_DIFF_BINARY,
     [](const std::string& target) {
       return std::vector<std::string>{"--html", target, "a.bin", "b.bin"};
     },
     2, true},
    {"kelbo-pack", KELBO_PACK_BINARY,
     [](const std::string& target) {
       return std::vector<std::string>{"--force", "a.bin", "o", target};
     },
     2, true},
};

bool isType(const fs::path& path, mode_t type) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

class NamedOutput : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    preparePackages(dir);
    reference = run("ref.out");
    ASSERT_TRUE(reference.status == 0 || reference.status == 1) << reference.errors;
    expected = dir.read("ref.out");
    ASSERT_GT(expected.size(), 8u);
  }
  ProcessResult run(const std::string& target) const {
    return test::runProgram(dir.path(), GetParam().binary, GetParam().args(target));
  }
  // Standard error of a run that wrote through to a stream holds the report.
  void expectReportOnErrors(const ProcessResult& result) const {
    EXPECT_EQ(result.status, reference.status) << result.errors;
    if (GetParam().reportsOnOutput) {
      EXPECT_FALSE(result.errors.empty());
    } else {
      EXPECT_EQ(result.errors, reference.errors);
    }
  }

  ScratchDir dir;
  ProcessResult reference;
  Bytes expected;
};

TEST_P(NamedOutput, DashIsStandardOutputAndDotSlashDashAFile) {
  const ProcessResult dash = run("-");
  expectReportOnErrors(dash);
  EXPECT_EQ(dash.output, std::string(expected.begin(), expected.end()));
  EXPECT_FALSE(dir.exists("-"));
  const ProcessResult file = run("./-");
  EXPECT_EQ(file.status, reference.status) << file.errors;
  EXPECT_EQ(dir.read("-"), expected);
}

TEST_P(NamedOutput, AFifoIsWrittenThroughAndStaysAFifo) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  Bytes got;
  std::thread reader([&] {
    const int fd = ::open((dir / "pipe").c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t block[4096];
    for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;) {
      got.insert(got.end(), block, block + n);
    }
    ::close(fd);
  });
  const ProcessResult result = run("pipe");
  // Should the program never have opened it, the reader is let go.
  const int unblock = ::open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (unblock >= 0) {
    ::close(unblock);
  }
  reader.join();
  expectReportOnErrors(result);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(isType(dir / "pipe", S_IFIFO));
}

TEST_P(NamedOutput, ACharacterDeviceIsWrittenThroughNeverReplaced) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "device nodes are made as root";
  }
  // A null device of the scratch folder, reached through a link; and /dev/null itself.
  ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  fs::create_symlink("null", dir / "link");
  for (const std::string target : {"link", "/dev/null"}) {
    const ProcessResult result = run(target);
    expectReportOnErrors(result);
    EXPECT_EQ(result.output, "") << target;
  }
  EXPECT_TRUE(isType(dir / "link", S_IFLNK));
  EXPECT_TRUE(isType(dir / "null", S_IFCHR));
  EXPECT_TRUE(isType("/dev/null", S_IFCHR));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".kelbo-", 0), 0u) << entry.path();
  }
}

TEST_P(NamedOutput, ABlockDeviceOrASocketIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "device nodes are made as root";
  }
  ASSERT_EQ(::mknod((dir / "disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir / "sock").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::pair<std::string, std::string> cases[] = {{"disk", "a block device"},
                                                       {"sock", "a socket"}};
  for (const auto& [target, what] : cases) {
    const ProcessResult result = run(target);
    EXPECT_EQ(result.status, GetParam().refusedStatus) << target;
    const std::string line = fs::path(GetParam().binary).filename().string() + ": " + target +
                             ": is " + what + ": neither a file nor a stream; not written\n";
    EXPECT_TRUE(result.errors.ends_with(line)) << result.errors;
  }
  ::close(sock);
  EXPECT_TRUE(isType(dir / "disk", S_IFBLK));
  EXPECT_TRUE(isType(dir / "sock", S_IFSOCK));
}

TEST_P(NamedOutput, ALinkToAFileIsReplacedAndTheFileKept) {
  const Bytes mine{'m', 'i', 'n', 'e'};
  dir.write("target", mine);
  fs::create_symlink("target", dir / "soft");
  dir.write("snapshot", mine);
  fs::create_hard_link(dir / "snapshot", dir / "hard");
  for (const std::string target : {"soft", "hard"}) {
    const ProcessResult result = run(target);
    EXPECT_EQ(result.status, reference.status) << result.errors;
    EXPECT_TRUE(isType(dir / target, S_IFREG)) << target;
    EXPECT_EQ(dir.read(target), expected) << target;
  }
  EXPECT_EQ(dir.read("target"), mine);
  EXPECT_EQ(dir.read("snapshot"), mine);
}

TEST_P(NamedOutput, AFailedWriteKeepsTheEarlierFileAndLeavesNoTemporary) {
  const Bytes mine{'m', 'i', 'n', 'e'};
  dir.write("out.file", mine);
  const auto before = dir.files();
  const ProcessResult result = test::runProgram(dir.path(), GetParam().binary,
                                                GetParam().args("out.file"), expected.size() / 2);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.errors.find("out.file"), std::string::npos) << result.errors;
  EXPECT_EQ(dir.read("out.file"), mine);
  EXPECT_EQ(dir.files(), before);
}

INSTANTIATE_TEST_SUITE_P(Programs, NamedOutput, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return c == '-' || c == ' '; }, '_');
                           return name;
                         });

// A sheet killed right before its rename into place: the file that stood under its name is kept
// whole, never a torn PNG; SIGTERM's handler removes the temporary too.
TEST(SheetKilled, BeforeItsRenameLeavesTheEarlierFile) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    ScratchDir dir;
    dir.write("a.bin", build::buildDemoPackage());
    const Bytes mine{'m', 'i', 'n', 'e'};
    dir.write("s.png", mine);
    const ProcessResult result =
        test::runProgramWith(dir.path(), KELBO_KILLED_BINARY, {"--sheet", "s.png", "a.bin"}, [&] {
          ::setenv("KELBO_KILL_AT_RENAME", "1", 1);
          ::setenv("KELBO_KILL_SIGNAL", std::to_string(signal).c_str(), 1);
        });
    EXPECT_EQ(result.status, -1) << signal;
    EXPECT_EQ(dir.read("s.png"), mine) << signal;
    if (signal == SIGTERM) {
      EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.bin", "s.png"}));
    }
  }
}

// kelbo-pack removes the temporaries that a kelbo-pack killed by SIGKILL left beside OUT, but
// not one that a running kelbo-pack holds, nor ORIGINAL under such a name.
TEST(PackTemporaries, ThoseOfADeadRunAreRemoved) {
  ScratchDir dir;
  preparePackages(dir);
  dir.write(".kelbo-pack-00dead", Bytes(1000, 'x'));
  dir.write(".kelbo-pack-00b0b0", Bytes(1000, 'y'));
  const int held = ::open((dir / ".kelbo-pack-00b0b0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  fs::copy_file(dir / "a.bin", dir / ".kelbo-pack-00cafe");
  const ProcessResult result =
      test::runProgram(dir.path(), KELBO_PACK_BINARY, {".kelbo-pack-00cafe", "o", "new.bin"});
  ::close(held);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_FALSE(dir.exists(".kelbo-pack-00dead"));
  EXPECT_TRUE(dir.exists(".kelbo-pack-00b0b0"));
  EXPECT_EQ(dir.read(".kelbo-pack-00cafe"), dir.read("a.bin"));
  EXPECT_EQ(dir.read("new.bin").size(), dir.read("a.bin").size());
}

}  // namespace
}  // namespace kelbo
