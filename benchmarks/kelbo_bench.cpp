// Measures kelbo against `cp` on the same packages: a realistic one from the demo generator
// and hostile shapes at two sizes. For every package it runs kelbo and cp alternately, after a
// warm-up of each, and prints the median wall time of each, their ratio and kelbo's peak
// resident memory; then it checks the targets. With kelbo-pack, it also packs the realistic
// package's unpacked folder without edits, against `cp` and `sync` of the copy (the same
// durability), and once the same folder with every 34th byte of the firmware image changed, for
// its peak resident memory.
//
//   kelbo_bench --kelbo PATH --demo-generator PATH [--kelbo-pack PATH] [--scratch DIR]
//               [--runs N] [--realistic-mib N] [--small-mib N] [--large-mib N]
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
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostile_packages.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string kelbo;
  std::string kelboPack;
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

// kelbo's peak resident memory, whatever the package (pieces are copied, not held).
constexpr double kKelboRssLimitMib = 32;
// kelbo-pack's, beyond ORIGINAL's size.
constexpr double kPackRssMarginMib = 32;
// The huge realistic package needs room for itself, kelbo's pieces and cp's copy.
constexpr uintmax_t kHugeRowDisk = uintmax_t{3} << 30;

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

struct Package {
  std::string label;
  std::string shape;  // hostile shape name, empty for the realistic package
  size_t mib = 0;
  bool oldFontMode = false;
  bool writesFiles = true;
  fs::path path;
  bool pack = false;  // kelbo-pack over the package's unpacked folder, against cp and sync
  // Against `tar -x` of the files kelbo writes, instead of cp of the package: for a package
  // whose pieces are many small files.
  bool tarBaseline = false;
  int runs = 0;  // timed runs; 0: the options' number
};

// What the baseline of a package's row is.
const char* baselineName(const Package& package) {
  return package.pack ? "cp+sync" : package.tarBaseline ? "tar -x" : "cp";
}

struct Result {
  Package package;
  uintmax_t bytes = 0;
  double kelboSeconds = 0;
  double cpSeconds = 0;
  double kelboCpu = 0;
  double cpCpu = 0;
  long maxRssKib = 0;
  long editRssKib = 0;  // kelbo-pack's peak with a scattered edit (pack rows)
  int editStatus = 0;
  int status = 0;
};

