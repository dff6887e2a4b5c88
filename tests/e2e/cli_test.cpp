// kelbo as a Unix tool, run as a user runs it (its exit statuses are in exit_status_test.cpp):
// the standard error lines, --list and --json (no file written, the JSON valid against its schema
// and equal to the run that writes), -C, --png, --help, --version and the progress line on a
// terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "io/folder_record.h"
#include "package_builder/demo_package.h"
#include "support/filter_program.h"
#include "support/ilbm_decoder.h"
#include "support/random_packages.h"
#include "support/run_kelbo.h"
#include "support/sample_packages.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using build::Bytes;
using test::ProcessResult;
using test::runKelbo;
using test::ScratchDir;
using Json = nlohmann::json;
using Names = std::vector<std::string>;

// The packages the options are tried on, each with its name for the tests.
struct Sample {
  std::string label;
  Bytes package;
};

std::vector<Sample> samples() {
  const Bytes demo = build::buildDemoPackage();
  std::vector<Sample> out;
  out.push_back({"Demo", demo});
  out.push_back({"DemoCutShort", Bytes(demo.begin(), demo.begin() + 100000)});
  out.push_back(
      {"Plain", build::buildPackage(test::recipeWithP1(0x4010, test::plainFirmware(64)))});
  out.push_back({"LoaderBeforeTheStart",
                 build::buildPackage(test::recipeWithP1(0x100, test::plainFirmware(64)))});
  build::PackageRecipe badRecord = test::recipeWithP1(0x4010, test::plainFirmware(64));
  badRecord.secondBlockSize = 7;
  out.push_back({"SecondRecordMismatch", build::buildPackage(badRecord)});
  out.push_back({"NotAPackage", Bytes{'P', 'K', 3, 4, 0, 0, 0}});
  out.push_back({"Empty", Bytes{}});
  return out;
}

void PrintTo(const Sample& sample, std::ostream* out) {
  *out << sample.label;
}

std::string sampleName(const testing::TestParamInfo<Sample>& info) {
  return info.param.label;
}

// One line of extract.log as kelbo writes it, without its line end.
std::string logLine(const Json& piece) {
  char text[128];
  std::snprintf(text, sizeof text, "%-20s %08X %08X FF", piece["name"].get<std::string>().c_str(),
                static_cast<unsigned>(piece["offset"].get<int64_t>()),
                static_cast<unsigned>(piece["count"].get<int64_t>()));
  return text;
}

