// The output folder is the user's work, run as the real programs: an unpacking again keeps
// every edit unless forced, a package that is rejected leaves an earlier unpacking as it
// stands, the side files in a folder are always those of the package in extract.log, one run
// at a time writes a folder, and options stand anywhere on kelbo's command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/folder_record.h"
#include "package_builder/demo_package.h"
#include "package_builder/package_builder.h"
#include "support/filter_program.h"
#include "support/run_kelbo.h"
#include "support/sample_packages.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::Bytes;
using test::ProcessResult;
using test::ScratchDir;
using Names = std::vector<std::string>;
using Contents = std::map<std::string, Bytes>;

ProcessResult kelbo(const ScratchDir& dir, const Names& args) {
  return test::runKelbo(dir.path(), args);
}

ProcessResult kelboPack(const ScratchDir& dir, const Names& args) {
  return test::runProgram(dir.path(), KELBO_PACK_BINARY, args);
}

// Every regular file of `folder` below the scratch folder, with its bytes.
Contents contentsOf(const ScratchDir& dir, const std::string& folder) {
  Contents contents;
  for (const auto& entry : fs::directory_iterator(dir / folder)) {
    if (entry.is_regular_file()) {
      const std::string name = entry.path().filename().string();
      contents[name] = dir.read(folder + "/" + name);
    }
  }
  return contents;
}

Names namesOf(const Contents& contents) {
  Names names;
  for (const auto& [name, bytes] : contents) {
    names.push_back(name);
  }
  return names;
}

// The demo package as pkg.bin, unpacked into o/.
struct Unpacked {
  ScratchDir dir;
  Bytes package = build::buildDemoPackage();
  std::string firstOutput;

  explicit Unpacked(const Names& options = {}) {
    dir.write("pkg.bin", package);
    Names args{"-C", "o"};
    args.insert(args.end(), options.begin(), options.end());
    args.emplace_back("pkg.bin");
    const ProcessResult first = kelbo(dir, args);
    if (first.status != 0) {
      throw std::runtime_error("the first unpacking failed: " + first.errors);
    }
    firstOutput = first.output;
  }

  // Appends to a file of o/, as an editor saving it would change it, a second later.
  void edit(const std::string& name) const {
    Bytes bytes = dir.read("o/" + name);
    bytes.push_back('\n');
    write(name, bytes);
  }
  // Writes a file of o/ a second after the unpacking (a file system's clock moves in steps of
  // some milliseconds: a change within the same step as the unpacking's end looks like none).
  void write(const std::string& name, const Bytes& bytes) const {
    dir.write("o/" + name, bytes);
    const fs::path record = dir / "o" / kRecordName;
    const fs::path end = fs::exists(record) ? record : dir / "o/extract.log";
    fs::last_write_time(dir / "o" / name, fs::last_write_time(end) + std::chrono::seconds(1));
  }
};

std::string editedLine(const std::string& path) {
  return "kelbo: " + path +
         " was edited since it was unpacked; pack it, move it away, or give --force\n";
}

// ---------------------------------------------------------------------------------------------
// Unpacking again.

TEST(UnpackAgain, AnUntouchedFolderGivesTheBytesOfAFreshOne) {
  Unpacked u({"--png", "--po", "--pot"});
  const Contents before = contentsOf(u.dir, "o");
  const ProcessResult again = kelbo(u.dir, {"-C", "o", "--png", "--po", "--pot", "pkg.bin"});
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.errors, "");
  EXPECT_EQ(again.output, u.firstOutput);
  const Contents after = contentsOf(u.dir, "o");
  ASSERT_EQ(namesOf(after), namesOf(before));
  for (const auto& [name, bytes] : before) {
    // The PO files carry the date of their making; the record the times of the files.
    if (name != kRecordName && !name.ends_with(".po") && !name.ends_with(".pot")) {
      EXPECT_EQ(after.at(name), bytes) << name;
    }
  }
}

// The record beside the log: extract.log with its size and time, then every other file the run
// wrote; written last, it is no older than any of them.
TEST(UnpackRecord, NamesEveryFileWrittenAndIsWrittenLast) {
  Unpacked u({"--png"});
  const fs::path folder = u.dir / "o";
  const std::string record = u.dir.readText("o/" + std::string(kRecordName));
  std::istringstream lines(record);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "; kelbo record 1: the log, its size and time; the files");
  ASSERT_TRUE(std::getline(lines, line));
  struct stat log {};
  ASSERT_EQ(::stat((folder / "extract.log").c_str(), &log), 0);
  EXPECT_EQ(line,
            "extract.log " + std::to_string(log.st_size) + " " +
                std::to_string(int64_t{log.st_mtim.tv_sec} * 1000000000 + log.st_mtim.tv_nsec));
  Names recorded;
  while (std::getline(lines, line)) {
    recorded.push_back(line);
  }
  std::sort(recorded.begin(), recorded.end());
  Names files = namesOf(contentsOf(u.dir, "o"));
  files.erase(std::find(files.begin(), files.end(), kRecordName));
  files.erase(std::find(files.begin(), files.end(), "extract.log"));
  EXPECT_EQ(recorded, files);
  const auto madeAt = fs::last_write_time(folder / kRecordName);
  for (const std::string& name : files) {
    EXPECT_LE(fs::last_write_time(folder / name), madeAt) << name;
  }
}

