// libFuzzer target: the whole run over the input as a package, in both font modes, in a
// scratch folder. After each run it checks what holds for every input:
// - the status is 0, 2 or 255 (run gives -1 for 255);
// - the package file is byte for byte as it was;
// - every file named in extract.log exists, unless its creation was reported as failed.
// Crashes, leaks, out-of-bounds access and undefined behaviour are the sanitizers' part.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/seek_or_exit.h"
#include "main/run.h"
#include "run_budget.h"

namespace fs = std::filesystem;

namespace {

// Packages whose pieces add up to more than this are skipped, for the fuzzer's speed.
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

// One run with the package at `packagePath`; the current folder is the output folder.
void runOnce(const fs::path& packagePath, const std::string& input, bool oldFontMode) {
  std::vector<std::string> args{packagePath.string()};
  if (oldFontMode) {
    args.push_back("/old");
  }
  kelbo::Console console;
  const int status = kelbo::run(args, console);
  const std::string& output = console.text();
  if (status != 0 && status != kelbo::kSeekFailureStatus && status != kelbo::kLogFailureStatus) {
    fail("exit status " + std::to_string(status), output);
  }
  if (readFile(packagePath) != input) {
    fail("the package changed", output);
  }
  if (!fs::exists("extract.log")) {
    return;  // the package was rejected before the log, or the log could not be created
  }
  for (const std::string& name : loggedNames(readFile("extract.log"))) {
    if (!fs::exists(name) && output.find("File [" + name + "] open error") == std::string::npos) {
      fail("logged file " + name + " is missing", output);
    }
  }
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
  if (kelbo::fuzz::declaredOutputBytes({data, size}) > kOutputBudget) {
    return -1;  // too large to write at fuzzing speed; kept out of the corpus
  }
  const std::string input(reinterpret_cast<const char*>(data), size);
  const fs::path out = scratchRoot / "out";
  fs::current_path(out);  // the run writes into the current folder

  // Default mode, the package in a folder of its own.
  emptyFolder(out);
  const fs::path package = scratchRoot / "in" / "package.bin";
  writeFile(package, data, size);
  runOnce(package, input, false);

  // /old mode, the package inside the output folder under the name of the firmware image, so
  // that the run must refuse to write over it.
  emptyFolder(out);
  const fs::path inside = out / "fw_all.bin";
  writeFile(inside, data, size);
  runOnce(inside, input, true);
  fs::current_path(startFolder);
  return 0;
}
