// libFuzzer target: every phase over the input as a package, in both font modes, through the
// run that lists its pieces instead of writing them (the path kelbo-pack takes), so that a
// fuzzing minute covers tens of thousands of packages. After each run it checks what holds for
// every input:
// - the status is 0 or 2;
// - the package's bytes are as they were;
// - every logged piece is accounted for: the listed pieces are the log's lines, one for one.
// One input in 32 (within a budget of output bytes) is also run for real in a scratch folder:
// the status is 0, 2 or 255 (run gives -1 for 255), the package file is unchanged, every file
// named in extract.log exists unless its creation was reported as failed, and extract.log is
// the listing's log byte for byte.
// Crashes, leaks, out-of-bounds access and undefined behaviour are the sanitizers' part.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/extraction_log.h"
#include "io/package_reader.h"
#include "io/seek_or_exit.h"
#include "main/run.h"
#include "run_budget.h"

namespace fs = std::filesystem;

namespace {

// Packages whose pieces add up to more than this are not run for real, for the fuzzer's speed.
constexpr uint64_t kOutputBudget = 16u << 20;

fs::path scratchRoot;
fs::path startFolder;  // where libFuzzer keeps its corpus and artifacts

void removeScratch() {
  std::error_code ignored;
  if (!scratchRoot.empty()) {
    fs::remove_all(scratchRoot, ignored);
  }
}

[[noreturn]] void fail(const std::string& what, const std::string& output) {
  fs::current_path(startFolder);
  std::fprintf(stderr, "contract broken: %s\n--- standard output of the run ---\n%s\n",
               what.c_str(), output.c_str());
  std::abort();
}

void writeFile(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void emptyFolder(const fs::path& dir) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    fs::remove_all(entry.path());
  }
}

// The names in extract.log after its header line; a name never holds a space.
std::vector<std::string> loggedNames(const std::string& log) {
  std::vector<std::string> names;
  std::istringstream lines(log);
  std::string line;
  std::getline(lines, line);  // the header line
  while (std::getline(lines, line)) {
    names.push_back(line.substr(0, line.find(' ')));
  }
  return names;
}

// One run with the package at `packagePath`; the current folder is the output folder. Gives
// extract.log's text, empty when the run made none.
std::string runOnce(const fs::path& packagePath, const std::string& input, bool oldFontMode) {
  std::vector<std::string> args{packagePath.string()};
  if (oldFontMode) {
    args.push_back("/old");
  }
  kelbo::Console console;
  const int status = kelbo::run(args, console, stderr);
  const std::string& output = console.text();
  if (status != 0 && status != kelbo::kSeekFailureStatus && status != kelbo::kLogFailureStatus) {
    fail("exit status " + std::to_string(status), output);
  }
  if (readFile(packagePath) != input) {
    fail("the package changed", output);
  }
  if (!fs::exists("extract.log")) {
    return {};  // the package was rejected before the log, or the log could not be created
  }
  const std::string log = readFile("extract.log");
  for (const std::string& name : loggedNames(log)) {
    if (!fs::exists(name) && output.find("File [" + name + "] open error") == std::string::npos) {
      fail("logged file " + name + " is missing", output);
    }
  }
  return log;
}

// The run that writes nothing, over the package in memory.
kelbo::PieceListing listOnce(const std::string& input, bool oldFontMode) {
  kelbo::PackageReader package(std::vector<uint8_t>(input.begin(), input.end()));
  kelbo::PieceListing listing = kelbo::listPieces(package, oldFontMode);
  const std::string mode = oldFontMode ? " (/old)" : "";
  if (listing.status != 0 && listing.status != 2) {
    fail("listing status " + std::to_string(listing.status) + mode, listing.log);
  }
  const std::span<const uint8_t> bytes = package.bytes();
  if (bytes.size() != input.size() ||
      (!input.empty() && std::memcmp(bytes.data(), input.data(), input.size()) != 0)) {
    fail("the package changed" + mode, listing.log);
  }
  std::string expected = kelbo::ExtractionLog::inMemory().text();
  for (const kelbo::Piece& piece : listing.pieces) {
    expected += kelbo::formatLogLine(piece.name, piece.pos, piece.count, 255) + "\r\n";
  }
  if (expected != listing.log) {
    fail("the listed pieces are not the log's lines" + mode, listing.log);
  }
  return listing;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/kelbo-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  scratchRoot = pattern;
  fs::create_directory(scratchRoot / "in");
  fs::create_directory(scratchRoot / "out");
  startFolder = fs::current_path();
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const kelbo::PieceListing listed = listOnce(input, false);
  const kelbo::PieceListing listedOld = listOnce(input, true);

  // Now and then the same package for real: the files kelbo writes, and the log it writes
  // equal to the listing's.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ data[i]) * 16777619u;
  }
  if (hash % 32 != 0 || kelbo::fuzz::declaredOutputBytes({data, size}) > kOutputBudget) {
    return 0;
  }
  const fs::path out = scratchRoot / "out";
  fs::current_path(out);  // the run writes into the current folder

  // Default mode, the package in a folder of its own.
  emptyFolder(out);
  const fs::path package = scratchRoot / "in" / "package.bin";
  writeFile(package, data, size);
  const std::string log = runOnce(package, input, false);
  if (!log.empty() && log != listed.log) {
    fail("extract.log differs from the listing", log);
  }

  // /old mode, the package inside the output folder under the name of the firmware image, so
  // that the run must refuse to write over it.
  emptyFolder(out);
  const fs::path inside = out / "fw_all.bin";
  writeFile(inside, data, size);
  const std::string logOld = runOnce(inside, input, true);
  if (!logOld.empty() && logOld != listedOld.log) {
    fail("extract.log differs from the listing (/old)", logOld);
  }
  fs::current_path(startFolder);
  return 0;
}
