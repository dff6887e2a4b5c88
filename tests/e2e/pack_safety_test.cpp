// kelbo-pack under faults: ORIGINAL changed by another program while it is read, two runs to
// one OUT, a run ended by a signal at a set point, and folders that hold picture bombs. The
// runs that must stop at a point use kelbo_pack_paused, which stops itself there (SIGSTOP)
// until the test has done its part; every other byte of it is kelbo-pack's.
#include <fcntl.h>
#include <malloc.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "package_builder/demo_package.h"
#include "package_builder/package_builder.h"
#include "support/run_kelbo.h"
#include "support/sanitized.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::Bytes;
using test::ScratchDir;

using test::kSanitized;

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Finished {
  int status = -1;  // the exit status, -1 when a signal ended the run
  int signal = 0;   // the signal that ended it
  std::string output;
  std::string errors;
  long peakKib = 0;  // peak resident memory
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run of a program in `dir`, its standard output and error kept in files in `logs`.
class Child {
 public:
  Child(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
        const Environment& extra, const fs::path& logs)
      : output_(logs / ("out-" + std::to_string(counter))),
        errors_(logs / ("err-" + std::to_string(counter))) {
    ++counter;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      environment.emplace_back(*entry);
    }
    for (const auto& [name, value] : extra) {
      environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (::chdir(dir.c_str()) != 0 || out < 0 || err < 0) {
        ::_exit(127);
      }
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until the run has stopped itself; false when it ended instead.
  bool waitStopped() {
    int status = 0;
    if (::waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void signal(int number) { ::kill(pid_, number); }
  void resume() { ::kill(pid_, SIGCONT); }

  Finished finish() {
    int status = 0;
    struct rusage usage {};
    ::wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    Finished result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.output = slurp(output_);
    result.errors = slurp(errors_);
    result.peakKib = usage.ru_maxrss;
    return result;
  }

 private:
  static inline int counter = 0;
  pid_t pid_ = -1;
  fs::path output_;
  fs::path errors_;
};

// A package unpacked by kelbo into `out` beside it, as `pkg.bin`, and the package that
// kelbo-pack makes of the folder without edits. Both packages are kept on disk, not in the
// test's memory: a child forked from the test starts with the test's resident memory, and its
// peak counts it.
struct Folder {
  ScratchDir dir;
  ScratchDir logs;  // the runs' output, and what the tests keep apart from the folder
  size_t originalSize = 0;

  explicit Folder(size_t packageSize) {
    {
      const Bytes package = build::buildDemoPackage(packageSize);
      originalSize = package.size();
      dir.write("pkg.bin", package);
      logs.write("original.bin", package);
    }
    fs::create_directory(dir / "out");
    test::runKelbo(dir / "out", {"../pkg.bin"});
    const test::ProcessResult packed = test::runProgram(
        dir.path(), KELBO_PACK_BINARY, {"pkg.bin", "out", (logs / "unedited.bin").string()});
    if (packed.status != 0) {
      throw std::runtime_error("the unedited pack failed: " + packed.errors);
    }
  }

  Bytes original() const { return logs.read("original.bin"); }
  Bytes unedited() const { return logs.read("unedited.bin"); }

  fs::path operator/(const std::string& name) const { return dir / name; }

  // The names beside pkg.bin and the folder: OUT and whatever a run left.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "pkg.bin" && name != "out") {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // kelbo-pack stopping itself at `stop` (none: the plain program).
  std::unique_ptr<Child> start(const std::vector<std::string>& args, const std::string& stop = "",
                               bool named = false) const {
    Environment environment;
    if (!stop.empty()) {
      environment.emplace_back("KELBO_PACK_STOP_AT", stop);
    }
    environment.emplace_back("KELBO_PACK_NAMED_TEMPORARY", named ? "1" : "0");
    return std::make_unique<Child>(dir.path(), KELBO_PACK_PAUSED_BINARY, args, environment,
                                   logs.path());
  }
};

void overwrite(const fs::path& path, size_t at, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// ORIGINAL changed by another program at a point of the run: nothing is written, and the one
// message says so, whatever the change did to the bytes compared.

struct ChangeCase {
  const char* name;
  const char* stop;
  std::function<void(Folder&)> edit;    // of the folder, before the run
  std::function<void(Folder&)> change;  // of ORIGINAL, at the stop
};

class PackWhileOriginalChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(PackWhileOriginalChanges, WritesNothingAndSaysSo) {
  const ChangeCase& c = GetParam();
  Folder f(build::kDemoPackageSize);
  c.edit(f);
  std::unique_ptr<Child> run = f.start({"pkg.bin", "out", "new.bin"}, c.stop);
  ASSERT_TRUE(run->waitStopped());
  c.change(f);
  run->resume();
  const Finished result = run->finish();
  EXPECT_EQ(result.status, 2) << result.errors;
  EXPECT_EQ(result.errors, "kelbo-pack: pkg.bin changed while it was read; nothing written\n");
  EXPECT_EQ(f.entries(), std::vector<std::string>{});
}

const auto kNoEdit = [](Folder&) {};
// A string of the same length changed, as a user's edit.
const auto kEditString = [](Folder& f) {
  std::string text = test::asText(f.dir.read("out/lang_001.txt"));
  text.replace(text.find("Videos"), 6, "Movies");
  f.dir.write("out/lang_001.txt", test::asBytes(text));
};
// Bytes in the middle of the firmware image rewritten in place, as dd conv=notrunc does.
const auto kRewrite = [](Folder& f) { overwrite(f / "pkg.bin", 0x9000, Bytes(0x800, 0x5A)); };
// Another package of the same size copied over it, as cp does: emptied, then written.
const auto kCopyOver = [](Folder& f) {
  Bytes other = f.original();
  other[0x20000] ^= 0xFF;
  std::ofstream(f / "pkg.bin", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(other.data()),
             static_cast<std::streamsize>(other.size()));
};
const auto kShrink = [](Folder& f) { fs::resize_file(f / "pkg.bin", f.originalSize / 3); };
// Another file renamed to its name.
const auto kReplace = [](Folder& f) {
  f.dir.write("other.bin", f.original());
  fs::rename(f / "other.bin", f / "pkg.bin");
};

INSTANTIATE_TEST_SUITE_P(
    Cases, PackWhileOriginalChanges,
    testing::Values(ChangeCase{"RewrittenBeforeTheFilesAreCompared", "listed", kNoEdit, kRewrite},
                    ChangeCase{"ShrunkBeforeAnEditedFileIsCompared", "listed", kEditString,
                               kShrink},
                    ChangeCase{"ShrunkBeforeTheFilesAreCompared", "listed", kNoEdit, kShrink},
                    ChangeCase{"CopiedOverAfterTheCompare", "compared", kEditString, kCopyOver},
                    ChangeCase{"ShrunkAfterTheCompare", "compared", kNoEdit, kShrink},
                    ChangeCase{"RewrittenAfterOutWasWritten", "written", kEditString, kRewrite},
                    ChangeCase{"ShrunkAfterOutWasWritten", "written", kNoEdit, kShrink},
                    ChangeCase{"ReplacedAfterOutWasWritten", "written", kNoEdit, kReplace},
                    // After OUT is flushed to disk, right before it gets its name.
                    ChangeCase{"RewrittenAfterOutWasFlushed", "flushed", kEditString, kRewrite},
                    ChangeCase{"ShrunkAfterOutWasFlushed", "flushed", kNoEdit, kShrink},
                    ChangeCase{"ReplacedAfterOutWasFlushed", "flushed", kNoEdit, kReplace}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// OUT's name: given only while it is free, with its folder's rules, whatever the temporary file.

class PackOutput : public testing::TestWithParam<bool> {
 protected:
  bool named() const { return GetParam(); }
};

TEST_P(PackOutput, OfTwoRacingRunsOneWinsAndTheOtherSaysOutExists) {
  Folder f(build::kDemoPackageSize);
  std::unique_ptr<Child> first = f.start({"pkg.bin", "out", "new.bin"}, "written", named());
  std::unique_ptr<Child> second = f.start({"pkg.bin", "out", "new.bin"}, "written", named());
  ASSERT_TRUE(first->waitStopped());
  ASSERT_TRUE(second->waitStopped());  // both past the early check, OUT written
  second->resume();
  const Finished won = second->finish();
  first->resume();
  const Finished lost = first->finish();
  EXPECT_EQ(won.status, 0) << won.errors;
  EXPECT_EQ(lost.status, 2);
  EXPECT_EQ(lost.errors, "kelbo-pack: new.bin: exists; give --force to replace it\n");
  EXPECT_EQ(f.dir.read("new.bin"), f.unedited());
  EXPECT_EQ(f.entries(), std::vector<std::string>{"new.bin"});
}

TEST_P(PackOutput, AFileGivenOutsNameMeanwhileIsKept) {
  Folder f(build::kDemoPackageSize);
  std::unique_ptr<Child> run = f.start({"pkg.bin", "out", "new.bin"}, "written", named());
  ASSERT_TRUE(run->waitStopped());
  f.dir.write("new.bin", Bytes{'m', 'i', 'n', 'e'});
  run->resume();
  const Finished result = run->finish();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.errors, "kelbo-pack: new.bin: exists; give --force to replace it\n");
  EXPECT_EQ(f.dir.read("new.bin"), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(f.entries(), std::vector<std::string>{"new.bin"});
}

TEST_P(PackOutput, ForceKeepsTheReplacedFilesPermissions) {
  Folder f(build::kDemoPackageSize);
  f.dir.write("new.bin", Bytes{1, 2, 3});
  fs::permissions(f / "new.bin", fs::perms::owner_read | fs::perms::owner_write);
  std::unique_ptr<Child> run = f.start({"--force", "pkg.bin", "out", "new.bin"}, "", named());
  const Finished result = run->finish();
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(f.dir.read("new.bin"), f.unedited());
  EXPECT_EQ(fs::status(f / "new.bin").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(f.entries(), std::vector<std::string>{"new.bin"});
}

TEST_P(PackOutput, ANewOutGetsThePermissionsOfAnyNewFile) {
  Folder f(build::kDemoPackageSize);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const Finished result = f.start({"pkg.bin", "out", "new.bin"}, "", named())->finish();
  ASSERT_EQ(result.status, 0) << result.errors;
  struct stat info {};
  ASSERT_EQ(::stat((f / "new.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
}

TEST_P(PackOutput, AnOutNameAsLongAsTheFileSystemTakes) {
  Folder f(build::kDemoPackageSize);
  const std::string name = std::string(251, 'n') + ".bin";  // 255 characters
  const Finished result = f.start({"pkg.bin", "out", name}, "", named())->finish();
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(f.dir.read(name), f.unedited());
  EXPECT_EQ(f.entries(), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Temporary, PackOutput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Named" : "Unnamed");
                         });

// ---------------------------------------------------------------------------------------------
// A run ended by a signal leaves no OUT and no temporary file.

struct InterruptCase {
  const char* name;
  const char* stop;
  int signal;
  bool named;
};

class PackInterrupted : public testing::TestWithParam<InterruptCase> {};

TEST_P(PackInterrupted, LeavesNothingBehind) {
  const InterruptCase& c = GetParam();
  Folder f(build::kDemoPackageSize);
  kEditString(f);
  std::unique_ptr<Child> run = f.start({"pkg.bin", "out", "new.bin"}, c.stop, c.named);
  ASSERT_TRUE(run->waitStopped());
  const std::vector<std::string> during = f.entries();
  if (c.named && std::string(c.stop) == "written") {
    // The named temporary file is there, to be removed by the signal's handler.
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].rfind(".kelbo-pack-", 0), 0u) << during[0];
  } else {
    EXPECT_EQ(during, std::vector<std::string>{});  // the unnamed file has no name to leave
  }
  run->signal(c.signal);
  run->resume();
  const Finished result = run->finish();
  EXPECT_EQ(result.signal, c.signal);
  EXPECT_EQ(f.entries(), std::vector<std::string>{});
  EXPECT_EQ(f.dir.read("pkg.bin"), f.original());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackInterrupted,
    testing::Values(InterruptCase{"KilledAfterWriting", "written", SIGKILL, false},
                    InterruptCase{"KilledBeforeWriting", "compared", SIGKILL, false},
                    InterruptCase{"InterruptedAfterWriting", "written", SIGINT, false},
                    InterruptCase{"InterruptedAfterWritingANamedFile", "written", SIGINT, true},
                    InterruptCase{"TerminatedAfterWritingANamedFile", "written", SIGTERM, true},
                    InterruptCase{"HungUpAfterWritingANamedFile", "written", SIGHUP, true}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Folders built to make kelbo-pack run out of memory or time: the peak resident memory stays
// within ORIGINAL's size and 32 MiB.

// A PNG of grey pixels, all 0, with `chunks` written before the image data.
Bytes png(uint32_t width, uint32_t height, int bitDepth,
          const std::vector<std::pair<std::string, Bytes>>& chunks = {}) {
  Bytes file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t size) {
        auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (const auto& [type, data] : chunks) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(type.c_str()), data.data(), data.size());
  }
  std::vector<uint8_t> row(png_get_rowbytes(png, info), 0);
  for (uint32_t y = 0; y < height; ++y) {
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

// A zTXt chunk's data: `size` bytes of text, compressed.
Bytes compressedText(size_t size) {
  const std::vector<uint8_t> text(size, 'z');
  uLongf length = compressBound(static_cast<uLong>(size));
  Bytes data{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const size_t head = data.size();
  data.resize(head + length);
  if (compress2(data.data() + head, &length, text.data(), static_cast<uLong>(size), 9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  data.resize(head + length);
  return data;
}

void putBe(Bytes& bytes, uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i) {
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// An ILBM of 24 planes, ByteRun1-compressed, every pixel black.
Bytes deepIlbm(uint32_t width, uint32_t height) {
  Bytes body;
  const uint32_t rowBytes = 2 * ((width + 15) / 16);
  for (uint32_t row = 0; row < height * 24; ++row) {
    for (uint32_t done = 0; done < rowBytes; done += 128) {
      body.push_back(static_cast<uint8_t>(-127));  // 128 times the next byte
      body.push_back(0);
    }
  }
  Bytes file{'F', 'O', 'R', 'M'};
  putBe(file, static_cast<uint32_t>(4 + 28 + 8 + body.size()), 4);
  file.insert(file.end(), {'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D'});
  putBe(file, 20, 4);
  putBe(file, width, 2);
  putBe(file, height, 2);
  putBe(file, 0, 4);                       // position
  file.insert(file.end(), {24, 0, 1, 0});  // planes, masking, ByteRun1, pad
  putBe(file, 0, 2);                       // transparent colour
  file.insert(file.end(), {1, 1});
  putBe(file, width, 2);
  putBe(file, height, 2);
  file.insert(file.end(), {'B', 'O', 'D', 'Y'});
  putBe(file, static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// 40 bytes: a FORM and a BMHD of 11 x 11 pixels that both declare almost 4 GiB.
Bytes hugeBmhd() {
  Bytes file{'F', 'O', 'R', 'M'};
  putBe(file, 0xFFFFFFF0, 4);
  file.insert(file.end(), {'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D'});
  putBe(file, 0xFFFFFFF0, 4);
  putBe(file, 11, 2);
  putBe(file, 11, 2);
  file.resize(40, 0);
  file[28] = 1;  // one plane
  return file;
}

// Makes a file of the folder `size` bytes long with zeros behind it, without writing them.
void padTo(const Folder& f, const std::string& name, uintmax_t size) {
  fs::resize_file(f / ("out/" + name), size);
}

struct BombCase {
  const char* name;
  size_t packageSize;  // of the demo package
  std::function<void(Folder&)> edit;
  int status;
  std::string message;  // in standard error, or, for status 0, in standard output
};

class PackBombs : public testing::TestWithParam<BombCase> {};

TEST_P(PackBombs, StayWithinTheirMemory) {
  const BombCase& c = GetParam();
  Folder f(c.packageSize);
  c.edit(f);
  ::malloc_trim(0);  // the test's freed memory back to the system before the fork
  // Edits this wide move what kelbo finds; the memory is what is measured here.
  const Finished result = f.start({"--allow-layout-change", "pkg.bin", "out", "new.bin"})->finish();
  EXPECT_EQ(result.status, c.status) << result.errors;
  const std::string& shown = c.status == 0 ? result.output : result.errors;
  EXPECT_NE(shown.find(c.message), std::string::npos)
      << "missing: " << c.message << "\nin: " << shown;
  if (!kSanitized) {
    const long limitKib = static_cast<long>(f.originalSize / 1024) + 32 * 1024;
    EXPECT_LE(result.peakKib, limitKib);
  }
}

// Every `step`th byte of fw_all.bin (from the first) changed.
std::function<void(Folder&)> flipFirmware(size_t step) {
  return [step](Folder& f) {
    Bytes image = f.dir.read("out/fw_all.bin");
    for (size_t i = 0; i + 1 < image.size(); i += step) {
      image[i] ^= 0x5A;
    }
    f.dir.write("out/fw_all.bin", image);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackBombs,
    testing::Values(
        BombCase{"APngDeclaringAHugePicture", build::kDemoPackageSize,
                 [](Folder& f) { f.dir.write("out/image001.png", png(8192, 4096, 1)); }, 1,
                 "out/image001.png: the picture is 8192 x 4096 pixels, the image 11 x 11"},
        BombCase{"AnIlbmOf24PlanesDeclaringAHugePicture", build::kDemoPackageSize,
                 [](Folder& f) { f.dir.write("out/image001.lbm", deepIlbm(8192, 4096)); }, 1,
                 "out/image001.lbm: the picture is 8192 x 4096 pixels, the image 11 x 11"},
        BombCase{
            "AnIlbmWhoseBmhdDeclaresFourGibibytes", build::kDemoPackageSize,
            [](Folder& f) { f.dir.write("out/image001.lbm", hugeBmhd()); }, 1,
            "out/image001.lbm: FORM length 4294967280 runs past the end of the file (40 bytes)"},
        BombCase{"KelbosIlbmPaddedWithZeros", build::kDemoPackageSize,
                 [](Folder& f) { padTo(f, "image001.lbm", uintmax_t{255} << 20); }, 0,
                 "0 pieces changed"},
        BombCase{"APaddedPngBesideAPaddedIlbm", build::kDemoPackageSize,
                 [](Folder& f) {
                   f.dir.write("out/image001.png", png(11, 11, 8));
                   padTo(f, "image001.png", uintmax_t{255} << 20);
                   padTo(f, "image001.lbm", uintmax_t{255} << 20);
                 },
                 0, "image001.lbm         "},
        BombCase{"APngFullOfCompressedText", build::kDemoPackageSize,
                 [](Folder& f) {
                   const Bytes text = compressedText(size_t{8} << 20);
                   std::vector<std::pair<std::string, Bytes>> chunks(1000, {"zTXt", text});
                   f.dir.write("out/image001.png", png(11, 11, 8, chunks));
                 },
                 0, "image001.lbm         "},
        BombCase{"EveryThirtyFourthFirmwareByteChanged", size_t{16} << 20, flipFirmware(34), 0,
                 "1 piece changed"},
        BombCase{"EveryFirmwareByteChanged", size_t{16} << 20, flipFirmware(1), 0,
                 "1 piece changed"}),
    [](const testing::TestParamInfo<BombCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelbo
