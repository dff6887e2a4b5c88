// The new package: written to a temporary file beside OUT, made durable and renamed into place
// only when everything has been written; otherwise removed.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "io/output_file.h"
#include "io/package_reader.h"

namespace kelbo {

// Why OUT cannot be written, if it cannot: it exists and `force` is off, it is the original
// package (the same file, through a link or under another name), or its folder does not take
// new files.
std::optional<std::string> refuseOutput(const std::string& out, const FileIdentity& original,
                                        bool force);

class PendingOutput {
 public:
  // A new temporary file in OUT's folder; nothing and `error` set when it cannot be made.
  static std::optional<PendingOutput> create(const std::string& out, std::string& error);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&&) = delete;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~PendingOutput();

  // The file, to write the new package to.
  OutputFile& file() { return file_; }
  // A reader of what has been written so far, to check it before it is put in place; nothing,
  // with `error` set, when a write failed or the file cannot be read.
  std::optional<PackageReader> readBack(std::string& error);
  // Flushes the file to disk, renames it to OUT and flushes OUT's folder. False, with `error`
  // set, when any of it (or an earlier write) failed; the temporary file is then removed.
  bool commit(std::string& error);

 private:
  PendingOutput(OutputFile file, std::string temporary, std::string out);

  OutputFile file_;
  std::string temporary_;
  std::string out_;
  bool committed_ = false;
};

}  // namespace kelbo