TEST(UnpackAgain, KeepsEditsAndNamesThem) {
  Unpacked u({"--png"});
  u.edit("lang_001.txt");
  u.edit("image010.png");
  u.write("image012.png", Bytes{'m', 'i', 'n', 'e'});  // made anew after the unpacking
  fs::remove(u.dir / "o/image013.png");
  const Contents before = contentsOf(u.dir, "o");
  const ProcessResult again = kelbo(u.dir, {"-C", "o", "pkg.bin"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(again.errors, editedLine("o/lang_001.txt") + editedLine("o/image010.png") +
                              editedLine("o/image012.png"));
  EXPECT_EQ(contentsOf(u.dir, "o"), before);
}

TEST(UnpackAgain, ForceReplacesTheEdits) {
  Unpacked u({"--png"});
  const Bytes original = u.dir.read("o/lang_001.txt");
  u.edit("lang_001.txt");
  u.edit("image010.png");
  const ProcessResult forced = kelbo(u.dir, {"-C", "o", "--force", "pkg.bin"});
  EXPECT_EQ(forced.status, 0) << forced.errors;
  EXPECT_EQ(forced.output, u.firstOutput);
  EXPECT_EQ(u.dir.read("o/lang_001.txt"), original);
  EXPECT_FALSE(u.dir.exists("o/image010.png"));  // of the earlier unpacking, not of this one
  EXPECT_EQ(kelbo(u.dir, {"-C", "o", "pkg.bin"}).status, 0);  // and the folder is settled
}

TEST(UnpackAgain, AMissingFileIsNoEdit) {
  Unpacked u;
  const Bytes original = u.dir.read("o/font001.bin");
  fs::remove(u.dir / "o/font001.bin");
  const ProcessResult again = kelbo(u.dir, {"-C", "o", "pkg.bin"});
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(u.dir.read("o/font001.bin"), original);
}

TEST(UnpackAgain, ACopyThatKeepsTheTimesIsNotEdited) {
  Unpacked u({"--po"});
  const std::optional<fs::path> cp = test::findProgram("cp");
  ASSERT_TRUE(cp);
  ASSERT_EQ(test::runProgram(u.dir.path(), cp->string(), {"-a", "o", "copy"}).status, 0);
  const ProcessResult again = kelbo(u.dir, {"-C", "copy", "--po", "pkg.bin"});
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.errors, "");
}

// A folder unpacked before kelbo kept its record: a file changed after extract.log is an edit.
TEST(UnpackAgain, WithoutARecordAFileNewerThanTheLogIsAnEdit) {
  Unpacked u;
  fs::remove(u.dir / "o" / kRecordName);
  const auto past = fs::last_write_time(u.dir / "o/extract.log") - std::chrono::hours(1);
  for (const auto& entry : fs::directory_iterator(u.dir / "o")) {
    fs::last_write_time(entry.path(), past);
  }
  u.edit("lang_002.txt");
  const ProcessResult again = kelbo(u.dir, {"-C", "o", "pkg.bin"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.errors, editedLine("o/lang_002.txt"));
  fs::last_write_time(u.dir / "o/lang_002.txt", past);
  EXPECT_EQ(kelbo(u.dir, {"-C", "o", "pkg.bin"}).status, 0);
}

// ---------------------------------------------------------------------------------------------
// A package that the header check rejects, given by mistake.

TEST(WrongPackage, LeavesAnEarlierUnpackingAsItStands) {
  Unpacked u;
  Bytes loader = u.dir.read("o/loader.bin");
  loader[100] ^= 0xFF;
  u.dir.write("o/loader.bin", loader);
  Bytes cut(u.package.begin(), u.package.begin() + 0x40);
  cut[0x2C] ^= 0xFF;  // the first segment record no longer holds together
  for (const auto& [name, bytes] : std::map<std::string, Bytes>{
           {"passwd", Bytes{'r', 'o', 'o', 't', ':', 'x'}}, {"cut.bin", cut}}) {
    SCOPED_TRACE(name);
    u.dir.write(name, bytes);
    const Contents before = contentsOf(u.dir, "o");
    const ProcessResult wrong = kelbo(u.dir, {"-C", "o", name});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.output, name == "passwd" ? "Invalid magic\n" : "Size's Mismatch\n");
    EXPECT_EQ(wrong.errors, "kelbo: " + name +
                                ": not unpacked; the folder's earlier unpacking is left as it "
                                "stands\n");
    EXPECT_EQ(contentsOf(u.dir, "o"), before);
  }
  // The folder still packs, with its edit.
  const ProcessResult packed = kelboPack(u.dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_EQ(packed.status, 0) << packed.errors;
  EXPECT_NE(packed.output.find("loader.bin           0000003C 1 byte changed"), std::string::npos)
      << packed.output;
}

TEST(WrongPackage, InAFreshFolderWritesTheLogAsAlways) {
  ScratchDir dir;
  dir.write("passwd", Bytes{'r', 'o', 'o', 't', ':', 'x'});
  const ProcessResult wrong = kelbo(dir, {"-C", "o", "passwd"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.output, "Invalid magic\n");
  EXPECT_EQ(wrong.errors, "");
  EXPECT_EQ(dir.readText("o/extract.log"), "; FILE NAME          OFFSET   MAX_SIZE GAP\r\n");
}

// ---------------------------------------------------------------------------------------------
// No stale side file: a modded package unpacked where the original was, with other options.

// The demo package with the pixels of image012 inverted, as a mod would change them.
Bytes moddedPackage(const Unpacked& u) {
  const std::string log = u.dir.readText("o/extract.log");
  const size_t line = log.find("image012.lbm");
  const auto offset = static_cast<size_t>(std::stoul(log.substr(line + 21, 8), nullptr, 16));
  const auto count = static_cast<size_t>(std::stoul(log.substr(line + 30, 8), nullptr, 16));
  Bytes modded = u.package;
  for (size_t i = offset; i < offset + count; ++i) {
    modded[i] = static_cast<uint8_t>(~modded[i]);
  }
  return modded;
}

struct StaleCase {
  const char* label;
  Names first;  // the options of the first unpacking
  Names sideFiles;
};

class StaleSideFiles : public testing::TestWithParam<StaleCase> {};

TEST_P(StaleSideFiles, AreRemovedSoThatAFolderNobodyEditedPacksTheMod) {
  const StaleCase& c = GetParam();
  Unpacked u(c.first);
  for (const std::string& name : c.sideFiles) {
    ASSERT_TRUE(u.dir.exists("o/" + name)) << name;
  }
  u.dir.write("modded.bin", moddedPackage(u));
  const ProcessResult again = kelbo(u.dir, {"-C", "o", "modded.bin"});
  EXPECT_EQ(again.status, 0) << again.errors;
  for (const std::string& name : c.sideFiles) {
    EXPECT_FALSE(u.dir.exists("o/" + name)) << name;
  }
  const ProcessResult check = kelboPack(u.dir, {"--check", "modded.bin", "o", "new.bin"});
  EXPECT_EQ(check.status, 0) << check.errors;
  EXPECT_EQ(check.output.find("changed\n"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("checked new.bin: " + std::to_string(u.package.size()) +
                              " bytes, 0 pieces changed, 0 warnings; nothing written\n"),
            std::string::npos)
      << check.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleSideFiles,
    testing::Values(StaleCase{"Pictures", {"--png"}, {"image010.png", "image012.png"}},
                    StaleCase{"PoFiles", {"--po", "--pot"}, {"lang_001.po", "strings.pot"}}),
    [](const testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.label); });

// A picture older than the unpacking and not written by it (copied in with its times, or left
// by another unpacking) is not read, and kelbo-pack says so; made after the unpacking, the same
// file is an edit, and read.
TEST(ForeignSideFile, IsNotReadAndSaid) {
  Unpacked u;
  u.dir.write("o/image010.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
  const auto logTime = fs::last_write_time(u.dir / "o/extract.log");
  fs::last_write_time(u.dir / "o/image010.png", logTime - std::chrono::hours(1));
  const ProcessResult foreign = kelboPack(u.dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_EQ(foreign.status, 0) << foreign.errors;
  EXPECT_EQ(foreign.errors,
            "o/image010.png: warning: older than extract.log and not written with it: it belongs "
            "to another unpacking, and is not packed\n");
  EXPECT_NE(foreign.output.find("0 pieces changed, 1 warning"), std::string::npos)
      << foreign.output;
  fs::last_write_time(u.dir / "o/image010.png", logTime + std::chrono::hours(1));
  const ProcessResult edited = kelboPack(u.dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_EQ(edited.status, 1);
  EXPECT_NE(edited.errors.find("o/image010.png"), std::string::npos) << edited.errors;
}

// ---------------------------------------------------------------------------------------------
// One run per folder.

// The folder held as a run of kelbo holds it while it writes.
class HeldFolder {
 public:
  HeldFolder(const fs::path& folder, bool exclusive)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) == 0;
  }
  ~HeldFolder() { ::close(fd_); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

TEST(OneRunPerFolder, ASecondKelboFailsAtOnceAndChangesNothing) {
  Unpacked u;
  const Contents before = contentsOf(u.dir, "o");
  const HeldFolder writing(u.dir / "o", true);
  ASSERT_TRUE(writing.held());
  const ProcessResult second = kelbo(u.dir, {"-C", "o", "--force", "pkg.bin"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(second.errors,
            "kelbo: o: another kelbo or kelbo-pack is using this folder; nothing written\n");
  EXPECT_EQ(contentsOf(u.dir, "o"), before);
}

// Two real runs: the first blocked in the middle of its run on a full pipe (a package that
// prints hundreds of thousands of font candidates), the second into the same folder.
TEST(OneRunPerFolder, TwoKelbosNeverMixAFolder) {
  Bytes firmware;
  for (int i = 0; i < 300000; ++i) {
    firmware.insert(firmware.end(), {0x24, 0x00, 0x00});
  }
  firmware.insert(firmware.end(), {0x11, 0x11, 0x11, 0x11});
  ScratchDir dir;
  dir.write("dense.bin", build::buildPackage(test::specWithP1(0x4010, firmware)));
  dir.write("pkg.bin", build::buildDemoPackage());
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    if (::chdir(dir.path().c_str()) != 0) {
      ::_exit(127);
    }
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::execl(KELBO_BINARY, KELBO_BINARY, "-C", "o", "dense.bin", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The pipe full: the first run waits in a write of its standard output, the folder held.
  ASSERT_TRUE(test::waitUntilPipeIsFull(out[0]));
  const ProcessResult second = kelbo(dir, {"-C", "o", "pkg.bin"});
  char block[1 << 16];
  while (::read(out[0], block, sizeof block) > 0) {
  }
  ::close(out[0]);
  int wstatus = 0;
  ::waitpid(first, &wstatus, 0);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(second.errors,
            "kelbo: o: another kelbo or kelbo-pack is using this folder; nothing written\n");
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  // The folder is the first run's alone, and packs back to its package.
  const ProcessResult check = kelboPack(dir, {"--check", "dense.bin", "o", "new.bin"});
  EXPECT_EQ(check.status, 0) << check.errors;
}

TEST(OneRunPerFolder, KelboPackDoesNotReadAFolderBeingWritten) {
  Unpacked u;
  const HeldFolder writing(u.dir / "o", true);
  ASSERT_TRUE(writing.held());
  const ProcessResult pack = kelboPack(u.dir, {"pkg.bin", "o", "new.bin"});
  EXPECT_EQ(pack.status, 1);
  EXPECT_EQ(pack.errors, "kelbo-pack: o: kelbo is writing this folder; nothing written\n");
  EXPECT_FALSE(u.dir.exists("new.bin"));
}

TEST(OneRunPerFolder, KelboDoesNotWriteAFolderBeingPacked) {
  Unpacked u;
  // kelbo-pack, stopped once it has listed the pieces and before it reads the files.
  const pid_t pack = ::fork();
  ASSERT_GE(pack, 0);
  if (pack == 0) {
    ::chdir(u.dir.path().c_str());
    ::setenv("KELBO_PACK_STOP_AT", "listed", 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(KELBO_PACK_PAUSED_BINARY, KELBO_PACK_PAUSED_BINARY, "pkg.bin", "o", "new.bin",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pack, &wstatus, WUNTRACED), pack);
  ASSERT_TRUE(WIFSTOPPED(wstatus));
  const ProcessResult second = kelbo(u.dir, {"-C", "o", "pkg.bin"});
  ::kill(pack, SIGCONT);
  ASSERT_EQ(::waitpid(pack, &wstatus, 0), pack);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.errors,
            "kelbo: o: another kelbo or kelbo-pack is using this folder; nothing written\n");
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_TRUE(u.dir.exists("new.bin"));
}

// ---------------------------------------------------------------------------------------------
// Options after the package.

TEST(OptionsAnywhere, AfterThePackageTheyAreOptions) {
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage());
  fs::create_directory(dir / "here");
  const ProcessResult run = test::runKelbo(dir / "here", {"../pkg.bin", "-C", "out", "--png"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(namesOf(contentsOf(dir, "here")), Names{});
  EXPECT_TRUE(dir.exists("here/out/image010.png"));
  const ProcessResult list = kelbo(dir, {"pkg.bin", "--list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.output, kelbo(dir, {"--list", "pkg.bin"}).output);
  EXPECT_EQ(namesOf(contentsOf(dir, ".")), Names{"pkg.bin"});
}

}  // namespace
}  // namespace kelbo
