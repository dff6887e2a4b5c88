// extract.log: a header line, then one line per extracted piece, every line ending in CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/output_file.h"
#include "io/output_folder.h"
#include "io/package_reader.h"

namespace kelbo {

inline constexpr const char* kLogName = "extract.log";
inline constexpr std::string_view kLogHeaderLine = "; FILE NAME          OFFSET   MAX_SIZE GAP\r\n";

class ExtractionLog {
 public:
  // Creates the log (replacing an earlier one, never the package) and writes its header line.
  static std::optional<ExtractionLog> create(const OutputFolder& folder, const std::string& name,
                                             const FileIdentity& package);
  // A log kept in memory: text() gives what the file would hold.
  static ExtractionLog inMemory();

  // "%-20s %08lX %08lX %02X", with the 32-bit patterns of `pos` and `count`.
  void writeLine(const std::string& name, int32_t pos, int32_t count, int gap);

  // The log's close result: false when a write or the close reported an error.
  bool close() { return file_ ? file_->close() : true; }
  // Why a write or the close failed (an errno value); 0 while none has.
  int error() const { return file_ ? file_->error() : 0; }

  // What a log kept in memory holds.
  const std::string& text() const { return text_; }

 private:
  explicit ExtractionLog(std::optional<OutputFile> file) : file_(std::move(file)) {}
  void append(std::string_view text);

  std::optional<OutputFile> file_;  // none: kept in text_
  std::string text_;
};

// One log line without its line end, as the log holds it.
std::string formatLogLine(const std::string& name, int32_t pos, int32_t count, int gap);

}  // namespace kelbo