Names logLines(const std::string& log) {
  Names lines;
  std::istringstream in(log);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

ProcessResult validate(const fs::path& document) {
  const std::optional<fs::path> python = test::findProgram("python3");
  if (!python) {
    return {127, "", "python3 is not installed"};
  }
  return test::runProgram(
      fs::current_path(), python->string(),
      {std::string(KELBO_SOURCE_DIR) + "/tools/validate_json.py", "--closed",
       std::string(KELBO_SOURCE_DIR) + "/docs/layout.schema.json", document.string()});
}

// What --json printed (`json`) against the run that writes (`run`, in `written`): the same
// lines of extract.log, the same standard output, the same status.
void expectJsonSaysTheRun(const ProcessResult& json, const ProcessResult& run,
                          ScratchDir& written) {
  const Json doc = Json::parse(json.output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << json.output;
  Names jsonLines;
  for (const Json& piece : doc["pieces"]) {
    jsonLines.push_back(logLine(piece));
  }
  EXPECT_EQ(jsonLines, logLines(written.readText("extract.log")));
  std::string messages;
  for (const Json& message : doc["messages"]) {
    messages += message.get<std::string>();
  }
  EXPECT_EQ(messages, run.output);
  EXPECT_EQ(doc["status"], run.status);
  EXPECT_EQ(json.status, run.status);
}

class CliSample : public testing::TestWithParam<Sample> {};

// --json writes no file, validates, and says what the run that writes does: the same lines of
// extract.log, the same standard output, the same status.
TEST_P(CliSample, JsonIsTheRunThatWrites) {
  for (const bool old : {false, true}) {
    ScratchDir listed;
    listed.write("pkg.bin", GetParam().package);
    std::vector<std::string> args{"--json", "pkg.bin"};
    if (old) {
      args.push_back("/old");
    }
    const ProcessResult json = runKelbo(listed.path(), args);
    EXPECT_EQ(listed.files(), Names{"pkg.bin"}) << "--json writes no file";
    EXPECT_EQ(json.errors, "");

    std::ofstream(listed / "layout.json") << json.output;
    const ProcessResult valid = validate(listed / "layout.json");
    EXPECT_EQ(valid.status, 0) << valid.errors;

    ScratchDir written;
    written.write("pkg.bin", GetParam().package);
    const ProcessResult run =
        runKelbo(written.path(), old ? Names{"pkg.bin", "/old"} : Names{"pkg.bin"});
    expectJsonSaysTheRun(json, run, written);
  }
}

TEST_P(CliSample, ListWritesNoFileAndEndsAsTheRun) {
  ScratchDir listed;
  listed.write("pkg.bin", GetParam().package);
  const ProcessResult list = runKelbo(listed.path(), {"--list", "pkg.bin"});
  EXPECT_EQ(listed.files(), Names{"pkg.bin"});
  EXPECT_EQ(list.output.rfind("package   ", 0), 0u) << list.output;
  EXPECT_NE(list.output.find("\naddress map"), std::string::npos) << list.output;

  ScratchDir written;
  written.write("pkg.bin", GetParam().package);
  const ProcessResult run = runKelbo(written.path(), {"pkg.bin"});
  EXPECT_EQ(list.status, run.status);
  for (const std::string& line : logLines(written.readText("extract.log"))) {
    const std::string name = line.substr(0, line.find(' '));
    EXPECT_NE(list.output.find("\n" + name + " "), std::string::npos) << name;
  }
}

// -C DIR writes what a run in DIR writes, DIR and its parents created.
TEST_P(CliSample, DirectoryGetsTheSameFiles) {
  ScratchDir here;
  here.write("pkg.bin", GetParam().package);
  fs::create_directory(here / "in");
  const ProcessResult inside = runKelbo(here / "in", {"../pkg.bin"});
  const ProcessResult elsewhere = runKelbo(here.path(), {"-C", "a/b/out", "pkg.bin"});
  EXPECT_EQ(elsewhere.output, inside.output);
  EXPECT_EQ(elsewhere.status, inside.status);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(here / "in")) {
    names.push_back(entry.path().filename().string());
  }
  for (const std::string& name : names) {
    if (name == kRecordName) {
      continue;  // its times are the run's own
    }
    std::ifstream a(here / "in" / name, std::ios::binary);
    std::ifstream b(here / "a/b/out" / name, std::ios::binary);
    ASSERT_TRUE(b) << name << " missing";
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                           std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()))
        << name;
  }
  EXPECT_EQ(static_cast<size_t>(
                std::distance(fs::directory_iterator(here / "a/b/out"), fs::directory_iterator())),
            names.size());
  // Nothing written beside the package: only the two folders.
  EXPECT_EQ(here.files(), (Names{"a", "in", "pkg.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Packages, CliSample, testing::ValuesIn(samples()), sampleName);

// kelbo in_file [/old]: an ignored argument adds its line on standard error and changes no
// byte of standard output or of the files.
// --json of packages cut short: the version of the format, the bytes the package lacks at the
// top, and a first record that cannot be read whole is null with its reason in the messages.
struct CutCase {
  const char* label;
  size_t keep;              // bytes of the demo package kept, as head -c keeps them
  int64_t missing;          // missingBytes
  bool firstRecord;         // firstRecord is not null
  const char* lastMessage;  // the last message
};

TEST(CliJson, APackageCutShortSaysWhatItLacks) {
  const Bytes demo = build::buildDemoPackage();
  const CutCase cases[] = {
      {"whole", demo.size(), 0, true, nullptr},
      {"inside the firmware image", 200000, int64_t(demo.size()) - 200000, true, nullptr},
      {"inside the first record: right magic, 30 bytes", 30, 30, false, "Size's Mismatch\n"},
      {"the magic alone", 4, 56, false, "Size's Mismatch\n"},
      {"inside the second record", 0x704B - 5, 5, true, "Size's Mismatch\n"},
      {"a wrong magic", 30, 0, false, "Invalid magic\n"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    Bytes bytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(c.keep));
    if (std::string(c.label) == "a wrong magic") {
      bytes[0] = 'X';
    }
    dir.write("pkg.bin", bytes);
    const ProcessResult json = runKelbo(dir.path(), {"--json", "pkg.bin"});
    const Json doc = Json::parse(json.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.output;
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["missingBytes"], c.missing);
    EXPECT_EQ(!doc["package"]["firstRecord"].is_null(), c.firstRecord);
    if (c.lastMessage != nullptr) {
      EXPECT_EQ(doc["messages"].back(), c.lastMessage);
    }
    const fs::path path = dir / "doc.json";
    std::ofstream(path, std::ios::binary) << json.output;
    const ProcessResult valid = validate(path);
    EXPECT_EQ(valid.status, 0) << valid.errors;
  }
}

TEST(CliPlainForm, IgnoredArgumentsChangeNothingButStandardError) {
  ScratchDir plain;
  ScratchDir hinted;
  plain.write("pkg.bin", build::buildDemoPackage());
  hinted.write("pkg.bin", build::buildDemoPackage());
  const ProcessResult a = runKelbo(plain.path(), {"pkg.bin"});
  const ProcessResult b = runKelbo(hinted.path(), {"pkg.bin", "/OLD", "more"});
  EXPECT_EQ(b.output, a.output);
  EXPECT_EQ(b.status, a.status);
  EXPECT_EQ(b.errors,
            "kelbo: ignoring argument '/OLD' (did you mean /old?)\n"
            "kelbo: ignoring argument 'more'\n");
  EXPECT_EQ(hinted.files(), plain.files());
  for (const std::string& name : plain.files()) {
    if (name == kRecordName) {
      continue;  // its times are the run's own
    }
    EXPECT_EQ(hinted.read(name), plain.read(name)) << name;
  }
}

TEST(CliPlainForm, DoubleDashOpensANameThatLooksLikeAnOption) {
  ScratchDir dir;
  dir.write("-odd-name.bin", build::buildDemoPackage());
  const ProcessResult result = runKelbo(dir.path(), {"--", "-odd-name.bin"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_TRUE(dir.exists("fw_all.bin"));
}

TEST(CliTexts, HelpAndVersion) {
  ScratchDir dir;
  const ProcessResult help = runKelbo(dir.path(), {"-h"});
  EXPECT_EQ(help.output.rfind("Usage: kelbo [OPTION]... PACKAGE [/old]\n", 0), 0u);
  EXPECT_NE(help.output.find("Exit status:"), std::string::npos);
  const ProcessResult version = runKelbo(dir.path(), {"--version"});
  EXPECT_EQ(version.output.rfind("kelbo ", 0), 0u);
  EXPECT_TRUE(dir.files().empty());
  const ProcessResult packVersion = test::runProgram(dir.path(), KELBO_PACK_BINARY, {"--version"});
  EXPECT_EQ(packVersion.status, 0);
  EXPECT_EQ(packVersion.output, "kelbo-pack" + version.output.substr(5));
}

// --png: a picture beside each converted image of depth 1, 2 or 4, with the .lbm's pixels;
// extract.log and kelbo-pack do not see them.
TEST(CliPng, PicturesBesideTheImages) {
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage());
  const ProcessResult with = runKelbo(dir.path(), {"--png", "-C", "png", "pkg.bin"});
  const ProcessResult without = runKelbo(dir.path(), {"-C", "plain", "pkg.bin"});
  EXPECT_EQ(with.output, without.output);
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(dir.readText("png/extract.log"), dir.readText("plain/extract.log"));
  const std::optional<fs::path> pngtopnm = test::findProgram("pngtopnm");
  const std::optional<fs::path> ilbmtoppm = test::findIlbmDecoder();
  ASSERT_TRUE(pngtopnm && ilbmtoppm) << "netpbm is needed";
  for (int n = 1; n <= 13; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "image%03d", n);
    const fs::path png = dir / "png" / (std::string(name) + ".png");
    ASSERT_TRUE(fs::exists(png)) << png;
    const test::FilterRun ppm = test::runFilter(*pngtopnm, {}, png, dir / "png.pnm");
    ASSERT_TRUE(ppm.ok) << ppm.messages;
    const test::DecodeResult ilbm =
        test::decodeIlbm(*ilbmtoppm, dir / "png" / (std::string(name) + ".lbm"));
    ASSERT_TRUE(ilbm.picture) << ilbm.error;
    std::ifstream in(dir / "png.pnm", std::ios::binary);
    std::string magic;
    unsigned width = 0;
    unsigned height = 0;
    unsigned maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    ASSERT_EQ(magic, "P5");
    ASSERT_EQ(width, ilbm.picture->width);
    ASSERT_EQ(height, ilbm.picture->height);
    for (uint32_t row = 0; row < height; ++row) {
      for (uint32_t x = 0; x < width; ++x) {
        const auto grey = static_cast<uint8_t>(in.get());
        ASSERT_EQ(ilbm.picture->sample(x, row, 0), grey) << name << " " << x << "," << row;
      }
    }
  }
  const ProcessResult packWith =
      test::runProgram(dir.path(), KELBO_PACK_BINARY, {"--check", "pkg.bin", "png", "a.bin"});
  const ProcessResult packWithout =
      test::runProgram(dir.path(), KELBO_PACK_BINARY, {"--check", "pkg.bin", "plain", "a.bin"});
  EXPECT_EQ(packWith.status, 0) << packWith.errors;
  EXPECT_EQ(packWith.output, packWithout.output);
  EXPECT_NE(packWith.output.find(", 0 pieces changed,"), std::string::npos) << packWith.output;
}

// A picture that cannot be written is said on standard error; standard output, extract.log and
// the status stay those of a run without pictures.
TEST(CliPng, PictureThatCannotBeWritten) {
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage());
  fs::create_directories(dir / "png/image003.png");
  const ProcessResult with = runKelbo(dir.path(), {"--png", "-C", "png", "pkg.bin"});
  const ProcessResult without = runKelbo(dir.path(), {"-C", "plain", "pkg.bin"});
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.output, without.output);
  EXPECT_EQ(with.errors, "kelbo: png/image003.png: picture not written: Is a directory\n");
  EXPECT_EQ(dir.readText("png/extract.log"), dir.readText("plain/extract.log"));
  EXPECT_TRUE(fs::is_regular_file(dir / "png/image004.png"));
}

// The progress line, under a pseudo-terminal (script(1)): drawn on a terminal once the delay
// has passed (set to 0 here, in the programs built for the tests with their seams), erased at
// the end; never in a pipe.
TEST(CliProgress, OnATerminalOnly) {
  const std::optional<fs::path> script = test::findProgram("script");
  ASSERT_TRUE(script) << "script (bsdutils) is needed";
  ScratchDir dir;
  dir.write("pkg.bin", build::buildDemoPackage(8 << 20));
  const std::string command = "KELBO_PROGRESS_DELAY_MS=0 " + std::string(KELBO_SEAMED_BINARY) +
                              " -C out pkg.bin >/dev/null";
  const ProcessResult terminal =
      test::runProgram(dir.path(), script->string(), {"-qec", command, "/dev/null"});
  EXPECT_EQ(terminal.status, 0);
  EXPECT_NE(terminal.output.find("\rkelbo: "), std::string::npos) << terminal.output;
  EXPECT_NE(terminal.output.find(" written\x1b[K"), std::string::npos);
  EXPECT_NE(terminal.output.find("\r\x1b[K"), std::string::npos);

  const ProcessResult piped =
      test::runProgram(dir.path(), "/bin/sh",
                       {"-c", "KELBO_PROGRESS_DELAY_MS=0 " + std::string(KELBO_SEAMED_BINARY) +
                                  " -C piped pkg.bin"});
  EXPECT_EQ(piped.errors, "");
  // Standard output on the same terminal: the line is erased before any of it is shown, so
  // that without the line's drawings the terminal holds standard output unchanged.
  const ProcessResult shared = test::runProgram(
      dir.path(), script->string(),
      {"-qec",
       "KELBO_PROGRESS_DELAY_MS=0 " + std::string(KELBO_SEAMED_BINARY) + " -C shared pkg.bin",
       "/dev/null"});
  const ProcessResult plain = runKelbo(dir.path(), {"-C", "plain", "pkg.bin"});
  std::string shown;
  for (size_t at = 0; at < shared.output.size();) {
    if (shared.output.compare(at, 4, "\r\x1b[K") == 0) {
      at += 4;
    } else if (shared.output.compare(at, 8, "\rkelbo: ") == 0) {
      const size_t end = shared.output.find("\x1b[K", at);
      ASSERT_NE(end, std::string::npos);
      // Erased, or drawn anew in place.
      ASSERT_TRUE(shared.output.compare(end + 3, 4, "\r\x1b[K") == 0 ||
                  shared.output.compare(end + 3, 8, "\rkelbo: ") == 0)
          << "not erased at " << end;
      at = end + 3;
    } else if (shared.output.compare(at, 2, "\r\n") == 0) {
      shown += '\n';
      at += 2;
    } else {
      shown += shared.output[at++];
    }
  }
  EXPECT_NE(shared.output.find("\rkelbo: "), std::string::npos);
  EXPECT_EQ(shown, plain.output);

  // kelbo-pack's line, over each stage of the run: discovery on the package, the files
  // compared, the new package composed.
  const std::string pack = "KELBO_PROGRESS_DELAY_MS=0 " + std::string(KELBO_PACK_PAUSED_BINARY) +
                           " --check pkg.bin out a.bin >/dev/null";
  const ProcessResult packTerminal =
      test::runProgram(dir.path(), script->string(), {"-qec", pack, "/dev/null"});
  EXPECT_EQ(packTerminal.status, 0) << packTerminal.output;
  for (const char* stage :
       {"\rkelbo-pack: finding the pieces of pkg.bin: 0% (0.0 of 8.0 MiB)",
        "\rkelbo-pack: comparing the files: ", "\rkelbo-pack: composing a.bin: "}) {
    EXPECT_NE(packTerminal.output.find(stage), std::string::npos) << stage << packTerminal.output;
  }
  EXPECT_NE(packTerminal.output.find("\r\x1b[K"), std::string::npos);
  const ProcessResult packPiped =
      test::runProgram(dir.path(), "/bin/sh",
                       {"-c", "KELBO_PROGRESS_DELAY_MS=0 " + std::string(KELBO_PACK_PAUSED_BINARY) +
                                  " --check pkg.bin out a.bin"});
  EXPECT_EQ(packPiped.status, 0);
  EXPECT_EQ(packPiped.errors, "");
}

struct BlockedRun {
  int status = -1;
  std::string output;
};

// Runs kelbo with `args` in `dir` with its standard output into a pipe that nobody reads until
// it is full, then cuts pkg.bin to `size` bytes while kelbo waits, then reads the rest. Standard
// error goes to dir/stderr.txt.
BlockedRun runBlockedThenCut(const ScratchDir& dir, const std::vector<std::string>& args,
                             uintmax_t size) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  std::vector<char*> argv{const_cast<char*>(KELBO_BINARY)};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    const int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::chdir(dir.path().c_str()) != 0 || err < 0) {
      ::_exit(127);
    }
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(out[0]);
    ::execv(KELBO_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The pipe full: kelbo waits in a write of its standard output.
  EXPECT_TRUE(test::waitUntilPipeIsFull(out[0]));
  fs::resize_file(dir / "pkg.bin", size);

  BlockedRun run;
  char block[1 << 16];
  for (ssize_t got; (got = ::read(out[0], block, sizeof block)) != 0;) {
    if (got > 0) {
      run.output.append(block, static_cast<size_t>(got));
    }
  }
  ::close(out[0]);
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus));
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

