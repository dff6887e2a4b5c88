// libFuzzer target: discovery over the input as a package, in both font modes, so that a
// fuzzing minute covers tens of thousands of packages. For every input it checks:
// - the package's bytes are as they were;
// - the layout is the plain discovery's, step for step (the fast path against its twin).
// One input in 32 (within a budget of output bytes) is also run for real in a scratch folder,
// in default mode with the package elsewhere and in /old mode with the package standing in the
// folder as fw_all.bin, whose file the run then cannot create: the status is 0, 2 or 255 (run
// gives -1 for 255), the package file is unchanged, every file named in extract.log exists
// unless its creation was reported as failed, and extract.log is what the layout says for the
// files that could and could not be created.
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
#include <variant>
#include <vector>

#include "forms/ilbm_writer.h"
#include "io/console.h"
#include "io/extraction_log.h"
#include "io/package_reader.h"
#include "main/diagnostics.h"
#include "main/layout_writer.h"
#include "main/run.h"
#include "package/discover_layout.h"
#include "support/plain_discovery.h"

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
  std::fprintf(stderr, "contract broken: %s\n--- output ---\n%s\n", what.c_str(), output.c_str());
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

// An upper bound of the bytes the pieces of `layout` make.
uint64_t outputBytes(const kelbo::Layout& layout) {
  uint64_t total = 0;
  for (const kelbo::LayoutEntry& step : layout.steps) {
    const auto* piece = std::get_if<kelbo::Piece>(&step);
    if (piece == nullptr) {
      continue;
    }
    total += 64;  // the log line
    const uint64_t count = piece->count > 0 ? static_cast<uint64_t>(piece->count) : 1;
    if (piece->kind == kelbo::ExtractKind::IMAGE) {
      const auto& image = std::get<kelbo::ImageDetail>(piece->detail);
      if (image.converted) {
        total += kelbo::ilbmFileSize(count - kelbo::ImageDescriptor::kSize, image.descriptor)
                     .value_or(0);
      }
    } else {
      total += 4 * count;
    }
  }
  return total;
}

// extract.log of a run over `layout` in which the file `uncreatable` cannot be created: every
// piece is logged, up to the first whose file was created and cannot be positioned.
std::string expectedLog(const kelbo::Layout& layout, const std::string& uncreatable) {
  std::string log(kelbo::kLogHeaderLine);
  for (const kelbo::LayoutEntry& step : layout.steps) {
    if (const auto* piece = std::get_if<kelbo::Piece>(&step)) {
      log += kelbo::formatLogLine(piece->name, piece->pos, piece->count, kelbo::kGap) + "\r\n";
      if (piece->seekFailure && piece->name != uncreatable) {
        break;
      }
    }
  }
  return log;
}

// One run with the package at `packagePath`; the current folder is the output folder.
void runOnce(const fs::path& packagePath, const std::string& input, bool oldFontMode,
             const std::string& expected) {
  std::vector<std::string> args{packagePath.string()};
  if (oldFontMode) {
    args.push_back("/old");
  }
  kelbo::Console console;
  const int status = kelbo::run(args, console, stderr);
  const std::string& output = console.text();
  if (status != kelbo::kStatusUnpacked && status != kelbo::kStatusNotUnpacked &&
      status != kelbo::kStatusPieceBefore && status != kelbo::kStatusLogFailure) {
    fail("exit status " + std::to_string(status), output);
  }
  if (readFile(packagePath) != input) {
    fail("the package changed", output);
  }
  const std::string log = readFile("extract.log");
  if (log != expected) {
    fail("extract.log differs from the layout's", log + "\n--- expected ---\n" + expected);
  }
  for (const std::string& name : loggedNames(log)) {
    if (!fs::exists(name) && output.find("File [" + name + "] open error") == std::string::npos) {
      fail("logged file " + name + " is missing", output);
    }
  }
}

// Discovery over the package in memory, against the plain twin.
kelbo::Layout discover(const std::string& input, bool oldFontMode) {
  const std::vector<uint8_t> bytes(input.begin(), input.end());
  const kelbo::PackageReader package(bytes);
  kelbo::Layout layout = kelbo::discoverLayout(package, oldFontMode);
  const std::string mode = oldFontMode ? " (/old)" : "";
  if (package.bytes().size() != input.size() ||
      (!input.empty() && std::memcmp(package.bytes().data(), input.data(), input.size()) != 0)) {
    fail("the package changed" + mode, "");
  }
  if (!(layout == kelbo::test::discoverLayoutPlainly(bytes, oldFontMode))) {
    fail("the layout differs from the plain discovery's" + mode, "");
  }
  return layout;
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
  const kelbo::Layout layout = discover(input, false);
  const kelbo::Layout layoutOld = discover(input, true);

  // Now and then the same package for real.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ data[i]) * 16777619u;
  }
  if (hash % 32 != 0 || outputBytes(layout) + outputBytes(layoutOld) > kOutputBudget) {
    return 0;
  }
  const fs::path out = scratchRoot / "out";
  fs::current_path(out);  // the run writes into the current folder

  // Default mode, the package in a folder of its own: every file can be created.
  emptyFolder(out);
  const fs::path package = scratchRoot / "in" / "package.bin";
  writeFile(package, data, size);
  runOnce(package, input, false, expectedLog(layout, ""));

  // /old mode, the package inside the output folder under the name of the firmware image, so
  // that the run must refuse to write over it, and goes on past that piece.
  emptyFolder(out);
  const fs::path inside = out / kelbo::kFirmwareImageName;
  writeFile(inside, data, size);
  runOnce(inside, input, true, expectedLog(layoutOld, kelbo::kFirmwareImageName));
  fs::current_path(startFolder);
  return 0;
}
