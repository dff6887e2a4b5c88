// kelbo and kelbo-pack against the process's surroundings, run as the real programs: standard
// output that cannot be written (a full disk, a closed pipe with SIGPIPE ignored), standard
// streams closed at the start, no thread to be had, no /proc, names that hold a line feed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/folder_record.h"
#include "package_builder/demo_package.h"
#include "support/filter_program.h"
#include "support/run_kelbo.h"
#include "support/sanitized.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

using test::kSanitized;
using test::ScratchDir;
using Names = std::vector<std::string>;

// A folder with the demo package, unpacked into out/ once, and a copy of it in edit/ with one
// string changed (of the same length).
struct Unpacked {
  ScratchDir dir;
  Unpacked() {
    dir.write("pkg.bin", build::buildDemoPackage());
    test::runKelbo(dir.path(), {"-C", "out", "pkg.bin"});
    test::runKelbo(dir.path(), {"-C", "edit", "pkg.bin"});
    std::string text = test::asText(dir.read("edit/lang_001.txt"));
    text.replace(text.find("Videos"), 6, "Movies");
    dir.write("edit/lang_001.txt", test::asBytes(text));
  }
};

// The names of the regular files in `folder`, sorted, but for the record of an unpacking, whose
// times are the run's own.
Names filesIn(const fs::path& folder) {
  Names names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename() != kRecordName) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Standard output on /dev/full: every write to it fails with ENOSPC.
void outputOnFullDisk() {
  const int full = ::open("/dev/full", O_WRONLY);
  ::dup2(full, STDOUT_FILENO);
  ::close(full);
}

// Standard output a pipe whose reader is gone, with SIGPIPE ignored: every write fails with
// EPIPE.
void outputOnClosedPipe() {
  int ends[2];
  if (::pipe(ends) != 0) {
    ::_exit(126);
  }
  ::close(ends[0]);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  ::signal(SIGPIPE, SIG_IGN);
}

struct WriteCase {
  const char* label;
  const char* program;  // KELBO_BINARY, KELBO_PACK_BINARY or KELBO_DIFF_BINARY
  Names args;
  bool closedPipe;  // a closed pipe instead of a full disk
  int status = 1;   // kelbo-diff's trouble is 2, as diff's
};

class StandardOutputFails : public testing::TestWithParam<WriteCase> {};