// Status 3: the package is cut short while kelbo is blocked writing its standard output into a
// full pipe, in the middle of the font scan; the run ends with the line that says so.
TEST(CliChanged, PackageShrunkDuringTheRun) {
  // A font sign on every third byte: one "Found: ...h" line of 17 bytes each, far more than a
  // pipe and what kelbo gathers for its standard output hold together, so that kelbo still
  // reads the package while it waits for the pipe.
  Bytes firmware;
  for (int i = 0; i < 300000; ++i) {
    firmware.insert(firmware.end(), {0x24, 0x00, 0x00});
  }
  firmware.insert(firmware.end(), {0x11, 0x11, 0x11, 0x11});
  ScratchDir dir;
  dir.write("pkg.bin", build::buildPackage(test::recipeWithP1(0x4010, firmware)));

  const BlockedRun run = runBlockedThenCut(dir, {"-C", "out", "pkg.bin"}, 0x5000);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(dir.readText("stderr.txt"),
            "kelbo: pkg.bin changed while it was read; the files written may not match it\n");
  EXPECT_NE(run.output.find("\nFound: "), std::string::npos) << run.output.substr(0, 200);
  EXPECT_TRUE(dir.exists("out/extract.log"));
}

// The PO files of --po and --pot come from the run's own discovery and are written before the
// package is looked at again: a package cut during the font scan, after the languages, ends
// with status 3 over them too.
TEST(CliChanged, PoFilesAreWrittenBeforeTheCheck) {
  ScratchDir dir;
  // Code with a font candidate every 100 bytes: the scan prints far more than the pipe holds.
  dir.write("pkg.bin", build::buildDemoPackage(size_t{32} << 20, build::DemoCode::LiteralPools));
  const BlockedRun run =
      runBlockedThenCut(dir, {"-C", "out", "--po", "--pot", "pkg.bin"}, size_t{1} << 20);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(dir.readText("stderr.txt"),
            "kelbo: pkg.bin changed while it was read; the files written may not match it\n");
  for (const char* name : {"out/lang_001.po", "out/lang_008.po", "out/strings.pot"}) {
    EXPECT_TRUE(dir.exists(name)) << name;
  }
}

