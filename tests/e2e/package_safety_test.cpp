/*
 * End-to-end tests that run the kelbo binary in scratch folders and check its exit status, its
 * standard output, the names left in the folder and the bytes of the package and log. Most tests
 * walk a table of cases and give each case a fresh ScratchDir, which a setup lambda fills before
 * the run. The binary runs through runKelbo, through runGuarded (under timeout) or through
 * runIntoPipe (popen). The cases cover output names that alias the package, package paths that are
 * no regular file or are too large, exit status when the log fails to close, flushing into a pipe,
 * and output names already taken by links, FIFOs or sockets. smallPackage, kNormalOutput and
 * kFourLines describe the one package most cases use and what a normal run of it prints and logs.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/folder_record.h"
#include "support/phase_io.h"
#include "support/run_kelbo.h"
#include "support/sample_packages.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::Bytes;
using test::logWith;
using test::ScratchDir;
using Names = std::vector<std::string>;

// Standard output of a normal run of smallPackage(): the firmware offset line followed by the
// no-resources text.
const std::string kNormalOutput =
    std::string("Firmware image at 0000405Bh\n") + test::kNoResourcesOutput;
// Log of a normal run of smallPackage(): header, loader, bootseg and fw_all with offset and size
// in hex. Loader at 0x3C plus 0x10 ends at 0x4C, and bootseg at 0x4C plus 0x4000 ends at 0x404C.
// fw_all's size of 0x10 matches the 16 firmware bytes.
const std::string kFourLines = logWith(
    {"header.bin           00000000 0000003C FF", "loader.bin           0000003C 00000010 FF",
     "bootseg.bin          0000004C 00004000 FF", "fw_all.bin           0000405B 00000010 FF"});

Bytes smallPackage() {
  // The logs in this file show the loader size as P1 minus 0x4000 in 32 bits. Here 0x4010 gives
  // 0x10, and the 0x100 used below gives FFFFC100.
  return build::buildPackage(test::recipeWithP1(0x4010, test::plainFirmware(16)));
}

// Runs kelbo under `timeout`, so that a run that blocks fails instead of hanging the suite.
test::ProcessResult runGuarded(const fs::path& dir, const std::vector<std::string>& args) {
  // timeout sends SIGKILL after 20 seconds, and the binary and its arguments follow as the command
  // it runs. A killed run then ends with a status none of the tests expect.
  std::vector<std::string> all{"-s", "KILL", "20", KELBO_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return test::runProgram(dir, "/usr/bin/timeout", all);
}

// A case in which one name the program writes is the package itself, a symlink to it, or a hard
// link to it.
struct SelfCase {
  const char* label;
  std::function<void(const ScratchDir&, const Bytes&)> setUp;
  std::string packagePath;  // where the package itself lies
  std::vector<std::string> args;
  std::string output;
  Names files;
  std::string log;  // empty: extract.log is the package or a link to it
};

// Where a piece's name aliases the package, the expected output shows the program refusing that
// one piece and going on. The package's bytes must come through unchanged.
TEST(SafetyPackageKept, NoOutputNameReplacesThePackage) {
  const auto plain = [](const std::string& name) {
    return [name](const ScratchDir& dir, const Bytes& package) { dir.write(name, package); };
  };
  const auto symlinked = [](const std::string& name) {
    return [name](const ScratchDir& dir, const Bytes& package) {
      dir.write("pkg.bin", package);
      fs::create_symlink("pkg.bin", dir / name);
    };
  };
  const auto hardLinked = [](const std::string& name) {
    return [name](const ScratchDir& dir, const Bytes& package) {
      dir.write("pkg.bin", package);
      fs::create_hard_link(dir / "pkg.bin", dir / name);
    };
  };
  // No pkg.bin here, because the package itself lies under one of these names.
  const Names regions{"bootseg.bin", "extract.log", "extract.record",
                      "fw_all.bin",  "header.bin",  "loader.bin"};
  const Names regionsAndPackage{"bootseg.bin", "extract.log", "extract.record", "fw_all.bin",
                                "header.bin",  "loader.bin",  "pkg.bin"};
  const SelfCase cases[] = {
      {"run on fw_all.bin in its folder",
       plain("fw_all.bin"),
       "fw_all.bin",
       {"fw_all.bin"},
       "File [fw_all.bin] open error\n" + kNormalOutput,
       regions,
       kFourLines},
      {"run on header.bin in its folder",
       plain("header.bin"),
       "header.bin",
       {"header.bin"},
       "File [header.bin] open error\n" + kNormalOutput,
       regions,
       kFourLines},
      {"run on extract.log",
       plain("extract.log"),
       "extract.log",
       {"extract.log"},
       "Unable to open log\n",
       {"extract.log"},
       ""},
      {"header.bin a symlink to the package",
       symlinked("header.bin"),
       "pkg.bin",
       {"pkg.bin"},
       "File [header.bin] open error\n" + kNormalOutput,
       regionsAndPackage,
       kFourLines},
      {"loader.bin a hard link to the package",
       hardLinked("loader.bin"),
       "pkg.bin",
       {"pkg.bin"},
       "File [loader.bin] open error\n" + kNormalOutput,
       regionsAndPackage,
       kFourLines},
      {"bootseg.bin a hard link to the package",
       hardLinked("bootseg.bin"),
       "pkg.bin",
       {"pkg.bin"},
       "File [bootseg.bin] open error\n" + kNormalOutput,
       regionsAndPackage,
       kFourLines},
      {"fw_all.bin a symlink to the package",
       symlinked("fw_all.bin"),
       "pkg.bin",
       {"pkg.bin"},
       "File [fw_all.bin] open error\n" + kNormalOutput,
       regionsAndPackage,
       kFourLines},
      {"extract.log a symlink to the package",
       symlinked("extract.log"),
       "pkg.bin",
       {"pkg.bin"},
       "Unable to open log\n",
       {"extract.log", "pkg.bin"},
       ""},
      {"extract.log a hard link to the package",
       hardLinked("extract.log"),
       "pkg.bin",
       {"pkg.bin"},
       "Unable to open log\n",
       {"extract.log", "pkg.bin"},
       ""},
      {"package reached through a symlink named fw_all.bin",
       [](const ScratchDir& dir, const Bytes& package) {
         // The package lies one folder down, so only the symlink fw_all.bin in the run folder
         // leads to it.
         fs::create_directory(dir / "store");
         dir.write("store/pkg.bin", package);
         fs::create_symlink("store/pkg.bin", dir / "fw_all.bin");
       },
       "store/pkg.bin",
       {"fw_all.bin"},
       "File [fw_all.bin] open error\n" + kNormalOutput,
       {"bootseg.bin", "extract.log", "extract.record", "fw_all.bin", "header.bin", "loader.bin",
        "store"},
       kFourLines},
  };
  // Built once and shared by every case. Each case writes its own copy into its folder.
  const Bytes package = smallPackage();
  for (const SelfCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh folder per case, so files from one case cannot change the listing of the next.
    ScratchDir dir;
    c.setUp(dir, package);
    const test::ProcessResult result = test::runKelbo(dir.path(), c.args);
    // A log that cannot be created leaves the package not unpacked.
    EXPECT_EQ(result.status, c.output == "Unable to open log\n" ? 1 : 0);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(dir.files(), c.files);
    // The central check: whatever the package's name or link, its bytes are never overwritten.
    EXPECT_EQ(dir.read(c.packagePath), package);
    // When extract.log is the package or a link to it, its contents were already checked as the
    // package above.
    if (!c.log.empty()) {
      EXPECT_EQ(dir.readText("extract.log"), c.log);
    }
  }
}

// A package path that must be refused before anything is read or written. files is the folder's
// expected listing afterwards.
struct NotRegularCase {
  const char* label;
  std::function<void(const ScratchDir&)> setUp;  // makes "pkg" or leaves the folder empty
  std::string arg;
  Names files;
};

// ftruncate extends the file without writing data, so the GiB-sized cases need no real content.
void makeSparse(const fs::path& path, off_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::ftruncate(::fileno(file), size), 0);
  std::fclose(file);
}

// Binding a Unix socket creates a socket file at path. The file stays after the descriptor is
// closed.
void makeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL that strcpy writes.
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Every case expects status 1, "Unable to open" and no new files. runGuarded keeps a blocking
// open, such as of a FIFO with no writer, from hanging the suite. 2^31 bytes is past a signed
// 32-bit size, and 2^32+16 reads as 16 when cut to 32 bits.
TEST(SafetyNotRegular, PackageThatIsNoRegularFileOrTooLargeIsNotOpened) {
  const NotRegularCase cases[] = {
      {"directory", [](const ScratchDir& d) { fs::create_directory(d / "pkg"); }, "pkg", {"pkg"}},
      {"symlink to a directory",
       [](const ScratchDir& d) {
         fs::create_directory(d / "sub");
         fs::create_directory_symlink("sub", d / "pkg");
       },
       "pkg",
       {"pkg", "sub"}},
      {"FIFO without a writer",
       [](const ScratchDir& d) { ASSERT_EQ(::mkfifo((d / "pkg").c_str(), 0600), 0); },
       "pkg",
       {"pkg"}},
      {"socket", [](const ScratchDir& d) { makeSocket(d / "pkg"); }, "pkg", {"pkg"}},
      {"character device", [](const ScratchDir&) {}, "/dev/null", {}},
      {"symlink to a character device",
       [](const ScratchDir& d) { fs::create_symlink("/dev/zero", d / "pkg"); },
       "pkg",
       {"pkg"}},
      {"dangling symlink",
       [](const ScratchDir& d) { fs::create_symlink("nowhere", d / "pkg"); },
       "pkg",
       {"pkg"}},
      {"2 GiB", [](const ScratchDir& d) { makeSparse(d / "pkg", off_t{1} << 31); }, "pkg", {"pkg"}},
      {"4 GiB and 16 bytes, 16 in 32 bits",
       [](const ScratchDir& d) { makeSparse(d / "pkg", (off_t{1} << 32) + 16); },
       "pkg",
       {"pkg"}},
  };
  for (const NotRegularCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    c.setUp(dir);
    const test::ProcessResult result = runGuarded(dir.path(), {c.arg});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Unable to open\n");
    EXPECT_EQ(dir.files(), c.files);
  }
}

// How one way of ending should come out when the log cannot be written in full.
struct EndingCase {
  const char* label;
  Bytes package;
  int status;
  std::string output;
  Names files;
};

// Fewer bytes than the log of a normal end of smallPackage() holds, more than its standard
// output and the logs of the other endings; fewer than the record of any ending, which is then
// not left at all.
constexpr uint64_t kLogRoom = 200;

// A log close failure sets status 255 only after a normal end. A rejection keeps 1 and a seek
// failure keeps 2. No case leaves extract.record.
TEST(SafetyEnding, LogCloseErrorIsTheStatusOfANormalEndOnly) {
  const Bytes good = smallPackage();
  Bytes badMagic = good;
  // Changing the first byte is enough for the package to be rejected as "Invalid magic".
  badMagic[0] = 'k';
  // P1 0x100 makes the loader size FFFFC100, so the seek to 0x3C + 0xFFFFC100 = 0xFFFFC13C fails.
  // header.bin and loader.bin already exist by then.
  const Bytes seekFails = build::buildPackage(test::recipeWithP1(0x100, test::plainFirmware(16)));
  const EndingCase cases[] = {
      {"normal end",
       good,
       255,
       kNormalOutput,
       {"bootseg.bin", "extract.log", "fw_all.bin", "header.bin", "loader.bin", "pkg.bin"}},
      {"rejected package", badMagic, 1, "Invalid magic\n", {"extract.log", "pkg.bin"}},
      {"seek failure",
       seekFails,
       2,
       "fseek Error at pos FFFFC13Ch\n",
       {"extract.log", "header.bin", "loader.bin", "pkg.bin"}},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("pkg.bin", c.package);
    // Room for standard output but not for the whole log of a normal end, which is written out
    // when it is closed.
    const test::ProcessResult result = test::runKelbo(dir.path(), {"pkg.bin"}, kLogRoom);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(dir.files(), c.files);
    // No ending may alter the package.
    EXPECT_EQ(dir.read("pkg.bin"), c.package);
  }
}

// Runs kelbo in `dir` with its standard output a pipe; gives the output and the exit status.
test::ProcessResult runIntoPipe(const fs::path& dir, const std::string& package) {
  // exec replaces the shell with kelbo, so the status pclose reports is kelbo's own.
  const std::string command =
      "cd '" + dir.string() + "' && exec '" + KELBO_BINARY + "' '" + package + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  test::ProcessResult result;
  if (pipe == nullptr) {
    return result;
  }
  char block[4096];
  size_t got = 0;
  // Reads until end of file, which comes when kelbo exits and its end of the pipe closes.
  while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) {
    result.output.append(block, got);
  }
  const int status = ::pclose(pipe);
  // -1 when kelbo did not exit normally, for example when a signal killed it.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Into a pipe, stdio buffers fully, so output and files show up only if they are flushed before
// exit, on the failing path as well as the normal one.
TEST(SafetyEnding, EverythingIsFlushedWhenStandardOutputIsAPipe) {
  ScratchDir dir;
  dir.write("pkg.bin", build::buildPackage(test::recipeWithP1(0x100, test::plainFirmware(16))));
  const test::ProcessResult failed = runIntoPipe(dir.path(), "pkg.bin");
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.output, "fseek Error at pos FFFFC13Ch\n");
  // The failing run still logs the two pieces written before the seek.
  EXPECT_EQ(dir.readText("extract.log"), logWith({"header.bin           00000000 0000003C FF",
                                                  "loader.bin           0000003C FFFFC100 FF"}));
  // header.bin holds all 0x3C bytes its log line gives.
  EXPECT_EQ(dir.read("header.bin").size(), 0x3Cu);

  ScratchDir other;
  other.write("pkg.bin", smallPackage());
  const test::ProcessResult normal = runIntoPipe(other.path(), "pkg.bin");
  EXPECT_EQ(normal.status, 0);
  EXPECT_EQ(normal.output, kNormalOutput);
  EXPECT_EQ(other.readText("extract.log"), kFourLines);
}

}  // namespace
}  // namespace kelbo

namespace kelbo {
namespace {

// What stands in the output folder under a piece's name before the run: a link to a file
// outside it, a link that leads nowhere, a FIFO, a socket. Each is replaced by a regular file
// with the piece's bytes; nothing outside the folder is written, and nothing is waited on.
struct StrangerCase {
  const char* label;
  std::string name;
  std::function<void(const fs::path&)> place;  // makes the stranger at this path
};

// Link targets are relative to out, so ../victim.txt is the file in the scratch folder outside
// out.
TEST(SafetyOutputNames, LinksFifosAndSocketsAreReplacedNotFollowed) {
  const auto linkTo = [](const std::string& target) {
    return [target](const fs::path& at) { fs::create_symlink(target, at); };
  };
  const auto fifo = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); };
  const auto socketAt = [](const fs::path& at) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts the path to fit sun_path instead of writing past it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  };
  const StrangerCase cases[] = {
      {"header.bin, a link out of the folder", "header.bin", linkTo("../victim.txt")},
      {"extract.log, a link out of the folder", "extract.log", linkTo("../victim.txt")},
      {"fw_all.bin, a link that leads nowhere", "fw_all.bin", linkTo("../nowhere/file")},
      {"fw_all.bin, a FIFO", "fw_all.bin", fifo},
      {"header.bin, a FIFO", "header.bin", fifo},
      {"extract.log, a FIFO", "extract.log", fifo},
      {"loader.bin, a socket", "loader.bin", socketAt},
  };
  const Bytes package = smallPackage();
  // A run into an empty out folder gives the bytes every case's output must match.
  ScratchDir reference;
  reference.write("pkg.bin", package);
  fs::create_directory(reference / "out");
  // ASSERT, so a failed reference run stops the test instead of making each case compare against
  // nothing.
  ASSERT_EQ(runGuarded(reference / "out", {"../pkg.bin"}).status, 0);
  for (const StrangerCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("pkg.bin", package);
    // Four known bytes that must be unchanged if the link out of the folder was not followed.
    dir.write("victim.txt", {'k', 'e', 'e', 'p'});
    fs::create_directory(dir / "out");
    c.place(dir / "out" / c.name);
    const test::ProcessResult result = runGuarded(dir / "out", {"../pkg.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, kNormalOutput);
    EXPECT_EQ(dir.read("victim.txt"), (Bytes{'k', 'e', 'e', 'p'}));
    // Following the dangling link would have needed its missing folder created.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    // symlink_status does not follow links, so a link left in place fails this check.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out" / c.name)));
    // Each piece must match the reference run byte for byte, the log included.
    for (const auto& entry : fs::directory_iterator(reference / "out")) {
      const std::string name = entry.path().filename().string();
      if (name == kRecordName) {
        continue;  // its times are the run's own
      }
      EXPECT_EQ(dir.read("out/" + name), reference.read("out/" + name)) << name;
    }
  }
}

}  // namespace
}  // namespace kelbo