// Every mode ends with the reason on standard error and status 1 (kelbo-diff's trouble, 2);
// kelbo-pack puts no OUT in place when its report cannot be written.
TEST_P(StandardOutputFails, IsAFailureWithItsReason) {
  const WriteCase& c = GetParam();
  Unpacked u;
  const ProcessResult result = test::runProgramWith(
      u.dir.path(), c.program, c.args, c.closedPipe ? outputOnClosedPipe : outputOnFullDisk);
  const std::string program = fs::path(c.program).filename().string();
  const std::string line =
      program + ": write error: " + (c.closedPipe ? "Broken pipe" : "No space left on device");
  EXPECT_EQ(result.status, c.status) << result.errors;
  EXPECT_EQ(result.errors.substr(result.errors.find(program + ": write error")), line + "\n");
  EXPECT_FALSE(u.dir.exists("new.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOutputFails,
    testing::Values(
        WriteCase{"Unpack", KELBO_BINARY, {"-C", "again", "pkg.bin"}, false},
        WriteCase{"UnpackIntoAClosedPipe", KELBO_BINARY, {"-C", "again", "pkg.bin"}, true},
        WriteCase{"List", KELBO_BINARY, {"--list", "pkg.bin"}, false},
        WriteCase{"ListIntoAClosedPipe", KELBO_BINARY, {"--list", "pkg.bin"}, true},
        WriteCase{"Json", KELBO_BINARY, {"--json", "pkg.bin"}, false},
        WriteCase{"Help", KELBO_BINARY, {"--help"}, false},
        WriteCase{"Version", KELBO_BINARY, {"--version"}, false},
        WriteCase{"Usage", KELBO_BINARY, {}, false},
        WriteCase{"PackHelp", KELBO_PACK_BINARY, {"--help"}, false},
        WriteCase{"PackVersion", KELBO_PACK_BINARY, {"--version"}, false},
        WriteCase{"PackRoom", KELBO_PACK_BINARY, {"--room", "pkg.bin", "edit"}, false},
        WriteCase{"PackCheck", KELBO_PACK_BINARY, {"--check", "pkg.bin", "edit", "new.bin"}, false},
        WriteCase{"Pack", KELBO_PACK_BINARY, {"pkg.bin", "edit", "new.bin"}, false},
        WriteCase{"PackIntoAClosedPipe", KELBO_PACK_BINARY, {"pkg.bin", "edit", "new.bin"}, true},
        WriteCase{"Diff", KELBO_DIFF_BINARY, {"pkg.bin", "pkg.bin"}, false, 2},
        WriteCase{"DiffIntoAClosedPipe", KELBO_DIFF_BINARY, {"pkg.bin", "pkg.bin"}, true, 2},
        WriteCase{"DiffHelp", KELBO_DIFF_BINARY, {"--help"}, false, 2}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.label); });

// With standard input and output closed, as some service managers start programs, no file
// takes their place: the unpacked folder is the same as a run's with them open.
TEST(ClosedStandardStreams, KelboWritesTheSameFolder) {
  Unpacked u;
  const ProcessResult result =
      test::runProgramWith(u.dir.path(), KELBO_BINARY, {"-C", "closed", "pkg.bin"}, [] {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
      });
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  const Names files = filesIn(u.dir / "out");
  ASSERT_EQ(filesIn(u.dir / "closed"), files);
  for (const std::string& name : files) {
    EXPECT_EQ(u.dir.read("closed/" + name), u.dir.read("out/" + name)) << name;
  }
}

TEST(ClosedStandardStreams, KelboPackWritesTheSamePackage) {
  Unpacked u;
  const ProcessResult open =
      test::runProgram(u.dir.path(), KELBO_PACK_BINARY, {"pkg.bin", "edit", "open.bin"});
  ASSERT_EQ(open.status, 0) << open.errors;
  const ProcessResult closed =
      test::runProgramWith(u.dir.path(), KELBO_PACK_BINARY, {"pkg.bin", "edit", "closed.bin"}, [] {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
      });
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(u.dir.read("closed.bin"), u.dir.read("open.bin"));
}

// Where no helper thread can be started (a limit of one or two processes for an ordinary
// user, or too little address space for a thread's stack), the run goes on without it.
struct ThreadCase {
  const char* label;
  Names limit;  // prlimit's options
  bool asNobody;
};

class NoThread : public testing::TestWithParam<ThreadCase> {};

// Held while a case runs programs as nobody: a lock on a file that every test process sees.
class NobodysTurn {
 public:
  NobodysTurn()
      : fd_(::open("/tmp/kelbo-tests-as-nobody.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  NobodysTurn(const NobodysTurn&) = delete;
  NobodysTurn& operator=(const NobodysTurn&) = delete;
  ~NobodysTurn() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

TEST_P(NoThread, TheRunGoesOnWithout) {
  const ThreadCase& c = GetParam();
  const std::optional<fs::path> prlimit = test::findProgram("prlimit");
  const std::optional<fs::path> setpriv = test::findProgram("setpriv");
  if (kSanitized) {
    GTEST_SKIP() << "the sanitized programs need more than the limits leave";
  }
  if (!prlimit || (c.asNobody && (!setpriv || ::getuid() != 0))) {
    GTEST_SKIP() << "needs prlimit, and setpriv run as root for a limit on processes";
  }
  // A limit on the user nobody's processes counts every process of that user: the cases that
  // run as nobody take turns, also across the test processes that ctest runs side by side
  // (a second process of the user would fail the first one's exec).
  const NobodysTurn turn;
  ASSERT_TRUE(turn.held());
  Unpacked u;
  // The user nobody writes into the folder and reads the package.
  fs::permissions(u.dir.path(), fs::perms::all);
  fs::permissions(u.dir / "pkg.bin",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  Names args = c.limit;
  args.emplace_back("--");
  if (c.asNobody) {
    // An ordinary user: the limit on processes does not hold for root.
    args.insert(args.end(),
                {setpriv->string(), "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  const auto run = [&](Names more) {
    Names all = args;
    all.insert(all.end(), more.begin(), more.end());
    return test::runProgram(u.dir.path(), prlimit->string(), all);
  };
  const ProcessResult version = run({KELBO_BINARY, "--version"});
  EXPECT_EQ(version.status, 0) << version.errors;
  EXPECT_EQ(version.output.rfind("kelbo ", 0), 0u);
  const ProcessResult plain = test::runKelbo(u.dir.path(), {"-C", "again", "pkg.bin"});
  const ProcessResult limited = run({KELBO_BINARY, "-C", "limited", "pkg.bin"});
  EXPECT_EQ(limited.status, 0) << limited.errors;
  EXPECT_EQ(limited.output, plain.output);
  const Names files = filesIn(u.dir / "out");
  ASSERT_EQ(filesIn(u.dir / "limited"), files);
  for (const std::string& name : files) {
    EXPECT_EQ(u.dir.read("limited/" + name), u.dir.read("out/" + name)) << name;
  }
  // kelbo-diff's two discoveries, one after the other.
  u.dir.write("other.bin", u.dir.read("pkg.bin"));
  const ProcessResult diff = run({KELBO_DIFF_BINARY, "pkg.bin", "other.bin"});
  EXPECT_EQ(diff.status, 0) << diff.errors;
  EXPECT_EQ(diff.output, "0 differences\n");
  EXPECT_EQ(diff.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoThread,
    testing::Values(ThreadCase{"OneProcess", {"--nproc=1"}, true},
                    ThreadCase{"TwoProcesses", {"--nproc=2"}, true},
                    ThreadCase{"NoRoomForAStack", {"--stack=1073741824", "--as=536870912"}, false}),
    [](const testing::TestParamInfo<ThreadCase>& info) { return std::string(info.param.label); });

// Without /proc (a minimal container), kelbo-pack writes OUT through a named temporary file and
// reads the new package back from it, and reads the PO files: the same package as with /proc.
TEST(NoProc, KelboPackWritesTheSamePackage) {
  const std::optional<fs::path> unshare = test::findProgram("unshare");
  const std::optional<fs::path> sh = test::findProgram("sh");
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizers' run-time reads /proc";
  }
  if (!unshare || !sh) {
    GTEST_SKIP() << "needs unshare";
  }
  Unpacked u;
  // A translation in a PO file.
  ASSERT_EQ(test::runKelbo(u.dir.path(), {"--po", "-C", "edit", "--force", "pkg.bin"}).status, 0);
  std::string po = test::asText(u.dir.read("edit/lang_002.po"));
  const size_t videos = po.find("msgstr \"Videos\"");
  ASSERT_NE(videos, std::string::npos);
  po.replace(videos, 16, "msgstr \"Filme\"");
  u.dir.write("edit/lang_002.po", test::asBytes(po));
  const ProcessResult with =
      test::runProgram(u.dir.path(), KELBO_PACK_BINARY, {"pkg.bin", "edit", "new.bin"});
  EXPECT_NE(with.output.find("lang_002.txt"), std::string::npos) << with.output;
  ASSERT_EQ(with.status, 0) << with.errors;
  fs::rename(u.dir / "new.bin", u.dir / "with.bin");
  // An empty /proc in a mount namespace of the run's own.
  const auto withoutProc = [&](const std::string& command) {
    return test::runProgram(u.dir.path(), unshare->string(),
                            {"-m", "--propagation", "private", sh->string(), "-c",
                             "mount -t tmpfs none /proc && test ! -e /proc/self && " + command});
  };
  if (withoutProc("true").status != 0) {
    GTEST_SKIP() << "needs mount in a namespace of its own (root)";
  }
  const ProcessResult without =
      withoutProc(std::string("exec ") + KELBO_PACK_BINARY + " pkg.bin edit new.bin");
  EXPECT_EQ(without.status, 0) << without.errors;
  EXPECT_EQ(without.output, with.output);
  EXPECT_EQ(without.errors, "");
  EXPECT_EQ(u.dir.read("new.bin"), u.dir.read("with.bin"));
  EXPECT_EQ(filesIn(u.dir.path()), (Names{"new.bin", "pkg.bin", "with.bin"}));
}

// A name with a line feed in it keeps each message on standard error one line.
TEST(NamesInMessages, StayOnOneLine) {
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage());
  const ProcessResult missing = test::runKelbo(dir.path(), {"no\nsuch.bin"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors, "kelbo: \"no\\nsuch.bin\": No such file or directory\n");
  const ProcessResult folder =
      test::runProgram(dir.path(), KELBO_PACK_BINARY, {"pkg.bin", "two\nlines", "new.bin"});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.errors,
            "kelbo-pack: \"two\\nlines/extract.log\": cannot be read: No such file or directory\n");

  // A problem with a file of a folder so named.
  ASSERT_EQ(test::runKelbo(dir.path(), {"-C", "two\nlines", "pkg.bin"}).status, 0);
  const fs::path loader = dir / "two\nlines" / "loader.bin";
  fs::resize_file(loader, fs::file_size(loader) - 1);
  const ProcessResult problem = test::runProgram(dir.path(), KELBO_PACK_BINARY,
                                                 {"--check", "pkg.bin", "two\nlines", "new.bin"});
  EXPECT_EQ(problem.status, 1);
  EXPECT_EQ(problem.errors.rfind("\"two\\nlines/loader.bin\": ", 0), 0u) << problem.errors;
  EXPECT_EQ(std::count(problem.errors.begin(), problem.errors.end(), '\n'), 2) << problem.errors;
  // A log line that holds a carriage return, quoted where the log differs.
  std::string log = test::asText(dir.read("two\nlines/extract.log"));
  log.replace(log.find("header.bin"), 10, "head\rr.bin");
  dir.write("two\nlines/extract.log", test::asBytes(log));
  const ProcessResult other = test::runProgram(dir.path(), KELBO_PACK_BINARY,
                                               {"--check", "pkg.bin", "two\nlines", "new.bin"});
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(std::count(other.errors.begin(), other.errors.end(), '\n'), 2) << other.errors;
  EXPECT_NE(other.errors.find("head\\rr.bin"), std::string::npos) << other.errors;
}

// The tools answer -h and --help with their usage, write nothing then, and refuse an unknown
// option.
struct ToolCase {
  const char* label;
  std::string program;  // run directly
  Names before;         // arguments before the option tried (the script's interpreter's)
};

class Tools : public testing::TestWithParam<ToolCase> {};

TEST_P(Tools, AnswerHelpAndRefuseUnknownOptions) {
  const ToolCase& c = GetParam();
  ScratchDir dir;
  for (const char* help : {"-h", "--help"}) {
    Names args = c.before;
    args.emplace_back(help);
    const ProcessResult result = test::runProgram(dir.path(), c.program, args);
    EXPECT_EQ(result.status, 0) << help << result.errors;
    EXPECT_EQ(result.output.rfind("usage: ", 0), 0u) << result.output;
    EXPECT_EQ(dir.files(), Names{}) << help;
  }
  Names args = c.before;
  args.emplace_back("--no-such-option");
  const ProcessResult unknown = test::runProgram(dir.path(), c.program, args);
  EXPECT_NE(unknown.status, 0);
  EXPECT_NE(unknown.errors.find("unknown option '--no-such-option'"), std::string::npos)
      << unknown.errors;
  EXPECT_EQ(dir.files(), Names{});
}

std::string toolPath(const char* name) {
  return std::string(KELBO_SOURCE_DIR) + "/tools/" + name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tools,
    testing::Values(ToolCase{"MakeDemoPackage", KELBO_DEMO_GENERATOR, {}},
                    ToolCase{"CheckFormat", "/bin/sh", {toolPath("check_format.sh")}},
                    ToolCase{"CheckInstall", "/bin/sh", {toolPath("check_install.sh")}},
                    ToolCase{"CheckManPages", "/bin/sh", {toolPath("check_man_pages.sh")}},
                    ToolCase{"Configure", "/bin/sh", {toolPath("configure.sh")}},
                    ToolCase{"InstallPackages", "/bin/bash", {toolPath("install_packages.sh")}},
                    ToolCase{"RunDemo", "/bin/bash", {toolPath("run_demo.sh")}},
                    ToolCase{"ValidateJson", "/usr/bin/python3", {toolPath("validate_json.py")}}),
    [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelbo
