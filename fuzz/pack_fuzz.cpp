// libFuzzer target: kelbo-pack's whole path over an edited folder. The demo package is built and
// unpacked once into a scratch folder; each input is a list of edits of its files (bytes
// overwritten, inserted or erased anywhere, a word of a font header set, a file replaced, a PNG
// picture added beside an image), and kelbo-pack runs over the folder with --check: the log
// check, the language, picture and raw decoders, the composition into the temporary file and
// kelbo's discovery on it. Then the folder is put back. For every input it checks:
// - the status is 0 or 1 (the log is never edited, so ORIGINAL and the folder stay usable);
// - nothing is left beside the package: --check removes its temporary file;
// - without edits the status is 0;
// - where the check passes, a real pack writes OUT, and kelbo's discovery finds in OUT every
//   piece that it finds in ORIGINAL, at the same offsets with the same counts and details.
// Crashes, leaks, out-of-bounds access and undefined behaviour are the sanitizers' part.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "main/run.h"
#include "pack/pack.h"
#include "package/discover_layout.h"
#include "package_builder/demo_package.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Edits make a file at most this long, for the fuzzer's speed.
constexpr size_t kMaxFileSize = 1 << 16;

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// fw_all.bin's checksum byte follows the edits; everything else about the pieces must stay.
std::vector<kelbo::Piece> withoutChecksums(std::vector<kelbo::Piece> pieces) {
  for (kelbo::Piece& piece : pieces) {
    piece.checksum.reset();
  }
  return pieces;
}

struct Scratch {
  fs::path root;
  fs::path folder;
  fs::path package;
  std::map<std::string, Bytes> pristine;  // every file kelbo wrote, but extract.log
  std::vector<std::string> names;         // the files an edit can choose, with the PNG names
  std::vector<kelbo::Piece> pieces;       // what kelbo finds in the package

  Scratch() {
    char pattern[] = "/tmp/kelbo-pack-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    root = pattern;
    folder = root / "out";
    package = root / "pkg.bin";
    writeFile(package, kelbo::build::buildDemoPackage());
    const std::optional<kelbo::OutputFolder> out = kelbo::OutputFolder::open(folder.string());
    if (!out) {
      std::abort();
    }
    kelbo::Console console{kelbo::Console::Discard{}};
    if (kelbo::unpack(package.string(), false, *out, console, stderr) != 0) {
      std::abort();
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name != "extract.log") {
        pristine[name] = readFile(entry.path());
        names.push_back(name);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".lbm") {
          names.push_back(name.substr(0, name.size() - 4) + ".png");
        }
      }
    }
    std::sort(names.begin(), names.end());
    const std::optional<kelbo::PackageReader> reader = kelbo::loadPackage(package.string());
    if (!reader) {
      std::abort();
    }
    pieces = withoutChecksums(kelbo::writtenPieces(kelbo::discoverLayout(*reader, false)));
  }

  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // The folder as kelbo wrote it: edited files back, added ones gone.
  void restore(const std::set<std::string>& touched) const {
    for (const std::string& name : touched) {
      const auto found = pristine.find(name);
      if (found != pristine.end()) {
        writeFile(folder / name, found->second);
      } else {
        fs::remove(folder / name);
      }
    }
  }

  // Files beside the package and the folder: what a run left behind.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (name != "pkg.bin" && name != "out") {
        found.push_back(name);
      }
    }
    return found;
  }
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
  Bytes take(size_t count) {
    count = std::min(count, size_ - std::min(at_, size_));
    Bytes bytes(data_ + at_, data_ + at_ + count);
    at_ += count;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Applies the input's edits to the folder; gives the names of the files touched.
std::set<std::string> applyEdits(const Scratch& s, Input& input) {
  std::set<std::string> touched;
  std::map<std::string, Bytes> files;
  while (!input.empty() && touched.size() < 8) {
    const std::string& name = s.names[input.byte() % s.names.size()];
    const uint8_t op = input.byte() % 6;
    const size_t offset = input.word();
    if (!files.count(name)) {
      const auto found = s.pristine.find(name);
      files[name] = found != s.pristine.end() ? found->second : Bytes();
    }
    Bytes& file = files[name];
    touched.insert(name);
    const size_t at = file.empty() ? 0 : offset % (file.size() + 1);
    switch (op) {
      case 0: {  // overwrite
        const Bytes bytes = input.take(input.byte() % 16 + 1);
        for (size_t i = 0; i < bytes.size() && at + i < file.size(); ++i) {
          file[at + i] = bytes[i];
        }
        break;
      }
      case 1: {  // insert
        const Bytes bytes = input.take(input.byte() % 32 + 1);
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
        break;
      }
      case 2: {  // erase
        const size_t count = std::min<size_t>(input.byte() % 32 + 1, file.size() - at);
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + count));
        break;
      }
      case 3: {  // a little-endian word of a font header (or of any file's first 40 bytes)
        const size_t word = (offset % 10) * 4;
        const Bytes bytes = input.take(4);
        for (size_t i = 0; i < bytes.size() && word + i < file.size(); ++i) {
          file[word + i] = bytes[i];
        }
        break;
      }
      case 4:  // replaced by the rest of the input, up to its length
        file = input.take(offset % 4096);
        break;
      default:  // a single byte flipped
        if (!file.empty()) {
          file[offset % file.size()] ^= static_cast<uint8_t>(1u << (input.byte() % 8));
        }
        break;
    }
    if (file.size() > kMaxFileSize) {
      file.resize(kMaxFileSize);
    }
  }
  for (const auto& [name, bytes] : files) {
    writeFile(s.folder / name, bytes);
  }
  return touched;
}

int runPack(const Scratch& s, bool check, const fs::path& out) {
  kelbo::PackOptions options;
  options.check = check;
  options.original = s.package.string();
  options.folder = s.folder.string();
  options.out = out.string();
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) {
    std::abort();
  }
  const int status = kelbo::pack(options, sink, sink);
  std::fclose(sink);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scratch& s = scratch();
  Input input(data, size);
  const std::set<std::string> touched = applyEdits(s, input);
  const fs::path out = s.root / "new.bin";
  const int status = runPack(s, true, out);
  if (status != kelbo::kPackDone && status != kelbo::kPackProblems) {
    std::fprintf(stderr, "kelbo-pack --check gave status %d\n", status);
    std::abort();
  }
  if (touched.empty() && status != kelbo::kPackDone) {
    std::fprintf(stderr, "kelbo-pack --check refused a folder without edits\n");
    std::abort();
  }
  if (!s.leftovers().empty()) {
    std::fprintf(stderr, "kelbo-pack --check left %s behind\n", s.leftovers().front().c_str());
    std::abort();
  }
  if (status == kelbo::kPackDone) {
    if (runPack(s, false, out) != kelbo::kPackDone) {
      std::fprintf(stderr, "kelbo-pack refused what --check passed\n");
      std::abort();
    }
    const std::optional<kelbo::PackageReader> written = kelbo::loadPackage(out.string());
    if (!written) {
      std::abort();
    }
    const std::vector<kelbo::Piece> found =
        withoutChecksums(kelbo::writtenPieces(kelbo::discoverLayout(*written, false)));
    if (found != s.pieces) {
      std::fprintf(stderr, "kelbo finds other pieces in the package that kelbo-pack wrote\n");
      std::abort();
    }
    fs::remove(out);
  }
  s.restore(touched);
  return 0;
}