Result measure(const Options& options, const Package& package, const std::string& cp) {
  const fs::path kelboOut = options.scratch / "out-kelbo";
  const fs::path cpOut = options.scratch / "out-cp";
  std::vector<std::string> kelboArgs{options.kelbo, package.path.string()};
  if (package.oldFontMode) {
    kelboArgs.push_back("/old");
  }
  std::vector<std::string> cpArgs{cp, package.path.string(), (cpOut / "COPY").string()};
  if (package.pack) {
    kelboArgs = {options.kelboPack, package.path.string(), (options.scratch / "unpacked").string(),
                 (kelboOut / "NEW").string()};
    const std::string copy = (cpOut / "COPY").string();
    cpArgs = {"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\" && sync \"$2\"", cp, package.path.string(),
              copy};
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
      result.status = k.status;
      continue;
    }
    kelboTimes.push_back(k.seconds);
    cpTimes.push_back(c.seconds);
    kelboCpu.push_back(k.cpuSeconds);
    cpCpu.push_back(c.cpuSeconds);
    result.maxRssKib = std::max(result.maxRssKib, k.maxRssKib);
  }
  if (package.pack) {
    // The scattered edit: memory, not time. It moves what kelbo finds (the reference pair, the
    // font headers), which is packed anyway.
    prepareRun(kelboOut);
    const Timing edited =
        runProcess({options.kelboPack, "--allow-layout-change", package.path.string(),
                    (options.scratch / "unpacked-edited").string(), (kelboOut / "NEW").string()},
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

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: kelbo_bench --kelbo PATH --demo-generator PATH [--kelbo-pack PATH] "
                 "[--scratch DIR] [--runs N] [--realistic-mib N] [--small-mib N] [--large-mib N] "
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
  if (wanted("demo")) {
    Package realistic{"demo", "", options.realisticMib, false, true, packages / "demo.bin"};
    const Timing made = runProcess(
        {options.demoGenerator, realistic.path.string(), std::to_string(options.realisticMib)},
        packages);
    if (made.status != 0 || !fs::exists(realistic.path)) {
      std::fprintf(stderr, "the demo generator failed (status %d)\n", made.status);
      return 2;
    }
    plan.push_back(realistic);
    if (!options.kelboPack.empty()) {
      // The folder that kelbo-pack reads: the realistic package unpacked once.
      const fs::path unpacked = options.scratch / "unpacked";
      emptyFolder(unpacked);
      const Timing unpack = runProcess({options.kelbo, realistic.path.string()}, unpacked);
      if (unpack.status != 0) {
        std::fprintf(stderr, "kelbo failed to unpack the demo package (status %d)\n",
                     unpack.status);
        return 2;
      }
      // The same folder with every 34th byte of the firmware image changed.
      const fs::path edited = options.scratch / "unpacked-edited";
      fs::remove_all(edited);
      fs::copy(unpacked, edited, fs::copy_options::recursive);
      {
        std::fstream image(edited / "fw_all.bin", std::ios::binary | std::ios::in | std::ios::out);
        std::vector<char> bytes{std::istreambuf_iterator<char>(image),
                                std::istreambuf_iterator<char>()};
        for (size_t i = 0; i + 1 < bytes.size(); i += 34) {
          bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        }
        image.seekp(0);
        image.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      Package packed = realistic;
      packed.label = "pack demo";
      packed.pack = true;
      plan.push_back(packed);
    }
  }
  if (wanted("demo") && options.hugeMib > 0) {
    std::error_code ignored;
    const uintmax_t free = fs::space(options.scratch, ignored).available;
    const std::string label = "demo " + std::to_string(options.hugeMib) + " MiB";
    if (free < kHugeRowDisk) {
      std::printf("%s: skipped, %.1f GiB free on the scratch disk and 3 GiB needed\n",
                  label.c_str(), static_cast<double>(free) / (1 << 30));
    } else {
      Package huge{label, "", options.hugeMib, false, true, packages / "demo-huge.bin"};
      // Three runs, not more, for the time it takes; the median, not one run, as a single
      // run of this size can be slowed several times over by the machine.
      huge.runs = 3;
      const Timing made = runProcess(
          {options.demoGenerator, huge.path.string(), std::to_string(options.hugeMib)}, packages);
      if (made.status != 0 || !fs::exists(huge.path)) {
        std::fprintf(stderr, "the demo generator failed (status %d)\n", made.status);
        return 2;
      }
      plan.push_back(huge);
    }
  }
  for (const kelbo::bench::HostileShape& shape : kelbo::bench::hostileShapes()) {
    if (!wanted(shape.name)) {
      continue;
    }
    for (const size_t mib : {options.smallMib, options.largeMib}) {
      Package package{shape.name, shape.name, mib, shape.oldFontMode, shape.writesFiles, {}};
      package.tarBaseline = shape.writesFiles;
      std::string file = shape.name + "-" + std::to_string(mib) + ".bin";
      std::replace(file.begin(), file.end(), ' ', '-');
      std::replace(file.begin(), file.end(), '/', '-');
      package.path = packages / file;
      writeFile(package.path, shape.build(mib << 20));
      plan.push_back(package);
    }
  }

  // A child's peak memory starts from this process's resident size at the fork: give back
  // what building the packages took.
  ::malloc_trim(0);

  // Wall times decide; the CPU times (user and system) show how much of the wall time was
  // waiting for a busy machine.
  std::printf("%-22s %8s %10s %8s %9s %7s %10s %9s %8s %9s %6s %9s\n", "package", "size MiB",
              "kelbo ms", "baseline", "base ms", "ratio", "kelbo cpu", "base cpu", "RSS MiB",
              "limit MiB", "status", "edit RSS");
  std::vector<Result> results;
  for (const Package& package : plan) {
    const Result r = measure(options, package, cp);
    results.push_back(r);
    const double sizeMib = static_cast<double>(r.bytes) / (1 << 20);
    char editRss[32] = "-";
    if (package.pack) {
      std::snprintf(editRss, sizeof editRss, "%.1f", static_cast<double>(r.editRssKib) / 1024);
    }
    const double rssLimit = package.pack ? sizeMib + kPackRssMarginMib : kKelboRssLimitMib;
    std::printf("%-22s %8.1f %10.1f %8s %9.1f %7.2f %10.1f %9.1f %8.1f %9.1f %6d %9s\n",
                package.label.c_str(), sizeMib, r.kelboSeconds * 1e3, baselineName(package),
                r.cpSeconds * 1e3, r.kelboSeconds / r.cpSeconds, r.kelboCpu * 1e3, r.cpCpu * 1e3,
                static_cast<double>(r.maxRssKib) / 1024, rssLimit, r.status, editRss);
    std::fflush(stdout);
  }

  // The targets.
  std::vector<std::string> missed;
  char line[256];
  std::map<std::string, std::vector<const Result*>> byShape;
  for (const Result& r : results) {
    const double ratio = r.kelboSeconds / r.cpSeconds;
    const double label = static_cast<double>(r.bytes) / (1 << 20);
    if (r.package.pack) {
      if (ratio > 2.0) {
        std::snprintf(line, sizeof line, "%s: %.2fx cp and sync, target 2x",
                      r.package.label.c_str(), ratio);
        missed.push_back(line);
      }
    } else if (r.package.shape.empty() && ratio > 1.2) {
      std::snprintf(line, sizeof line, "%s: %.2fx cp, target 1.2x", r.package.label.c_str(), ratio);
      missed.push_back(line);
    }
    // Dense font signs print a line for every third byte: 4x cp; the other shapes that write
    // no files beyond the regions 5x; the image table no slower than tar unpacking its files.
    const double shapeTarget = r.package.tarBaseline                               ? 1.0
                               : r.package.shape.find("font") != std::string::npos ? 4.0
                                                                                   : 5.0;
    if (!r.package.shape.empty() && ratio > shapeTarget) {
      std::snprintf(line, sizeof line, "%s %.0f MiB: %.2fx %s, target %.0fx",
                    r.package.label.c_str(), label, ratio, baselineName(r.package), shapeTarget);
      missed.push_back(line);
    }
    const double rssMib = static_cast<double>(r.maxRssKib) / 1024;
    const double rssLimit = r.package.pack ? label + kPackRssMarginMib : kKelboRssLimitMib;
    if (rssMib > rssLimit) {
      std::snprintf(line, sizeof line, "%s %.0f MiB: peak RSS %.1f MiB, limit %.1f MiB",
                    r.package.label.c_str(), label, rssMib, rssLimit);
      missed.push_back(line);
    }
    if (r.package.pack && (r.editStatus != 0 || static_cast<double>(r.editRssKib) * 1024 >
                                                    static_cast<double>(r.bytes) + (32 << 20))) {
      std::snprintf(line, sizeof line,
                    "%s %.0f MiB, scattered edit: status %d, peak RSS %.1f MiB, limit %.1f MiB",
                    r.package.label.c_str(), label, r.editStatus,
                    static_cast<double>(r.editRssKib) / 1024, label + 32);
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
