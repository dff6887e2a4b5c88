// Measures kelbo against a baseline on the same packages: a realistic one from the demo
// generator, one of the same shape whose code is dense with font candidates (one in every 100
// bytes, as real firmware has), and hostile shapes at two sizes. Each row runs a command and its
// baseline alternately, after a warm-up of each, and prints the median wall time of each, their
// ratio and the command's peak resident memory; then it checks every row's targets.
//
// The rows: kelbo against `cp` of the package (`tar -x` of kelbo's files for the image table);
// `kelbo --list` and `kelbo --json` against kelbo's writing run; kelbo-pack over the package's
// unpacked folder, without edits and with one string edited, against `cp` and `sync` of the copy
// (the same durability); kelbo-diff of the realistic package and the one packed with that
// string edited, and of it and the demo firmware's next version (make_demo_package --release 2:
// strings moved, two languages swapped, the string table moved), against `cmp` of the two, and
// kelbo-diff --html of it and the one packed with a string and a picture edited, against the
// same; for the realistic package also, once, the folder with every 34th byte of the firmware
// image changed, for kelbo-pack's peak resident memory. Both shapes also come at 1 GiB, three runs
// each, for the memory figures.
//
//   kelbo_bench --kelbo PATH --demo-generator PATH [--kelbo-pack PATH] [--kelbo-diff PATH]
//               [--scratch DIR]
//               [--runs N] [--realistic-mib N] [--small-mib N] [--large-mib N] [--huge-mib N]
//               [--only LABEL] [--keep 1]
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostile_packages.h"
#include "package_builder/demo_package.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string kelbo;
  std::string kelboPack;
  std::string kelboDiff;
  std::string demoGenerator;
  fs::path scratch;
  int runs = 9;
  size_t realisticMib = 64;
  std::string only;   // when set, just the packages whose label holds it
  bool keep = false;  // leave the packages in the scratch folder
  size_t smallMib = 16;
  size_t largeMib = 32;
  size_t hugeMib = 1024;  // the realistic package at 1 GiB, for the memory figure
};

// kelbo's peak resident memory in every mode, whatever the package (pieces are copied, not
// held; the layout is streamed).
constexpr double kKelboRssLimitMib = 32;
// kelbo-pack's, beyond ORIGINAL's size.
constexpr double kPackRssMarginMib = 32;
// The most each row's time may be, as a multiple of its baseline's.
constexpr double kRealisticTarget = 1.2;  // kelbo on the demo shape, against cp
constexpr double kDenseTarget = 2.5;      // kelbo on the shape dense with font candidates
constexpr double kListTarget = 1.0;       // --list, against kelbo's writing run
constexpr double kJsonTarget = 2.0;       // --json, against kelbo's writing run
constexpr double kDiffTarget = 3.0;       // kelbo-diff of two packages, against cmp of them
constexpr double kPackTarget = 2.0;       // kelbo-pack, against cp and sync
constexpr double kFontSignsTarget = 4.0;
constexpr double kOtherHostileTarget = 5.0;
constexpr double kImageTableTarget = 1.0;  // against tar -x of the same files
// A 1 GiB package needs room for itself, its unpacked folder, kelbo-pack's package and cp's
// copy.
constexpr uintmax_t kHugeRowDisk = uintmax_t{5} << 30;

struct Timing {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the child
  long maxRssKib = 0;
  int status = -1;
};

// Runs `args` in `dir` with standard output to /dev/null; wall time and peak memory of the
// child alone.
Timing runProcess(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  std::fflush(nullptr);  // nothing buffered here may be written twice by the child
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0 || std::freopen("/dev/null", "w", stdout) == nullptr) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  Timing timing;
  timing.seconds = std::chrono::duration<double>(end - start).count();
  timing.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  timing.maxRssKib = usage.ru_maxrss;
  timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return timing;
}

