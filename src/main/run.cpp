#include "main/run.h"

#include <optional>

#include "io/extraction_log.h"
#include "io/package_reader.h"
#include "io/run_io.h"
#include "io/seek_or_exit.h"
#include "io/wrap32.h"
#include "package/address_map.h"
#include "package/firmware_pass.h"
#include "package/split_package.h"
#include "resources/font_scan.h"
#include "resources/image_walk.h"
#include "resources/languages.h"

namespace kelbo {

namespace {

// Every phase, in order. False when the split rejected the package; throws SeekFailure.
// The survey of the firmware image, made while fw_all.bin was written, saves the later
// phases their searches from the image's start.
bool runPhases(RunIo& io, bool oldFontMode) {
  const std::optional<SplitResult> split = splitPackage(io);
  if (!split) {
    return false;
  }
  const int32_t fwStart = split->fwStart;
  const FirmwareSurvey* survey = split->survey ? &*split->survey : nullptr;
  const int32_t fileSize = io.package.size();
  const AddressMap map = buildAddressMap(io.package, fwStart, fileSize, io.console, survey);
  if (map.outcome == AddressMapOutcome::Complete) {
    extractLanguages(io, map.strSegOffset, map.strRefOffset, map.addrDelta, fwStart, fileSize);
  }
  extractImages(io, fwStart, fileSize, map.addrDelta, survey);
  scanFonts(io, fwStart, map.addrDelta, oldFontMode, survey);
  return true;
}

}  // namespace

int run(const std::vector<std::string>& args, Console& console) {
  if (args.empty()) {
    console.printLine("Usage: kelbo in_file [/old]");
    console.printLine("/old option - for search old style font.");
    return 0;
  }
  const bool oldFontMode = args.size() >= 2 && args[1] == "/old";

  std::optional<PackageReader> package = openPackage(args[0]);
  if (!package) {
    console.printLine("Unable to open");
    return 0;
  }
  std::optional<ExtractionLog> log = ExtractionLog::create(kLogName, package->identity());
  if (!log) {
    console.printLine("Unable to open log");
    return 0;
  }
  RunIo io{*package, *log, console};
  try {
    if (!runPhases(io, oldFontMode)) {
      log->close();
      return 0;  // a rejected package ends the run with status 0
    }
  } catch (const SeekFailure& failure) {
    console.printf("fseek Error at pos %Xh\n", hex32(failure.pos));
    log->close();
    return kSeekFailureStatus;
  }
  return log->close() ? 0 : kLogFailureStatus;
}

PieceListing listPieces(PackageReader& package, bool oldFontMode) {
  PieceListing listing;
  ExtractionLog log = ExtractionLog::inMemory();
  Console quiet{Console::Discard{}};
  RunIo io{package, log, quiet};
  io.listing = &listing.pieces;
  try {
    runPhases(io, oldFontMode);
  } catch (const SeekFailure&) {
    listing.status = kSeekFailureStatus;
  }
  listing.log = log.text();
  return listing;
}

}  // namespace kelbo