// --json of every package of the suite (the demo, the regression packages, generated ones, in
// both font modes) is valid against docs/layout.schema.json and says what the run that writes
// does: extract.log's lines, standard output and the status.
TEST(CliJson, EveryPackageOfTheSuite) {
  std::vector<Sample> packages = samples();
  for (const auto& entry : fs::directory_iterator(std::string(KELBO_TEST_DATA) + "/regressions")) {
    if (entry.path().extension() == ".bin") {
      std::ifstream in(entry.path(), std::ios::binary);
      packages.push_back(
          {entry.path().filename().string(),
           Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
  }
  for (test::GeneratedPackage& generated : test::randomPackages(20261216, 40)) {
    packages.push_back({generated.label, std::move(generated.bytes)});
  }

  ScratchDir documents;
  std::vector<std::string> paths;
  for (const Sample& sample : packages) {
    for (const bool old : {false, true}) {
      SCOPED_TRACE(sample.label + (old ? " /old" : ""));
      ScratchDir listed;
      listed.write("pkg.bin", sample.package);
      const Names args = old ? Names{"pkg.bin", "/old"} : Names{"pkg.bin"};
      Names jsonArgs{"--json"};
      jsonArgs.insert(jsonArgs.end(), args.begin(), args.end());
      const ProcessResult json = runKelbo(listed.path(), jsonArgs);
      EXPECT_EQ(listed.files(), Names{"pkg.bin"});

      ScratchDir written;
      written.write("pkg.bin", sample.package);
      const ProcessResult run = runKelbo(written.path(), args);
      expectJsonSaysTheRun(json, run, written);

      const std::string path =
          (documents / ("layout" + std::to_string(paths.size()) + ".json")).string();
      std::ofstream(path, std::ios::binary) << json.output;
      paths.push_back(path);
    }
  }
  const std::optional<fs::path> python = test::findProgram("python3");
  ASSERT_TRUE(python) << "python3 is needed";
  Names validatorArgs{std::string(KELBO_SOURCE_DIR) + "/tools/validate_json.py", "--closed",
                      std::string(KELBO_SOURCE_DIR) + "/docs/layout.schema.json"};
  validatorArgs.insert(validatorArgs.end(), paths.begin(), paths.end());
  const ProcessResult valid = test::runProgram(documents.path(), python->string(), validatorArgs);
  EXPECT_EQ(valid.status, 0) << valid.errors;
}

}  // namespace
}  // namespace kelbo
