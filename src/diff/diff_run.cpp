/*
 * Implements the command: diffMain parses the options with getopt_long, then run opens both
 * packages, discovers their layouts, and feeds one comparison through a chain of sinks. The chain
 * runs from the page collector (only with --html), through the sheet collector, to the JSON or
 * text writer. After the comparison, run checks that neither package changed while it was read. It
 * then prints the JSON document or the summary line and writes the sheet and the page, in that
 * order. Every failure returns kDiffTrouble; otherwise the status says whether any difference was
 * counted.
 */
#include "diff/diff_run.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <variant>

#include "diff/diff_html.h"
#include "diff/diff_json.h"
#include "diff/diff_sheet.h"
#include "diff/diff_text.h"
#include "diff/package_diff.h"
#include "io/getopt_args.h"
#include "io/helper_threads.h"
#include "io/new_file.h"
#include "io/output_file.h"
#include "io/package_reader.h"
#include "kelbo_version.h"
#include "package/discover_layout.h"

namespace kelbo {

namespace {

constexpr const char* kUsage =
    "Usage: kelbo-diff [--old] [--json] [--sheet FILE.png] [--html FILE.html] A B\n"
    "Discovers the packages A and B as kelbo does and reports what changed from A to B: the\n"
    "pieces added, removed, moved, resized or changed, the address map's values, the strings of\n"
    "each language, the pixels of each image and the fonts' headers, then a summary.\n"
    "  --old       look for fonts of the old header layout too, as kelbo's /old\n"
    "  --json      the report as one JSON document\n"
    "  --sheet FILE.png\n"
    "              also draw every image that differs into FILE.png: its number, the old\n"
    "              picture, the new one and the new one with the differing pixels in red\n"
    "  --html FILE.html\n"
    "              also write the report as one HTML page to FILE.html, pictures included\n"
    "  -h, --help  this text\n"
    "  --version   the version\n"
    "Exit status: 0 the packages are the same; 1 they differ; 2 trouble (a usage error, a\n"
    "package that cannot be read, is not one kelbo unpacks or changed while it was read, a\n"
    "sheet that cannot be written, or standard output that cannot be written).\n";

constexpr const char* kHint = "Try 'kelbo-diff --help' for more information.\n";

// Option codes start at 1000 so they cannot clash with a short option letter such as 'h', which
// getopt_long also returns.
enum Option { kOldOption = 1000, kJsonOption, kSheetOption, kHtmlOption, kVersionOption };

// --help returns 'h' and so shares the -h case. The all-null entry ends the table, as getopt_long
// requires.
const option kOptions[] = {
    {"old", no_argument, nullptr, kOldOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"sheet", required_argument, nullptr, kSheetOption},
    {"html", required_argument, nullptr, kHtmlOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

struct DiffOptions {
  bool oldFontMode = false;
  bool json = false;
  std::optional<std::string> sheet;
  std::optional<std::string> html;
  std::string old;
  std::string now;
};

// Returns kDiffTrouble, so callers can pass its result straight back as the exit status.
int usageError(std::FILE* err, const std::string& message) {
  std::fprintf(err, "kelbo-diff: %s\n%s", message.c_str(), kHint);
  return kDiffTrouble;
}

// Why a package was refused: the header check's message.
std::string refusal(const Layout& layout) {
  // An empty rejection message is reported as "no package".
  const std::string why = layout.rejection();
  return why.empty() ? "no package" : why;
}

// Writes a file of the report (`what`: "the sheet", "the page"; `done`: "drawn", "written") to
// `path` through `write`, never over either package: new and renamed over its name, or through
// a stream; a file that cannot be written is said, with its reason, and the file that stood
// under its name kept.
bool writeReportFile(const std::string& path, const char* what, const char* done,
                     const DiffSide& old, const DiffSide& now, std::FILE* err,
                     const std::function<bool(OutputFile&, std::string&)>& write) {
  // The path is compared with both packages by file identity rather than by its text, so a
  // different spelling of a package's path is refused too.
  const FileIdentity there = FileIdentity::at(path);
  if (there.sameAs(old.reader.identity()) || there.sameAs(now.reader.identity())) {
    std::fprintf(err, "kelbo-diff: %s: is one of the packages; %s is not %s\n", path.c_str(), what,
                 done);
    return false;
  }
  std::string why;
  // A target that cannot be opened is reported with the reason that open gives.
  std::optional<OutputTarget> target = OutputTarget::open(path, old.reader.identity(), why);
  if (!target) {
    std::fprintf(err, "kelbo-diff: %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  // A file that fails leaves the file that stood under its name.
  std::string error;
  if (!write(target->out(), error)) {
    std::fprintf(err, "kelbo-diff: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  // When finish fails with errno still 0, EIO is reported so the message never reads as success.
  if (!target->finish(old.reader.identity())) {
    std::fprintf(err, "kelbo-diff: %s: %s could not be written: %s\n", path.c_str(), what,
                 std::strerror(errno != 0 ? errno : EIO));
    return false;
  }
  return true;
}

int run(const DiffOptions& options, std::FILE* out, std::FILE* err) {
  // An empty optional means openPackage failed. kPackageTooLarge is not an errno value, so it gets
  // its own wording instead of strerror.
  std::optional<PackageReader> readers[2];
  const std::string* paths[2] = {&options.old, &options.now};
  for (int i = 0; i < 2; ++i) {
    int error = 0;
    readers[i] = openPackage(*paths[i], &error);
    if (!readers[i]) {
      std::fprintf(err, "kelbo-diff: %s: %s\n", paths[i]->c_str(),
                   error == kPackageTooLarge ? "a package of 2 GiB or more" : std::strerror(error));
      return kDiffTrouble;
    }
  }
  // Both discoveries at once where a helper thread can be had.
  Layout layouts[2];
  // Each callable writes only its own layouts slot, so the two discoveries share no written state.
  runBeside([&] { layouts[1] = discoverLayout(*readers[1], options.oldFontMode, Keep::Pieces); },
            [&] { layouts[0] = discoverLayout(*readers[0], options.oldFontMode, Keep::Pieces); });
  // Rejections are checked only after both discoveries; A is reported first when both are refused.
  for (int i = 0; i < 2; ++i) {
    if (layouts[i].rejected()) {
      std::fprintf(err, "kelbo-diff: %s: not a package kelbo unpacks: %s\n", paths[i]->c_str(),
                   refusal(layouts[i]).c_str());
      return kDiffTrouble;
    }
  }

  // Where the sheet or the page goes to a stream, the report goes to standard error.
  if ((options.sheet && OutputTarget::namesStream(*options.sheet)) ||
      (options.html && OutputTarget::namesStream(*options.html))) {
    out = err;
  }
  // Both writers are built but only one is at the end of the chain. Text lines are printed as
  // differences arrive, while the JSON document is held until the end.
  TextDiff text(out);
  JsonDiff json(options.old, options.now);
  SheetCollector sheet(options.json ? static_cast<DiffSink&>(json) : text);
  PageCollector page(sheet);
  DiffSink& sink = options.html ? static_cast<DiffSink&>(page) : sheet;
  const DiffSide old{*readers[0], layouts[0]};
  const DiffSide now{*readers[1], layouts[1]};
  const DiffCounts counts = comparePackages(old, now, sink);
  // The check runs after the whole comparison, so in text mode lines about a package that changed
  // may already be on out before trouble is reported.
  for (int i = 0; i < 2; ++i) {
    if (readers[i]->changedSinceOpened()) {
      std::fprintf(err, "kelbo-diff: %s: changed while it was read\n", paths[i]->c_str());
      return kDiffTrouble;
    }
  }
  const int status = counts.total() == 0 ? kDiffSame : kDiffDifferent;
  // In JSON mode the summary and status sit inside the document; in text mode the summary is the
  // last line.
  if (options.json) {
    std::fputs(json.document(counts, status).c_str(), out);
  } else {
    std::fprintf(out, "%s\n", diffSummary(counts).c_str());
  }
  // The sheet is written before the page, and a sheet that fails returns trouble without the page
  // being attempted.
  if (options.sheet && !writeReportFile(*options.sheet, "the sheet", "drawn", old, now, err,
                                        [&](OutputFile& file, std::string& error) {
                                          return writeDiffSheet(file, old, now, sheet.images(),
                                                                error);
                                        })) {
    return kDiffTrouble;
  }
  if (options.html && !writeReportFile(*options.html, "the page", "written", old, now, err,
                                       [&](OutputFile& file, std::string& error) {
                                         return writeDiffPage(file, page, old, now, counts,
                                                              options.old, options.now, error);
                                       })) {
    return kDiffTrouble;
  }
  return status;
}

}  // namespace

int diffMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  GetoptArgs command("kelbo-diff", args);
  const int argc = command.argc();
  char** const argv = command.argv();

  DiffOptions options;
  // Setting optind to 0 makes GNU getopt reinitialize, so diffMain can be called more than once in
  // one process.
  optind = 0;  // GNU getopt: start afresh
  opterr = 0;  // the messages are made here
  for (;;) {
    // The leading ':' makes a missing option value return ':' instead of '?', so it gets its own
    // message.
    const int c = getopt_long(argc, argv, ":h", kOptions, nullptr);
    if (c == -1) {
      break;
    }
    // The argument just consumed is named in messages. Outside argv's range it falls back to an
    // empty string.
    const char* offending = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    switch (c) {
      case kOldOption:
        options.oldFontMode = true;
        break;
      case kJsonOption:
        options.json = true;
        break;
      case kSheetOption:
        // An empty value, as in "--sheet=", is refused here rather than when the file is opened.
        if (optarg[0] == '\0') {
          return usageError(err, "option '--sheet' needs the name of a PNG file");
        }
        options.sheet = optarg;
        break;
      case kHtmlOption:
        if (optarg[0] == '\0') {
          return usageError(err, "option '--html' needs the name of an HTML file");
        }
        options.html = optarg;
        break;
      case 'h':
        std::fputs(kUsage, out);
        return kDiffSame;
      case kVersionOption:
        std::fprintf(out, "kelbo-diff %s\n", kKelboVersion);
        return kDiffSame;
      case ':':
        return usageError(err, std::string("option '") + offending + "' needs a value");
      default:
        // A long option is quoted whole. A short one is rebuilt from optopt, so "-x" gives
        // "unknown option '-x'".
        if (std::strncmp(offending, "--", 2) == 0) {
          return usageError(err, std::string("unknown option '") + offending + "'");
        }
        return usageError(err, std::string("unknown option '-") + static_cast<char>(optopt) + "'");
    }
  }
  // Exactly two operands are needed. For example, "kelbo-diff A" reports "got 1".
  if (argc - optind != 2) {
    return usageError(err, "expected two packages, A and B, got " + std::to_string(argc - optind));
  }
  options.old = argv[optind];
  options.now = argv[optind + 1];
  return run(options, out, err);
}

}  // namespace kelbo
