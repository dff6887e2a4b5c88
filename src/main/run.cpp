#include "main/run.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>

#include "forms/po_export.h"
#include "io/extraction_log.h"
#include "io/folder_record.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "io/progress.h"
#include "io/standard_streams.h"
#include "main/command_line.h"
#include "main/diagnostics.h"
#include "main/earlier_unpacking.h"
#include "main/layout_json.h"
#include "main/layout_listing.h"
#include "main/layout_writer.h"
#include "main/package_sheet.h"
#include "main/run_outcome.h"
#include "package/discover_layout.h"

namespace kelbo {

namespace {

// Standard output first, so that a line on standard error follows what was printed before it.
void sayOnError(Console& console, std::FILE* errors, const std::string& line) {
  console.flush();
  std::fputs(line.c_str(), errors);
  std::fflush(errors);
}

// `name` in the folder the user named, as the user would write it.
std::string inFolder(const std::string& folderName, const std::string& name) {
  return folderName.empty() ? name : folderName + "/" + name;
}

// --list, --json: the layout on standard output, no file written.
int showLayout(const CommandLine& line, Console& console, std::FILE* errors) {
  int error = 0;
  const std::optional<PackageReader> package = openPackage(line.package, &error);
  if (!package) {
    sayOnError(console, errors, openFailureLine(line.package, openFailureOf(error)));
    return kStatusNotUnpacked;
  }
  int status = 0;
  if (line.json) {
    status = printLayoutJson(*package, line.oldFontMode, console);
  } else {
    const Layout layout = discoverLayout(*package, line.oldFontMode, Keep::Pieces);
    const PackageBytes bytes = [&](int64_t pos, std::span<uint8_t> into) {
      return package->read(pos, into);
    };
    console.print(layoutListing(layout, bytes));
    status = runOutcome(layout).status;
  }
  if (package->changedSinceOpened()) {
    sayOnError(console, errors, changedLine(line.package));
    return kStatusChanged;
  }
  return status;
}

// Discovery and the writer (and the PO files, when asked), then the log closed and the status
// told.
int writeAndClose(const PackageReader& package, const std::string& packagePath, bool oldFontMode,
                  const OutputFolder& folder, ExtractionLog& log, Console& console,
                  std::FILE* errors, const WriterOptions& options, PoFileWriter* translations) {
  LayoutWriter writer(package, folder, log, console, options);
  if (translations != nullptr) {
    SinkPair both(writer, *translations);
    discoverLayout(package, oldFontMode, both);
    translations->finish();
  } else {
    discoverLayout(package, oldFontMode, writer);
  }
  writer.finish();
  const bool logClosed = log.close();
  if (options.progress != nullptr) {
    options.progress->finish();
  }
  if (!logClosed) {
    sayOnError(console, errors,
               fileErrorLine(inFolder(options.folderName, kLogName), "", log.error()));
  }
  if (translations != nullptr) {
    // A PO file that is not written is said; one that could not be written fails the run.
    for (const std::string& line : translations->notWritten()) {
      sayOnError(console, errors, "kelbo: " + oneLine(line) + "\n");
    }
  }
  const bool poFailed = translations != nullptr && translations->failed() > 0;
  if (package.changedSinceOpened()) {
    sayOnError(console, errors, changedLine(packagePath));
    return kStatusChanged;
  }
  if (const std::optional<std::string> padding =
          paddingLine(packagePath, package.size(), writer.paddedPieces())) {
    sayOnError(console, errors, *padding);
  }
  if (writer.seekFailure()) {
    return kStatusPieceBefore;
  }
  if (writer.rejected()) {
    return kStatusNotUnpacked;
  }
  if (!logClosed) {
    return kStatusLogFailure;
  }
  // A piece that could not be written was said; the files do not hold the package.
  return writer.failedPieces() > 0 || poFailed ? kStatusNotUnpacked : kStatusUnpacked;
}

// The run's new files put in place of the earlier unpacking, or discarded where the run failed
// and there is one to keep; gives the run's status.
int placeUnpacking(const OutputFolder& folder, const EarlierUnpacking& earlier, int status,
                   const std::string& packagePath, const PackageReader& package, Console& console,
                   std::FILE* errors, const UnpackOptions& options) {
  std::vector<NewFile> files = folder.takeNewFiles();
  if (earlier.present && status != kStatusUnpacked) {
    discardNewFiles(folder.fd(), files);
    sayOnError(console, errors, keptEarlierLine(packagePath));
    return status;
  }
  const Settlement settled = settleFolder(folder.fd(), earlier, std::move(files), options.force,
                                          status != kStatusLogFailure, package.identity());
  std::string lines = conflictLines(settled.refused, options.folderName);
  for (const auto& [name, backup] : settled.backups) {
    lines += "kelbo: kept " + shownName(inFolder(options.folderName, name)) + " as " +
             shownName(inFolder(options.folderName, backup)) + "\n";
  }
  for (const auto& [name, error] : settled.failures) {
    lines += fileErrorLine(inFolder(options.folderName, name), "", error);
  }
  if (settled.recordError != 0) {
    lines += fileErrorLine(inFolder(options.folderName, kRecordName), "", settled.recordError);
  }
  if (!lines.empty()) {
    sayOnError(console, errors, lines);
  }
  const bool failed =
      !settled.refused.empty() || !settled.failures.empty() || settled.recordError != 0;
  return failed && status == kStatusUnpacked ? kStatusNotUnpacked : status;
}

}  // namespace

int run(const std::vector<std::string>& args, Console& console, std::FILE* errors,
        const RunSeams& seams) {
  const CommandLine line = parseCommandLine(args);
  switch (line.action) {
    case CommandAction::Usage:
      console.print(usageText());
      return kStatusUnpacked;
    case CommandAction::Help:
      console.print(helpText());
      return kStatusUnpacked;
    case CommandAction::Version:
      console.print(versionText());
      return kStatusUnpacked;
    case CommandAction::UsageError:
      std::fputs(line.error.c_str(), errors);
      return kStatusNotUnpacked;
    case CommandAction::Run:
      break;
  }
  for (const std::string& warning : line.warnings) {
    std::fputs(warning.c_str(), errors);
  }
  std::fflush(errors);
  if (line.sheet) {
    return drawPackageSheet(line.package, *line.sheet, line.oldFontMode, errors);
  }
  if (line.writesNothing()) {
    return showLayout(line, console, errors);
  }

  UnpackOptions options;
  options.png = line.png;
  options.po = line.po;
  options.pot = line.pot;
  options.force = line.force;
  options.progress = true;
  options.progressDelay = seams.progressDelay;
  if (!line.directory) {
    return unpack(line.package, line.oldFontMode, OutputFolder(), console, errors, options);
  }
  int error = 0;
  const std::optional<OutputFolder> folder = OutputFolder::open(*line.directory, &error);
  if (!folder) {
    sayOnError(console, errors, fileErrorLine(*line.directory, "cannot create the folder", error));
    return kStatusNotUnpacked;
  }
  options.folderName = *line.directory;
  return unpack(line.package, line.oldFontMode, *folder, console, errors, options);
}

int unpack(const std::string& packagePath, bool oldFontMode, const OutputFolder& folder,
           Console& console, std::FILE* errors) {
  return unpack(packagePath, oldFontMode, folder, console, errors, UnpackOptions{});
}

// Open, discover and write, close.
int unpack(const std::string& packagePath, bool oldFontMode, const OutputFolder& folder,
           Console& console, std::FILE* errors, const UnpackOptions& options) {
  int error = 0;
  const std::optional<PackageReader> package = openPackage(packagePath, &error);
  if (!package) {
    console.printLine("Unable to open");
    sayOnError(console, errors, openFailureLine(packagePath, openFailureOf(error)));
    return kStatusNotUnpacked;
  }
  // One run per folder: the folder is held until this run is done with it (where its file
  // system takes no lock, the run goes on without).
  const std::optional<UniqueFd> lock = lockFolder(folder.fd(), true);
  if (!lock && errno == EWOULDBLOCK) {
    sayOnError(console, errors,
               "kelbo: " + shownName(options.folderName.empty() ? "." : options.folderName) +
                   ": another kelbo or kelbo-pack is using this folder; nothing written\n");
    return kStatusNotUnpacked;
  }
  // A phase of renames that a killed run left is finished first, and its temporaries go.
  const std::string shownFolder = options.folderName.empty() ? "." : options.folderName;
  if (finishLastUnpacking(folder.fd(), package->identity())) {
    sayOnError(console, errors, finishedLine(shownFolder));
  }
  // An earlier unpacking: nothing is changed where that would lose an edit, nor for a package
  // that the header check rejects.
  const EarlierUnpacking earlier =
      lookAtFolder(folder.fd(), SideKinds{options.png, options.po, options.pot});
  if (earlier.present) {
    if (const std::optional<std::string> rejection = headerRejection(*package)) {
      console.print(*rejection);
      sayOnError(console, errors, keptEarlierLine(packagePath));
      return kStatusNotUnpacked;
    }
    if (!options.force && !earlier.conflicts.empty()) {
      sayOnError(console, errors, conflictLines(earlier.conflicts, options.folderName));
      return kStatusNotUnpacked;
    }
  }
  std::optional<ExtractionLog> log = ExtractionLog::create(folder, kLogName, package->identity());
  const int logError = errno;
  if (!log) {
    const int createError = folder.createFailure(kLogName, logError);
    console.printLine("Unable to open log");
    sayOnError(console, errors,
               fileErrorLine(inFolder(options.folderName, kLogName), "", createError));
    return kStatusNotUnpacked;
  }

  WriterOptions writerOptions;
  writerOptions.png = options.png;
  writerOptions.errors = errors;
  writerOptions.folderName = options.folderName;
  // --po, --pot: the PO files, from the run's own discovery.
  std::optional<PoFileWriter> translations;
  if (options.po || options.pot) {
    PoFileOptions po;
    po.languages = options.po;
    po.templateFile = options.pot;
    po.packageName = std::filesystem::path(packagePath).filename().string();
    po.date = poDate(std::time(nullptr));
    po.folderName = options.folderName;
    translations.emplace(*package, folder, std::move(po));
  }
  PoFileWriter* poFiles = translations ? &*translations : nullptr;
  // The progress line costs nothing unless standard error is a terminal.
  int status = 0;
  if (options.progress && ::isatty(STDERR_FILENO) == 1) {
    Progress progress = Progress::onStandardError("kelbo", package->size(), options.progressDelay);
    writerOptions.progress = &progress;
    writerOptions.progressSharesTerminal = ::isatty(STDOUT_FILENO) == 1;
    status = writeAndClose(*package, packagePath, oldFontMode, folder, *log, console, errors,
                           writerOptions, poFiles);
  } else {
    status = writeAndClose(*package, packagePath, oldFontMode, folder, *log, console, errors,
                           writerOptions, poFiles);
  }
  return placeUnpacking(folder, earlier, status, packagePath, *package, console, errors, options);
}

int kelboMain(int argc, char** argv, const RunSeams& seams) {
  // Before anything is opened: the package must not become standard input, nor extract.log
  // standard output.
  if (!standStandardDescriptors()) {
    return kStatusNotUnpacked;
  }
  reportFileSizeLimit();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  Console console(stdout, Console::Background{});
  int status = runWithinMemory(
      "kelbo", kStatusNotUnpacked, [&] { return run(args, console, stderr, seams); },
      [&] { console.flush(); });
  console.flush();
  if (const int error = console.writeError(); error != 0) {
    std::fputs(writeErrorLine("kelbo", error).c_str(), stderr);
    if (status == kStatusUnpacked) {
      status = kStatusNotUnpacked;
    }
  }
  return status;
}

}  // namespace kelbo
