// One phase of discovery, or one piece, run in process through kelbo's writer: a fresh folder
// for the files, the package in memory, a fresh extract.log and a console that keeps what is
// printed.
#pragma once

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/extraction_log.h"
#include "io/output_folder.h"
#include "io/package_reader.h"
#include "main/layout_writer.h"
#include "package/firmware_pass.h"
#include "package/split_package.h"
#include "package_builder/package_builder.h"
#include "support/log_header.h"
#include "support/scratch_dir.h"

namespace kelbo::test {

// The whole extract.log of a run: the header line and the given lines, each ending in CR LF.
inline std::string logWith(std::initializer_list<std::string> lines) {
  std::string text = kLogHeader;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

class PhaseIo {
 public:
  explicit PhaseIo(build::Bytes package)
      : package_(std::move(package)),
        folder_(openFolder(dir_)),
        log_(createLog(folder_)),
        writer_(package_, folder_, log_, console_) {}

  const PackageReader& package() const { return package_; }
  // The writer, as the sink of a phase.
  LayoutWriter& writer() { return writer_; }
  ExtractionLog& log() { return log_; }
  // The survey of the firmware image at `fwStart` that the split hands to the later phases.
  FirmwareSurvey survey(int32_t fwStart) const { return surveyFirmware(package_, fwStart, 0); }

  // Writes one piece through the writer, as discovery would report it (fw_all.bin with its
  // checksum byte). False when the run ends there.
  bool writePiece(const std::string& name, int32_t pos, int32_t count, ExtractKind kind) {
    Piece piece = Piece::at(name, kind, pos, count);
    if (name == kFirmwareImageName) {
      piece.checksum = firmwareChecksum(
          package_, piece,
          surveyFirmware(package_, pos, static_cast<int32_t>(piece.rawBytes() - 1)));
    }
    return writer_.step(piece);
  }

  // The folder, once the writer has finished every file.
  const ScratchDir& dir() {
    writer_.finish();
    folder_.placeNewFiles(FileIdentity{});
    return dir_;
  }
  std::string printed() const { return console_.text(); }

  // Closes the log and gives what it holds.
  std::string logText() {
    log_.close();
    folder_.placeNewFiles(FileIdentity{});
    return dir_.readText(kLogName);
  }

 private:
  static OutputFolder openFolder(const ScratchDir& dir) {
    std::optional<OutputFolder> folder = OutputFolder::open(dir.path().string());
    if (!folder) {
      throw std::runtime_error("cannot open the scratch folder");
    }
    return std::move(*folder);
  }
  static ExtractionLog createLog(const OutputFolder& folder) {
    std::optional<ExtractionLog> log = ExtractionLog::create(folder, kLogName, FileIdentity{});
    if (!log) {
      throw std::runtime_error("cannot create extract.log");
    }
    return std::move(*log);
  }

  ScratchDir dir_;
  PackageReader package_;
  OutputFolder folder_;
  ExtractionLog log_;
  Console console_;
  LayoutWriter writer_;
};

// Runs `phase(package, sink)` over `bytes` with kelbo's writer writing into `dir` (and its
// extract.log); gives what was printed.
template <typename Phase>
std::string writePhase(const ScratchDir& dir, const build::Bytes& bytes, Phase phase) {
  const PackageReader package(bytes);
  const std::optional<OutputFolder> folder = OutputFolder::open(dir.path().string());
  if (!folder) {
    throw std::runtime_error("cannot open the scratch folder");
  }
  std::optional<ExtractionLog> log = ExtractionLog::create(*folder, kLogName, FileIdentity{});
  if (!log) {
    throw std::runtime_error("cannot create extract.log");
  }
  Console console;
  LayoutWriter writer(package, *folder, *log, console);
  phase(package, writer);
  writer.finish();
  log->close();
  folder->placeNewFiles(FileIdentity{});
  return console.text();
}

}  // namespace kelbo::test