void emptyFolder(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

// Before a timed run: an empty output folder, and the writing back of what earlier runs wrote
// and removed done with, so that it does not compete with the run.
void prepareRun(const fs::path& dir) {
  emptyFolder(dir);
  ::sync();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string paths = path != nullptr ? path : "/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= paths.size()) {
    const size_t end = std::min(paths.find(':', begin), paths.size());
    const fs::path candidate = fs::path(paths.substr(begin, end - begin)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    begin = end + 1;
  }
  return "/bin/" + program;
}

// What a row runs.
enum class Command {
  Unpack,      // kelbo PACKAGE [/old], against cp (or tar -x)
  List,        // kelbo --list PACKAGE, against kelbo's writing run
  Json,        // kelbo --json PACKAGE, against kelbo's writing run
  Pack,        // kelbo-pack PACKAGE FOLDER NEW, against cp and sync
  PackEdited,  // the same over the folder with one string edited
  Diff,        // kelbo-diff PACKAGE EDITED (packed from that folder), against cmp of the two
  DiffHtml,    // kelbo-diff --html PAGE PACKAGE EDITED, against cmp of the two
};

struct Package {
  std::string label;
  std::string shape;  // hostile shape name, empty for the realistic shapes
  size_t mib = 0;
  bool oldFontMode = false;
  fs::path path;
  Command command = Command::Unpack;
  fs::path folder;  // kelbo-pack's rows: the package unpacked once (the edited copy beside it)
  fs::path edited;  // kelbo-diff's row: the package packed from the copy with one string edited
  // Against `tar -x` of the files kelbo writes, instead of cp of the package: for a package
  // whose pieces are many small files.
  bool tarBaseline = false;
  bool scatteredEdit = false;  // kelbo-pack's row also measures the scattered edit's memory
  int runs = 0;                // timed runs; 0: the options' number
  double target = 0;           // the most the ratio may be; 0: none
  double rssLimitMib = 0;      // the most the peak resident memory may be
};

bool isPack(const Package& package) {
  return package.command == Command::Pack || package.command == Command::PackEdited;
}

// What the baseline of a package's row is.
const char* baselineName(const Package& package) {
  if (isPack(package)) {
    return "cp+sync";
  }
  if (package.command == Command::List || package.command == Command::Json) {
    return "kelbo";
  }
  if (package.command == Command::Diff || package.command == Command::DiffHtml) {
    return "cmp";
  }
  return package.tarBaseline ? "tar -x" : "cp";
}

struct Result {
  Package package;
  uintmax_t bytes = 0;
  double kelboSeconds = 0;
  double cpSeconds = 0;
  double kelboCpu = 0;
  double cpCpu = 0;
  long maxRssKib = 0;
  long editRssKib = 0;  // kelbo-pack's peak with a scattered edit
  int editStatus = 0;
  int status = 0;
};

std::vector<std::string> unpackArgs(const Options& options, const Package& package) {
  std::vector<std::string> args{options.kelbo, package.path.string()};
  if (package.oldFontMode) {
    args.push_back("/old");
  }
  return args;
}

Result measure(const Options& options, const Package& package, const std::string& cp) {
  const fs::path kelboOut = options.scratch / "out-kelbo";
  const fs::path cpOut = options.scratch / "out-cp";
  std::vector<std::string> kelboArgs = unpackArgs(options, package);
  std::vector<std::string> cpArgs{cp, package.path.string(), (cpOut / "COPY").string()};
  switch (package.command) {
    case Command::Unpack:
      break;
    case Command::List:
    case Command::Json:
      cpArgs = kelboArgs;
      kelboArgs.insert(kelboArgs.begin() + 1,
                       package.command == Command::List ? "--list" : "--json");
      break;
    case Command::Pack:
    case Command::PackEdited: {
      const fs::path folder = package.command == Command::Pack
                                  ? package.folder
                                  : fs::path(package.folder.string() + "-string");
      kelboArgs = {options.kelboPack, package.path.string(), folder.string(),
                   (kelboOut / "NEW").string()};
      const std::string copy = (cpOut / "COPY").string();
      cpArgs = {"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\" && sync \"$2\"", cp, package.path.string(),
                copy};
      break;
    }
    case Command::Diff:
    case Command::DiffHtml:
      kelboArgs = {options.kelboDiff, package.path.string(), package.edited.string()};
      if (package.command == Command::DiffHtml) {
        kelboArgs.insert(kelboArgs.begin() + 1, {"--html", (kelboOut / "page.html").string()});
      }
      cpArgs = {which("cmp"), package.path.string(), package.edited.string()};
      break;
  }
  Result result;
  result.package = package;
  result.bytes = fs::file_size(package.path);
  if (package.tarBaseline) {
    // The same files as an archive, unpacked by tar into the baseline's folder.
    prepareRun(kelboOut);
    runProcess(kelboArgs, kelboOut);
    const fs::path archive = options.scratch / "pieces.tar";
    runProcess({which("tar"), "-cf", archive.string(), "-C", kelboOut.string(), "."},
               options.scratch);
    cpArgs = {which("tar"), "-xf", archive.string()};
  }
  const int runs = package.runs > 0 ? package.runs : options.runs;
  std::vector<double> kelboTimes;
  std::vector<double> cpTimes;
  std::vector<double> kelboCpu;
  std::vector<double> cpCpu;
  for (int i = 0; i <= runs; ++i) {  // run 0 is the warm-up
    prepareRun(kelboOut);
    const Timing k = runProcess(kelboArgs, kelboOut);
    prepareRun(cpOut);
    const Timing c = runProcess(cpArgs, cpOut);
    if (i == 0) {
      // kelbo-diff says that the packages differ with its status 1, as cmp does.
      const bool diff = package.command == Command::Diff || package.command == Command::DiffHtml;
      result.status = diff && k.status == 1 ? 0 : k.status;
      continue;
    }
    kelboTimes.push_back(k.seconds);
    cpTimes.push_back(c.seconds);
    kelboCpu.push_back(k.cpuSeconds);
    cpCpu.push_back(c.cpuSeconds);
    result.maxRssKib = std::max(result.maxRssKib, k.maxRssKib);
  }
  if (package.scatteredEdit) {
    // The scattered edit: memory, not time. It moves what kelbo finds (the reference pair, the
    // font headers), which is packed anyway.
    prepareRun(kelboOut);
    const Timing edited =
        runProcess({options.kelboPack, "--allow-layout-change", package.path.string(),
                    package.folder.string() + "-scattered", (kelboOut / "NEW").string()},
                   kelboOut);
    result.editRssKib = edited.maxRssKib;
    result.editStatus = edited.status;
  }
  emptyFolder(kelboOut);
  emptyFolder(cpOut);
  result.kelboSeconds = median(kelboTimes);
  result.cpSeconds = median(cpTimes);
  result.kelboCpu = median(kelboCpu);
  result.cpCpu = median(cpCpu);
  return result;
}

void writeFile(const fs::path& path, const kelbo::build::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  options.scratch = fs::temp_directory_path() / "kelbo-bench";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--kelbo") {
      options.kelbo = fs::absolute(value);
    } else if (key == "--kelbo-pack") {
      options.kelboPack = fs::absolute(value);
    } else if (key == "--kelbo-diff") {
      options.kelboDiff = fs::absolute(value);
    } else if (key == "--demo-generator") {
      options.demoGenerator = fs::absolute(value);
    } else if (key == "--scratch") {
      options.scratch = fs::absolute(value);
    } else if (key == "--runs") {
      options.runs = std::max(1, std::atoi(value.c_str()));
    } else if (key == "--realistic-mib") {
      options.realisticMib = std::strtoul(value.c_str(), nullptr, 10);
    } else if (key == "--small-mib") {
      options.smallMib = std::strtoul(value.c_str(), nullptr, 10);
    } else if (key == "--keep") {
      options.keep = value == "1";
    } else if (key == "--only") {
      options.only = value;
    } else if (key == "--huge-mib") {
      options.hugeMib = std::strtoul(value.c_str(), nullptr, 10);
    } else if (key == "--large-mib") {
      options.largeMib = std::strtoul(value.c_str(), nullptr, 10);
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 != 1 || options.kelbo.empty() || options.demoGenerator.empty()) {
    return std::nullopt;
  }
  return options;
}

