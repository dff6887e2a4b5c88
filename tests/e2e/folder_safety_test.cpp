// The output folder is the user's work, run as the real programs: an unpacking again keeps
// every edit unless forced, a package that is rejected leaves an earlier unpacking as it
// stands, the side files in a folder are always those of the package in extract.log, one run
// at a time writes a folder, and options stand anywhere on kelbo's command line. The folder is
// known by its bytes, never by a file's time: copies keep it usable, an edit is one whatever its
// time, files kelbo did not write are never replaced without --force; a signal or a kill leaves
// the earlier unpacking or the new one whole, or a phase of renames that the next run finishes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include <thread>
#include <vector>

#include "io/file_digest.h"
#include "io/folder_record.h"
#include "io/new_file.h"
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

// Every regular file of `folder` below the scratch folder, hidden ones too, with its bytes; with
// `temporaries` false, without the hidden temporaries that a run that died leaves.
Contents contentsOf(const ScratchDir& dir, const std::string& folder, bool temporaries = true) {
  Contents contents;
  for (const auto& entry : fs::directory_iterator(dir / folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && (temporaries || !isTemporaryName(name))) {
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
         " was edited since it was unpacked; pack it, move it away, or give --force to keep it "
         "as a backup\n";
}

std::string notWrittenLine(const std::string& path) {
  return "kelbo: " + path +
         " was not written by kelbo; pack it, move it away, or give --force to keep it as a "
         "backup\n";
}

// The contents without the record, whose stat facts differ from run to run.
Contents withoutRecord(Contents contents) {
  contents.erase(kRecordName);
  return contents;
}

ProcessResult shell(const ScratchDir& dir, const std::string& command) {
  return test::runProgram(dir.path(), "/bin/sh", {"-c", command});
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

// The record beside the log: every file the run wrote, extract.log among them, with its size,
// the digest of its bytes and its stat facts once in place; written last, it is no older than
// any of them.
TEST(UnpackRecord, NamesEveryFileWrittenWithItsBytesAndIsWrittenLast) {
  Unpacked u({"--png"});
  const fs::path folder = u.dir / "o";
  std::istringstream lines(u.dir.readText("o/" + std::string(kRecordName)));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "; kelbo record 2: NAME SIZE XXH3-128 INODE MTIME CTIME for each file written");
  Names recorded;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    std::string digest;
    int64_t size = -1;
    uint64_t inode = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    ASSERT_TRUE(fields >> name >> size >> digest >> inode >> modified >> changed) << line;
    recorded.push_back(name);
    const Bytes bytes = u.dir.read("o/" + name);
    EXPECT_EQ(size, static_cast<int64_t>(bytes.size())) << name;
    EXPECT_EQ(digest, digestOf(bytes).hex()) << name;
    struct stat info {};
    ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
    EXPECT_EQ(inode, info.st_ino) << name;
    EXPECT_EQ(modified, int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec);
    EXPECT_EQ(changed, int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec);
  }
  std::sort(recorded.begin(), recorded.end());
  Names files = namesOf(contentsOf(u.dir, "o"));
  files.erase(std::find(files.begin(), files.end(), kRecordName));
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

// --force replaces or removes an edit only once it is kept as a numbered backup, named on
// standard error; a backup never replaces an earlier one.
TEST(UnpackAgain, ForceKeepsEachEditAsANumberedBackup) {
  Unpacked u({"--png"});
  const Bytes original = u.dir.read("o/lang_001.txt");
  u.edit("lang_001.txt");
  u.edit("image010.png");
  const Bytes editedText = u.dir.read("o/lang_001.txt");
  const Bytes editedPicture = u.dir.read("o/image010.png");
  const ProcessResult forced = kelbo(u.dir, {"-C", "o", "--force", "pkg.bin"});
  EXPECT_EQ(forced.status, 0) << forced.errors;
  EXPECT_EQ(forced.output, u.firstOutput);
  EXPECT_EQ(forced.errors,
            "kelbo: kept o/lang_001.txt as o/lang_001.txt.~1~\n"
            "kelbo: kept o/image010.png as o/image010.png.~1~\n");
  EXPECT_EQ(u.dir.read("o/lang_001.txt"), original);
  EXPECT_EQ(u.dir.read("o/lang_001.txt.~1~"), editedText);
  // Of the earlier unpacking, not of this one: kept, not removed.
  EXPECT_FALSE(u.dir.exists("o/image010.png"));
  EXPECT_EQ(u.dir.read("o/image010.png.~1~"), editedPicture);
  EXPECT_EQ(kelbo(u.dir, {"-C", "o", "pkg.bin"}).status, 0);  // and the folder is settled
  u.edit("lang_001.txt");
  const ProcessResult again = kelbo(u.dir, {"-C", "o", "--force", "pkg.bin"});
  EXPECT_EQ(again.errors, "kelbo: kept o/lang_001.txt as o/lang_001.txt.~2~\n");
  EXPECT_EQ(u.dir.read("o/lang_001.txt.~1~"), editedText);
  // kelbo-pack takes no backup for a piece's file.
  const ProcessResult check = kelboPack(u.dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_EQ(check.status, 0) << check.errors;
  EXPECT_EQ(check.errors, "");
  EXPECT_NE(check.output.find("0 pieces changed, 0 warnings"), std::string::npos) << check.output;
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

// A folder unpacked before kelbo kept its record: a file whose bytes differ from what the run
// writes is kept, whatever its time; nothing is removed.
TEST(UnpackAgain, WithoutARecordAFileOfOtherBytesIsKept) {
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
  // Touched back to the past, it is still an edit.
  fs::last_write_time(u.dir / "o/lang_002.txt", past);
  EXPECT_EQ(kelbo(u.dir, {"-C", "o", "pkg.bin"}).errors, editedLine("o/lang_002.txt"));
  const Bytes edited = u.dir.read("o/lang_002.txt");
  fs::rename(u.dir / "o/lang_002.txt", u.dir / "mine.txt");
  u.dir.write("o/image099.lbm", Bytes{'m', 'i', 'n', 'e'});
  EXPECT_EQ(kelbo(u.dir, {"-C", "o", "pkg.bin"}).status, 0);
  EXPECT_TRUE(u.dir.exists("o/image099.lbm"));  // nothing tells that kelbo wrote it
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

// A picture that kelbo did not write, carried with its old times (cp -a) into a folder unpacked
// without pictures, is packed by its bytes: unchanged, it changes nothing; edited, it is packed
// and said; one that does not fit is a problem with its reason.
TEST(ForeignSideFile, IsPackedByItsBytesAndSaid) {
  Unpacked u;
  ScratchDir other;
  other.write("pkg.bin", u.package);
  ASSERT_EQ(kelbo(other, {"-C", "p", "--png", "pkg.bin"}).status, 0);
  const std::optional<fs::path> cp = test::findProgram("cp");
  ASSERT_TRUE(cp);
  ASSERT_EQ(test::runProgram(u.dir.path(), cp->string(),
                             {"-a", (other / "p/image010.png").string(), "o/image010.png"})
                .status,
            0);
  const ProcessResult same = kelboPack(u.dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_EQ(same.status, 0) << same.errors;
  EXPECT_EQ(same.errors, "");
  EXPECT_NE(same.output.find("0 pieces changed, 0 warnings"), std::string::npos) << same.output;

  u.dir.write("o/image010.png", other.read("p/image012.png"));  // another picture's size
  const ProcessResult misfit = kelboPack(u.dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_EQ(misfit.status, 1);
  EXPECT_NE(misfit.errors.find("o/image010.png: "), std::string::npos) << misfit.errors;

  u.dir.write("o/image010.png", other.read("p/image011.png"));  // same size, other pixels
  const ProcessResult edit = kelboPack(u.dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_EQ(edit.status, 0) << edit.errors;
  EXPECT_EQ(edit.errors,
            "o/image010.png: warning: was not written by kelbo; packed, as it fits the package\n");
  EXPECT_NE(edit.output.find("1 piece changed, 1 warning"), std::string::npos) << edit.output;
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
  dir.write("dense.bin", build::buildPackage(test::recipeWithP1(0x4010, firmware)));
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

// ---------------------------------------------------------------------------------------------
// Copies: those that keep the times and those that give new ones keep a folder usable.

struct CopyCase {
  const char* label;
  const char* program;  // that the copy needs
  const char* command;  // o to copy
};

class FolderCopies : public testing::TestWithParam<CopyCase> {};

TEST_P(FolderCopies, KeepTheFolderUsable) {
  const CopyCase& c = GetParam();
  if (!test::findProgram(c.program)) {
    GTEST_SKIP() << c.program << " is not installed";
  }
  Unpacked u({"--png", "--po", "--pot"});
  ASSERT_EQ(shell(u.dir, c.command).status, 0);
  const ProcessResult again = kelbo(u.dir, {"-C", "copy", "--png", "--po", "--pot", "pkg.bin"});
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.errors, "");
  const ProcessResult check = kelboPack(u.dir, {"--check", "pkg.bin", "copy", "new.bin"});
  EXPECT_EQ(check.status, 0) << check.errors;
  EXPECT_EQ(check.errors, "");
  EXPECT_NE(check.output.find("0 pieces changed, 0 warnings"), std::string::npos) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Copies, FolderCopies,
                         testing::Values(CopyCase{"CpR", "cp", "cp -r o copy"},
                                         CopyCase{"CpA", "cp", "cp -a o copy"},
                                         CopyCase{"CpP", "cp", "mkdir copy && cp -p o/* copy/"},
                                         CopyCase{"RsyncA", "rsync", "rsync -a o/ copy/"},
                                         CopyCase{"Unzip", "unzip",
                                                  "zip -qr o.zip o && mkdir z && cd z && unzip -q "
                                                  "../o.zip && mv o ../copy"},
                                         CopyCase{"TouchedToTheFuture", "touch",
                                                  "cp -r o copy && touch -d '+1 hour' "
                                                  "copy/*"}),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                           return std::string(info.param.label);
                         });

// ---------------------------------------------------------------------------------------------
// An edit is an edit whatever its time.

struct EditCase {
  const char* label;
  const char* command;  // run in the scratch folder once o/lang_002.txt is edited as mine.txt
};

class EditsWhateverTheirTime : public testing::TestWithParam<EditCase> {};

TEST_P(EditsWhateverTheirTime, AreKept) {
  const EditCase& c = GetParam();
  Unpacked u({"--png", "--po", "--pot"});
  Bytes edited = u.dir.read("o/lang_002.txt");
  edited.insert(edited.begin(), {'E', 'D', 'I', 'T'});
  u.dir.write("mine.txt", edited);
  ASSERT_EQ(shell(u.dir, c.command).status, 0);
  const Contents before = contentsOf(u.dir, "o");
  const ProcessResult again = kelbo(u.dir, {"-C", "o", "pkg.bin"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(again.errors, editedLine("o/lang_002.txt"));
  EXPECT_EQ(contentsOf(u.dir, "o"), before);
  // kelbo-pack reads it as an edit, whatever its time.
  const ProcessResult check = kelboPack(u.dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_NE((check.output + check.errors).find("lang_002.txt"), std::string::npos)
      << check.output << check.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Times, EditsWhateverTheirTime,
    testing::Values(EditCase{"CopiedWithAnOldTime",
                             "touch -d '2001-01-01' mine.txt && cp -p mine.txt "
                             "o/lang_002.txt"},
                    EditCase{"TouchedBackToTheRecordsTime",
                             "cp mine.txt o/lang_002.txt && touch -r "
                             "o/extract.record o/lang_002.txt"},
                    EditCase{"TouchedBackToItsOwnTime",
                             "touch -r o/lang_002.txt old.ref && cp mine.txt "
                             "o/lang_002.txt && touch -r old.ref o/lang_002.txt"},
                    EditCase{"SameSizeAndTime",
                             "head -c 4 o/lang_002.txt > /dev/null && touch -r "
                             "o/lang_002.txt old.ref && printf 'EDIT' | dd "
                             "of=o/lang_002.txt conv=notrunc 2>/dev/null && touch -r "
                             "old.ref o/lang_002.txt"}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Files kelbo did not write: a teammate's PO, msginit's, a picture copied in.

struct NotKelbosCase {
  const char* label;
  const char* name;
  Names options;  // of the run that would write that name
};

class NotKelbos : public testing::TestWithParam<NotKelbosCase> {};

TEST_P(NotKelbos, AreNeverReplacedWithoutForceAndKeptWithIt) {
  const NotKelbosCase& c = GetParam();
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage());
  ASSERT_EQ(kelbo(dir, {"-C", "o", "pkg.bin"}).status, 0);
  ASSERT_EQ(kelbo(dir, {"-C", "p", "--png", "--po", "pkg.bin"}).status, 0);
  // Another's file: the bytes of a side file of another unpacking, changed a little, with an
  // old time.
  Bytes theirs =
      dir.read("p/" + std::string(c.name == std::string("strings.pot") ? "lang_001.po" : c.name));
  theirs.push_back('\n');
  dir.write("o/" + std::string(c.name), theirs);
  fs::last_write_time(dir / "o" / c.name,
                      fs::last_write_time(dir / "o/extract.log") - std::chrono::hours(24));
  const std::string path = "o/" + std::string(c.name);

  // A run that does not write that name leaves it alone.
  EXPECT_EQ(kelbo(dir, {"-C", "o", "pkg.bin"}).status, 0);
  EXPECT_EQ(dir.read(path), theirs);

  Names args{"-C", "o"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.emplace_back("pkg.bin");
  const Contents before = contentsOf(dir, "o");
  const ProcessResult refused = kelbo(dir, args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errors, notWrittenLine(path));
  EXPECT_EQ(contentsOf(dir, "o"), before);

  args.insert(args.begin(), "--force");
  const ProcessResult forced = kelbo(dir, args);
  EXPECT_EQ(forced.status, 0) << forced.errors;
  EXPECT_EQ(forced.errors, "kelbo: kept " + path + " as " + path + ".~1~\n");
  EXPECT_EQ(dir.read(path + ".~1~"), theirs);
  EXPECT_NE(dir.read(path), theirs);
}

INSTANTIATE_TEST_SUITE_P(Files, NotKelbos,
                         testing::Values(NotKelbosCase{"TeammatesPo", "lang_008.po", {"--po"}},
                                         NotKelbosCase{"Template", "strings.pot", {"--pot"}},
                                         NotKelbosCase{
                                             "PictureCopiedIn", "image010.png", {"--png"}}),
                         [](const testing::TestParamInfo<NotKelbosCase>& info) {
                           return std::string(info.param.label);
                         });

// A PO made with msginit from the folder's strings.pot: not kelbo's, refused by kelbo --po, and
// packed by kelbo-pack with a word.
TEST(NotKelbos, MsginitsPoIsPackedAndSaid) {
  if (!test::findProgram("msginit")) {
    GTEST_SKIP() << "msginit is not installed";
  }
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage());
  ASSERT_EQ(kelbo(dir, {"-C", "o", "--pot", "pkg.bin"}).status, 0);
  ASSERT_EQ(shell(dir,
                  "cd o && msginit --no-translator --locale=de_DE.UTF-8 -i strings.pot "
                  "-o lang_008.po 2>/dev/null")
                .status,
            0);
  const ProcessResult refused = kelbo(dir, {"-C", "o", "--po", "pkg.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, notWrittenLine("o/lang_008.po"));
  const ProcessResult check = kelboPack(dir, {"--check", "pkg.bin", "o", "new.bin"});
  EXPECT_EQ(check.status, 0) << check.errors;
  EXPECT_NE(check.errors.find("o/lang_008.po: warning: was not written by kelbo; packed, as it "
                              "fits the package\n"),
            std::string::npos)
      << check.errors;
}

// ---------------------------------------------------------------------------------------------
// A name that leads to the package.

TEST(PackageInTheFolder, IsNeverBackedUpRenamedOrRemoved) {
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage());
  ASSERT_EQ(kelbo(dir, {"-C", "o", "pkg.bin"}).status, 0);
  fs::remove(dir / "o/loader.bin");
  fs::create_symlink("../pkg.bin", dir / "o/loader.bin");
  for (const Names& options : {Names{}, Names{"--force"}}) {
    Names args = options;
    args.insert(args.end(), {"-C", "o", "pkg.bin"});
    const ProcessResult run = kelbo(dir, args);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("File [loader.bin] open error\n"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_symlink(dir / "o/loader.bin"));
    EXPECT_EQ(dir.read("pkg.bin"), build::buildDemoPackage());
    // The record names only what the run wrote.
    const int fd = ::open((dir / "o").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::optional<UnpackRecord> record = readRecord(fd);
    ::close(fd);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->find("loader.bin"), nullptr);
    EXPECT_NE(record->find("bootseg.bin"), nullptr);
  }
}

// The package moved into the folder under a name the earlier unpacking wrote (or a name of
// kelbo's own), or hard-linked under a piece's name: no removal, backup or rename of the run
// touches it, with or without --force.
struct PackageNameCase {
  std::string name;
  bool hardLink;  // linked under the name and read as pkg.bin; moved there and read there
};

class PackageUnderAName : public testing::TestWithParam<PackageNameCase> {};

TEST_P(PackageUnderAName, IsNeverRemovedOrReplaced) {
  const PackageNameCase& c = GetParam();
  for (const Names& options : {Names{}, Names{"--force"}}) {
    Unpacked u({"--png", "--po"});
    const std::string inFolder = "o/" + c.name;
    if (c.hardLink) {
      fs::remove(u.dir / inFolder);
      fs::create_hard_link(u.dir / "pkg.bin", u.dir / inFolder);
    } else {
      fs::rename(u.dir / "pkg.bin", u.dir / inFolder);
    }
    struct stat before {};
    ASSERT_EQ(::stat((u.dir / inFolder).c_str(), &before), 0);
    Names args = options;
    args.insert(args.end(), {"-C", "o", "--png", "--po", c.hardLink ? "pkg.bin" : inFolder});
    const ProcessResult run = kelbo(u.dir, args);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.errors;
    struct stat after {};
    ASSERT_EQ(::stat((u.dir / inFolder).c_str(), &after), 0) << c.name << " " << run.errors;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_nlink, before.st_nlink) << c.name;
    EXPECT_EQ(u.dir.read(inFolder), u.package) << c.name;
    // Unpacked again, with the package out of the way, the folder is whole again.
    fs::rename(u.dir / inFolder, u.dir / "again.bin");
    const ProcessResult again = kelbo(u.dir, {"-C", "o", "--force", "--png", "--po", "again.bin"});
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(u.dir.read("again.bin"), u.package);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PackageInTheFolder, PackageUnderAName,
    testing::Values(PackageNameCase{"fw_all.bin", false}, PackageNameCase{"font002.bin", false},
                    PackageNameCase{"image001.png", false}, PackageNameCase{"lang_002.po", false},
                    PackageNameCase{"extract.record", false},
                    PackageNameCase{"extract.record.new", false},
                    PackageNameCase{".kelbo-new-1-0", false}, PackageNameCase{"bootseg.bin", true},
                    PackageNameCase{"extract.record", true}),
    [](const testing::TestParamInfo<PackageNameCase>& info) {
      std::string name = info.param.name + (info.param.hardLink ? "_linked" : "_moved");
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
          ch = '_';
        }
      }
      return name;
    });

// FIFOs under the names kelbo reads or replaces in the folder: none is waited on.
TEST(PackageInTheFolder, NoFifoInTheFolderHangsKelbo) {
  const Names fifos{kRecordName,    "extract.record.new", ".kelbo-new-1-0",
                    "lang_001.txt", "image001.png",       "extract.log"};
  for (const Names& options : {Names{}, Names{"--force"}}) {
    Unpacked u({"--png"});
    for (const std::string& name : fifos) {
      fs::remove(u.dir / "o" / name);
      ASSERT_EQ(::mkfifo((u.dir / "o" / name).c_str(), 0600), 0) << name;
    }
    Names args = options;
    args.insert(args.end(), {"-C", "o", "--png", "pkg.bin"});
    const ProcessResult run = kelbo(u.dir, args);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.errors;
    if (!options.empty()) {
      EXPECT_EQ(run.status, 0) << run.errors;
      ASSERT_EQ(kelbo(u.dir, {"-C", "fresh", "--png", "pkg.bin"}).status, 0);
      EXPECT_EQ(withoutRecord(contentsOf(u.dir, "o", false)),
                withoutRecord(contentsOf(u.dir, "fresh", false)));
      for (const std::string name : {"lang_001.txt", "image001.png", "extract.log"}) {
        EXPECT_TRUE(fs::is_regular_file(u.dir / "o" / name)) << name;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A kill at any moment of the phase of renames: the earlier unpacking whole, or a record marked
// unfinished that kelbo-pack refuses and the next kelbo finishes.

TEST(KilledRun, LeavesOneUnpackingWholeOrAPhaseTheNextRunFinishes) {
  Unpacked u({"--png"});
  const ScratchDir& dir = u.dir;
  dir.write("mod.bin", moddedPackage(u));
  fs::rename(dir / "o", dir / "ref");
  ASSERT_EQ(kelbo(dir, {"-C", "new", "--png", "mod.bin"}).status, 0);
  const Contents earlier = withoutRecord(contentsOf(dir, "ref"));
  const Contents fresh = withoutRecord(contentsOf(dir, "new"));
  // Renames of a run: the unfinished record, each file (and a backup), the record.
  const size_t renames = fresh.size() + 2;
  bool sawUnfinished = false;
  for (size_t n = 1; n <= renames + 1; ++n) {
    SCOPED_TRACE("killed before rename " + std::to_string(n));
    fs::remove_all(dir / "o");
    fs::copy(dir / "ref", dir / "o");
    dir.write("o/lang_003.txt", Bytes{'m', 'i', 'n', 'e'});  // an edit, kept as a backup
    const ProcessResult killed = test::runProgramWith(
        dir.path(), KELBO_KILLED_BINARY, {"--force", "-C", "o", "--png", "mod.bin"},
        [n] { ::setenv("KELBO_KILL_AT_RENAME", std::to_string(n).c_str(), 1); });
    if (killed.status == 0) {
      EXPECT_EQ(withoutRecord(contentsOf(dir, "o", false)).size(), fresh.size() + 1);
      break;  // past the last rename
    }
    EXPECT_EQ(killed.status, -1);
    const ProcessResult check = kelboPack(dir, {"--check", "mod.bin", "o", "out.bin"});
    const bool unfinished =
        check.errors.find("the last unpacking into o did not finish") != std::string::npos;
    sawUnfinished = sawUnfinished || unfinished;
    if (!unfinished) {
      Contents now = withoutRecord(contentsOf(dir, "o", false));
      now.erase("lang_003.txt");
      Contents before = earlier;
      before.erase("lang_003.txt");
      EXPECT_EQ(now, before);
      EXPECT_EQ(dir.read("o/lang_003.txt"), (Bytes{'m', 'i', 'n', 'e'}));
    } else {
      EXPECT_EQ(check.status, 2);
    }
    const ProcessResult next = kelbo(dir, {"--force", "-C", "o", "--png", "mod.bin"});
    EXPECT_EQ(next.status, 0) << next.errors;
    EXPECT_EQ(next.errors.find("did not finish") != std::string::npos, unfinished) << next.errors;
    Contents after = withoutRecord(contentsOf(dir, "o"));
    // The edit is kept, under a backup's name.
    bool keptEdit = false;
    for (auto name = after.begin(); name != after.end();) {
      if (isBackupName(name->first)) {
        keptEdit = keptEdit || name->second == Bytes{'m', 'i', 'n', 'e'};
        name = after.erase(name);
      } else {
        ++name;
      }
    }
    EXPECT_TRUE(keptEdit);
    EXPECT_EQ(after, fresh);
    EXPECT_EQ(kelboPack(dir, {"--check", "mod.bin", "o", "out.bin"}).status, 0);
  }
  EXPECT_TRUE(sawUnfinished);
}

// ---------------------------------------------------------------------------------------------
// SIGINT at many moments of a 64 MiB unpacking: the earlier unpacking or the new one, whole.

TEST(InterruptedRun, LeavesTheEarlierUnpackingOrTheNewOneWhole) {
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage());
  dir.write("big.bin", build::buildDemoPackage(size_t{64} << 20));
  ASSERT_EQ(kelbo(dir, {"-C", "ref", "pkg.bin"}).status, 0);
  ASSERT_EQ(kelbo(dir, {"-C", "new", "big.bin"}).status, 0);
  const Contents earlier = withoutRecord(contentsOf(dir, "ref"));
  const Contents fresh = withoutRecord(contentsOf(dir, "new"));
  fs::remove_all(dir / "new");
  int whole[2] = {0, 0};
  for (const int ms : {0, 5, 15, 30, 50, 80, 120, 170, 240, 330}) {
    SCOPED_TRACE("SIGINT after " + std::to_string(ms) + " ms");
    fs::remove_all(dir / "o");
    fs::copy(dir / "ref", dir / "o");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(dir.path().c_str()) != 0) {
        ::_exit(127);
      }
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execl(KELBO_BINARY, KELBO_BINARY, "-C", "o", "big.bin", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::kill(child, SIGINT);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    const Contents now = withoutRecord(contentsOf(dir, "o", false));
    const bool isEarlier = now == earlier;
    const bool isNew = now == fresh;
    EXPECT_TRUE(isEarlier || isNew) << now.size() << " files";
    ++whole[isNew ? 1 : 0];
  }
  // The next run finds a folder it can use, and removes the temporaries left.
  const ProcessResult next = kelbo(dir, {"-C", "o", "big.bin"});
  EXPECT_EQ(next.status, 0) << next.errors;
  EXPECT_EQ(withoutRecord(contentsOf(dir, "o")), fresh);
  std::printf("earlier unpacking whole %d times, the new one %d times\n", whole[0], whole[1]);
}

}  // namespace
}  // namespace kelbo
