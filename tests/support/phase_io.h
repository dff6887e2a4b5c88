// One phase run in process: a fresh folder as the current directory, the package in memory, a
// fresh extract.log and a console that keeps what is printed.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/extraction_log.h"
#include "io/package_reader.h"
#include "io/run_io.h"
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
      : in_(dir_.path()), package_(std::move(package)), log_(createLog()) {}

  RunIo& io() { return io_; }
  const ScratchDir& dir() const { return dir_; }
  std::string printed() const { return console_.text(); }

  // Closes the log and gives what it holds.
  std::string logText() {
    log_.close();
    return dir_.readText(kLogName);
  }

 private:
  static ExtractionLog createLog() {
    std::optional<ExtractionLog> log = ExtractionLog::create(kLogName, FileIdentity{});
    if (!log) {
      throw std::runtime_error("cannot create extract.log");
    }
    return std::move(*log);
  }

  ScratchDir dir_;
  InDirectory in_;
  PackageReader package_;
  ExtractionLog log_;
  Console console_;
  RunIo io_{package_, log_, console_};
};

}  // namespace kelbo::test