// The copy of `unpacked` with the second string of lang_002.txt edited: its first letter
// changed, its length kept.
void editOneString(const fs::path& unpacked, const fs::path& edited) {
  fs::remove_all(edited);
  fs::copy(unpacked, edited, fs::copy_options::recursive);
  const fs::path language = edited / "lang_002.txt";
  std::ifstream in(language, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  const size_t second = text.find('\n') + 1;
  text[second] = text[second] == 'Z' ? 'Y' : 'Z';
  std::ofstream(language, std::ios::binary | std::ios::trunc) << text;
}

// Inverts the first byte of image010.lbm's pixels (its BODY, which the writer leaves
// uncompressed) in the folder `edited`.
void editOnePicture(const fs::path& edited) {
  std::fstream image(edited / "image010.lbm", std::ios::binary | std::ios::in | std::ios::out);
  std::string bytes{std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()};
  const size_t body = bytes.find("BODY");
  if (body == std::string::npos || body + 8 >= bytes.size()) {
    return;
  }
  image.seekp(static_cast<std::streamoff>(body + 8));
  image.put(static_cast<char>(~bytes[body + 8]));
}

// The copy of `unpacked` with every 34th byte of the firmware image changed.
void editScattered(const fs::path& unpacked, const fs::path& edited) {
  fs::remove_all(edited);
  fs::copy(unpacked, edited, fs::copy_options::recursive);
  std::fstream image(edited / "fw_all.bin", std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> bytes{std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()};
  for (size_t i = 0; i + 1 < bytes.size(); i += 34) {
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  }
  image.seekp(0);
  image.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The package unpacked once into `folder`, for kelbo-pack's rows; false when kelbo failed.
bool unpackOnce(const Options& options, const Package& package, const fs::path& folder) {
  emptyFolder(folder);
  const Timing unpack = runProcess(unpackArgs(options, package), folder);
  if (unpack.status != 0) {
    std::fprintf(stderr, "kelbo failed to unpack %s (status %d)\n", package.path.c_str(),
                 unpack.status);
    return false;
  }
  return true;
}

// The rows of one package of a realistic shape: kelbo, --list, --json, and with kelbo-pack the
// pack without edits and with one string edited. `runs` 0: the options' number.
bool planRealistic(const Options& options, Package base, double target, int runs,
                   bool scatteredEdit, std::vector<Package>& plan) {
  base.runs = runs;
  base.rssLimitMib = kKelboRssLimitMib;
  Package unpack = base;
  unpack.target = target;
  plan.push_back(unpack);
  Package list = base;
  list.label += " --list";
  list.command = Command::List;
  list.target = kListTarget;
  plan.push_back(list);
  Package json = base;
  json.label += " --json";
  json.command = Command::Json;
  json.target = kJsonTarget;
  plan.push_back(json);
  if (options.kelboPack.empty()) {
    return true;
  }
  base.folder = options.scratch / ("unpacked-" + base.path.stem().string());
  if (!unpackOnce(options, base, base.folder)) {
    return false;
  }
  editOneString(base.folder, base.folder.string() + "-string");
  Package pack = base;
  pack.label = "pack " + base.label;
  pack.command = Command::Pack;
  pack.target = kPackTarget;
  pack.rssLimitMib = static_cast<double>(base.mib) + kPackRssMarginMib;
  pack.scatteredEdit = scatteredEdit;
  if (scatteredEdit) {
    editScattered(base.folder, base.folder.string() + "-scattered");
  }
  plan.push_back(pack);
  Package edited = pack;
  edited.label += " 1 string";
  edited.command = Command::PackEdited;
  edited.scatteredEdit = false;
  plan.push_back(edited);
  if (!options.kelboDiff.empty() && runs == 0 && base.label == "demo") {
    Package diff = base;
    diff.label = "diff " + base.label + " 1 string";
    diff.command = Command::Diff;
    diff.target = kDiffTarget;
    diff.edited = base.path.parent_path() / (base.path.stem().string() + "-1string.bin");
    if (runProcess({options.kelboPack, "--force", base.path.string(),
                    base.folder.string() + "-string", diff.edited.string()},
                   options.scratch)
            .status != 0) {
      std::fprintf(stderr, "kelbo-pack failed to pack %s-string\n", base.folder.c_str());
      return false;
    }
    plan.push_back(diff);
    // The same string and one picture edited, for the page.
    Package page = diff;
    page.label = "diff --html " + base.label + " 1 string 1 picture";
    page.command = Command::DiffHtml;
    page.edited = base.path.parent_path() / (base.path.stem().string() + "-1picture.bin");
    const fs::path folder = base.folder.string() + "-picture";
    editOneString(base.folder, folder);
    editOnePicture(folder);
    if (runProcess({options.kelboPack, "--force", base.path.string(), folder.string(),
                    page.edited.string()},
                   options.scratch)
            .status != 0) {
      std::fprintf(stderr, "kelbo-pack failed to pack %s\n", folder.c_str());
      return false;
    }
    plan.push_back(page);
    Package release = diff;
    release.label = "diff " + base.label + " release 2";
    release.edited = base.path.parent_path() / (base.path.stem().string() + "-release2.bin");
    if (runProcess({options.demoGenerator, "--release", "2", release.edited.string(),
                    std::to_string(base.mib)},
                   options.scratch)
            .status != 0) {
      std::fprintf(stderr, "the demo generator failed to write release 2\n");
      return false;
    }
    plan.push_back(release);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: kelbo_bench --kelbo PATH --demo-generator PATH [--kelbo-pack PATH] "
                 "[--kelbo-diff PATH] [--scratch DIR] [--runs N] [--realistic-mib N] [--small-mib "
                 "N] [--large-mib N] "
                 "[--huge-mib N (0: none)] "
                 "[--only LABEL] "
                 "[--keep 1]\n");
    return 2;
  }
  const Options& options = *parsed;
  const std::string cp = which("cp");
  const fs::path packages = options.scratch / "packages";
  emptyFolder(packages);

  std::vector<Package> plan;
  const auto wanted = [&](const std::string& label) {
    return label.find(options.only) != std::string::npos;
  };
  // The realistic shapes: the demo generator's code, and code with a literal pool every 100
  // bytes (a font candidate in most), at the realistic size and, for the memory figures, at
  // 1 GiB.
  const auto makeDemo = [&](const fs::path& path, size_t mib) {
    const Timing made =
        runProcess({options.demoGenerator, path.string(), std::to_string(mib)}, packages);
    if (made.status != 0 || !fs::exists(path)) {
      std::fprintf(stderr, "the demo generator failed (status %d)\n", made.status);
      return false;
    }
    return true;
  };
  const auto makeDense = [&](const fs::path& path, size_t mib) {
    writeFile(path,
              kelbo::build::buildDemoPackage(mib << 20, kelbo::build::DemoCode::LiteralPools));
    ::malloc_trim(0);
    return true;
  };
  struct Realistic {
    std::string label;
    std::string file;
    std::function<bool(const fs::path&, size_t)> make;
    double target;
  };
  const Realistic shapes[] = {{"demo", "demo", makeDemo, kRealisticTarget},
                              {"dense", "dense", makeDense, kDenseTarget}};
  for (const Realistic& shape : shapes) {
    // The shape's rows, or one of them named whole ("diff --html demo 1 string 1 picture").
    if (!wanted(shape.label) && options.only.find(shape.label) == std::string::npos) {
      continue;
    }
    Package base;
    base.label = shape.label;
    base.mib = options.realisticMib;
    base.path = packages / (shape.file + ".bin");
    if (!shape.make(base.path, options.realisticMib) ||
        !planRealistic(options, base, shape.target, 0, shape.label == "demo", plan)) {
      return 2;
    }
  }
  for (const Realistic& shape : shapes) {
    if (!wanted(shape.label) || options.hugeMib == 0) {
      continue;
    }
    std::error_code ignored;
    const uintmax_t free = fs::space(options.scratch, ignored).available;
    const std::string label = shape.label + " " + std::to_string(options.hugeMib) + " MiB";
    if (free < kHugeRowDisk) {
      std::printf("%s: skipped, %.1f GiB free on the scratch disk and %.0f GiB needed\n",
                  label.c_str(), static_cast<double>(free) / (1 << 30),
                  static_cast<double>(kHugeRowDisk) / (1 << 30));
      continue;
    }
    Package huge;
    huge.label = label;
    huge.mib = options.hugeMib;
    huge.path = packages / (shape.file + "-huge.bin");
    // Three runs, not more, for the time it takes; the median, not one run, as a single run of
    // this size can be slowed several times over by the machine. The scattered edit's memory
    // is measured on the realistic size.
    const size_t first = plan.size();
    if (!shape.make(huge.path, options.hugeMib) ||
        !planRealistic(options, huge, shape.target, 3, false, plan)) {
      return 2;
    }
    // These rows are there for their memory; of their times, only kelbo's on the demo shape is
    // held to its target.
    for (size_t i = first; i < plan.size(); ++i) {
      if (plan[i].command != Command::Unpack || shape.label != "demo") {
        plan[i].target = 0;
      }
    }
  }
  for (const kelbo::bench::HostileShape& shape : kelbo::bench::hostileShapes()) {
    if (!wanted(shape.name)) {
      continue;
    }
    for (const size_t mib : {options.smallMib, options.largeMib}) {
      Package package;
      package.label = shape.name;
      package.shape = shape.name;
      package.mib = mib;
      package.oldFontMode = shape.oldFontMode;
      package.tarBaseline = shape.writesFiles;
      // Dense font signs print a line for every third byte: 4x cp; the other shapes that write
      // no files beyond the regions 5x; the image table no slower than tar unpacking its files.
      package.target = package.tarBaseline                            ? kImageTableTarget
                       : shape.name.find("font") != std::string::npos ? kFontSignsTarget
                                                                      : kOtherHostileTarget;
      package.rssLimitMib = kKelboRssLimitMib;
      std::string file = shape.name + "-" + std::to_string(mib) + ".bin";
      std::replace(file.begin(), file.end(), ' ', '-');
      std::replace(file.begin(), file.end(), '/', '-');
      package.path = packages / file;
      writeFile(package.path, shape.build(mib << 20));
      plan.push_back(package);
      // kelbo-pack over the dense font shapes, without edits: their languages are none.
      if (shape.name.find("font") != std::string::npos && !options.kelboPack.empty()) {
        Package pack = package;
        pack.label = "pack " + shape.name;
        pack.shape.clear();  // not part of the shape's linearity
        pack.command = Command::Pack;
        pack.tarBaseline = false;
        pack.target = kPackTarget;
        pack.rssLimitMib = static_cast<double>(mib) + kPackRssMarginMib;
        pack.folder = options.scratch / ("unpacked-" + package.path.stem().string());
        if (!unpackOnce(options, package, pack.folder)) {
          return 2;
        }
        plan.push_back(pack);
      }
    }
  }

  // Only the rows whose label holds the text of --only.
  plan.erase(std::remove_if(plan.begin(), plan.end(),
                            [&](const Package& package) { return !wanted(package.label); }),
             plan.end());

  // A child's peak memory starts from this process's resident size at the fork: give back
  // what building the packages took.
  ::malloc_trim(0);

  // Wall times decide; the CPU times (user and system) show how much of the wall time was
  // waiting for a busy machine.
  std::printf("%-26s %8s %10s %8s %9s %7s %7s %10s %9s %8s %9s %6s %9s\n", "package", "size MiB",
              "kelbo ms", "baseline", "base ms", "ratio", "target", "kelbo cpu", "base cpu",
              "RSS MiB", "limit MiB", "status", "edit RSS");
  std::vector<Result> results;
  for (const Package& package : plan) {
    const Result r = measure(options, package, cp);
    results.push_back(r);
    const double sizeMib = static_cast<double>(r.bytes) / (1 << 20);
    char editRss[32] = "-";
    if (package.scatteredEdit) {
      std::snprintf(editRss, sizeof editRss, "%.1f", static_cast<double>(r.editRssKib) / 1024);
    }
    std::printf("%-26s %8.1f %10.1f %8s %9.1f %7.2f %7.1f %10.1f %9.1f %8.1f %9.1f %6d %9s\n",
                package.label.c_str(), sizeMib, r.kelboSeconds * 1e3, baselineName(package),
                r.cpSeconds * 1e3, r.kelboSeconds / r.cpSeconds, package.target, r.kelboCpu * 1e3,
                r.cpCpu * 1e3, static_cast<double>(r.maxRssKib) / 1024, package.rssLimitMib,
                r.status, editRss);
    std::fflush(stdout);
  }

  // The targets. The 1 GiB rows are there for their memory; their times are held to the
  // realistic rows' targets all the same.
  std::vector<std::string> missed;
  char line[256];
  std::map<std::string, std::vector<const Result*>> byShape;
  for (const Result& r : results) {
    const double ratio = r.kelboSeconds / r.cpSeconds;
    const double sizeMib = static_cast<double>(r.bytes) / (1 << 20);
    if (r.status != 0) {
      std::snprintf(line, sizeof line, "%s %.0f MiB: status %d", r.package.label.c_str(), sizeMib,
                    r.status);
      missed.push_back(line);
    }
    if (r.package.target > 0 && ratio > r.package.target) {
      std::snprintf(line, sizeof line, "%s %.0f MiB: %.2fx %s, target %.1fx",
                    r.package.label.c_str(), sizeMib, ratio, baselineName(r.package),
                    r.package.target);
      missed.push_back(line);
    }
    const double rssMib = static_cast<double>(r.maxRssKib) / 1024;
    if (rssMib > r.package.rssLimitMib) {
      std::snprintf(line, sizeof line, "%s %.0f MiB: peak RSS %.1f MiB, limit %.1f MiB",
                    r.package.label.c_str(), sizeMib, rssMib, r.package.rssLimitMib);
      missed.push_back(line);
    }
    if (r.package.scatteredEdit &&
        (r.editStatus != 0 || static_cast<double>(r.editRssKib) / 1024 > r.package.rssLimitMib)) {
      std::snprintf(line, sizeof line,
                    "%s %.0f MiB, scattered edit: status %d, peak RSS %.1f MiB, limit %.1f MiB",
                    r.package.label.c_str(), sizeMib, r.editStatus,
                    static_cast<double>(r.editRssKib) / 1024, r.package.rssLimitMib);
      missed.push_back(line);
    }
    if (!r.package.shape.empty()) {
      byShape[r.package.shape].push_back(&r);
    }
  }
  std::printf("\nlinearity (%zu MiB time / %zu MiB time, target 2.3):\n", options.largeMib,
              options.smallMib);
  for (const auto& [shape, pair] : byShape) {
    if (pair.size() != 2) {
      continue;
    }
    const double growth = pair[1]->kelboSeconds / pair[0]->kelboSeconds;
    std::printf("  %-22s %.2f\n", shape.c_str(), growth);
    if (growth > 2.3) {
      std::snprintf(line, sizeof line, "%s: %.2fx from %zu to %zu MiB, target 2.3x", shape.c_str(),
                    growth, options.smallMib, options.largeMib);
      missed.push_back(line);
    }
  }
  if (!options.keep) {
    fs::remove_all(packages);
  }
  if (missed.empty()) {
    std::printf("\nall targets met\n");
    return 0;
  }
  std::printf("\ntargets missed:\n");
  for (const std::string& m : missed) {
    std::printf("  %s\n", m.c_str());
  }
  return 1;
}
