// The new package: written to a file in OUT's folder that has no name (or, where the file system
// takes no unnamed files, a short temporary name that SIGINT, SIGTERM and SIGHUP remove), made
// durable and given OUT's name only when everything has been written. OUT appears whole or not
// at all: a run ended at any moment leaves no half-written OUT, and at most the named
// temporary file of a run killed by SIGKILL where unnamed files cannot be made.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "io/new_file.h"
#include "io/output_file.h"
#include "io/package_reader.h"

namespace kelbo {

// Why OUT cannot be written, if it cannot: it exists and `force` is off, it is the original
// package (the same file, through a link or under another name), a block device or a socket,
// or its folder does not take new files. A stream (`-`, or a name that leads to a character
// device or a FIFO) is written through, never replaced: it needs no --force. An early check only:
// the name is taken, or refused, again when OUT is put in place.
std::optional<std::string> refuseOutput(const std::string& out, const FileIdentity& original,
                                        bool force);

// Removes from OUT's folder the temporary files (".kelbo-pack-XXXXXX") that a kelbo-pack killed
// by SIGKILL left there: those that no running kelbo-pack holds, never ORIGINAL.
void removeDeadTemporaries(const std::string& out, const FileIdentity& original);

class PendingOutput {
 public:
  // A new file in OUT's folder; nothing and `error` set when it cannot be made. `named`: a
  // named temporary file even where an unnamed one could be made (for the tests of the way
  // that file systems without unnamed files take).
  // Where OUT is a stream, the new package is written first to a file in `streamFolder` (the
  // folder packed), unnamed where it can be, and copied to the stream once it is checked; a
  // stream that is `original` (standard output sent to it) is refused.
  static std::optional<PendingOutput> create(const std::string& out, std::string& error,
                                             bool named = false,
                                             const std::string& streamFolder = ".",
                                             const FileIdentity& original = FileIdentity{});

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
  // Asks the system to begin writing what has been handed over (by readBack) to disk, without
  // waiting: the check of the new package then runs while the disk works, and commit() waits
  // only for what is left.
  void startFlush();
  // Flushes the file to disk and gives it OUT's name, then flushes OUT's folder. Without
  // `replace` the name is given only when it is still free; with it an existing OUT is replaced
  // (its permissions kept), unless it is the file `original`. `stillValid` is asked after the
  // flush, right before the name is given: false leaves nothing, and `error` empty. False, with
  // `error` set, when any of it (or an earlier write) failed; nothing is left then.
  bool commit(bool replace, const FileIdentity& original, const std::function<bool()>& stillValid,
              std::string& error);

 private:
  PendingOutput(OutputFile file, UniqueFd link, UniqueFd folder, std::string temporary,
                std::string out, std::optional<OutputTarget> stream);
  // Copies the new package to the stream; false, with `error` set, where it cannot.
  bool copyToStream(std::string& error);

  OutputFile file_;
  UniqueFd link_;          // the same file, kept open to give it its name
  UniqueFd folder_;        // OUT's folder
  std::string temporary_;  // the temporary name in the folder; empty for an unnamed file
  std::string out_;
  std::optional<OutputTarget> stream_;  // OUT, where it is a stream
  bool committed_ = false;
};

}  // namespace kelbo
