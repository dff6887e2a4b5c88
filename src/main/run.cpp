#include "main/run.h"

#include <optional>

#include "io/extraction_log.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "main/layout_writer.h"
#include "package/discover_layout.h"

namespace kelbo {

int run(const std::vector<std::string>& args, Console& console, std::FILE* errors) {
  if (args.empty()) {
    console.printLine("Usage: kelbo in_file [/old]");
    console.printLine("/old option - for search old style font.");
    return 0;
  }
  const bool oldFontMode = args.size() >= 2 && args[1] == "/old";

  return unpack(args[0], oldFontMode, OutputFolder(), console, errors);
}

// Open, discover and write, close.
int unpack(const std::string& packagePath, bool oldFontMode, const OutputFolder& folder,
           Console& console, std::FILE* errors) {
  const std::optional<PackageReader> package = openPackage(packagePath);
  if (!package) {
    console.printLine("Unable to open");
    return 0;
  }
  std::optional<ExtractionLog> log = ExtractionLog::create(folder, kLogName, package->identity());
  if (!log) {
    console.printLine("Unable to open log");
    return 0;
  }
  LayoutWriter writer(*package, folder, *log, console);
  discoverLayout(*package, oldFontMode, writer);
  const bool logClosed = log->close();
  if (package->changedSinceOpened()) {
    console.flush();
    std::fprintf(errors,
                 "kelbo: %s changed while it was read; the files written may not match it\n",
                 packagePath.c_str());
    return kPackageChangedStatus;
  }
  if (writer.seekFailure()) {
    return kSeekFailureStatus;
  }
  return logClosed ? 0 : kLogFailureStatus;
}

}  // namespace kelbo
