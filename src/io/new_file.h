// The one way a file is written into a folder. Its new bytes go to a hidden temporary file
// beside its name (".kelbo-new-PID-N", created anew, never through a link), and only once they
// are all written and closed does a rename put that file under its name. So a run that dies
// leaves the earlier file whole (and a hidden temporary, which a later run removes); no write
// ever goes through a hard link or a symbolic link into another file; and the file that stood
// under the name is replaced whole, or kept as a numbered backup (NAME.~N~, as `cp
// --backup=numbered` names them).
//
// Files are known by device and inode: a name that leads to the package a run reads (the same
// file, also through a link or another name) is never written, renamed, backed up or removed,
// and only the very file that was written is ever renamed into place.
//
// Temporaries protect against the death of a process, not against a power loss: nothing is
// flushed to the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/output_file.h"
#include "io/package_reader.h"

namespace kelbo {

struct NewFile {
  std::string name;       // the name it is to stand under
  std::string temporary;  // the hidden name it is written under
  FileIdentity written;   // the temporary as it was created
};

// Starts the file `name` in the folder `dirFd` (AT_FDCWD: the current one): checks that the
// name may be replaced (it leads to no directory and not to `keep`, the package) and creates
// its temporary. Nothing, with errno set, where it may not or cannot be: EISDIR for a
// directory, EPERM for the package.
std::optional<std::pair<NewFile, OutputFile>> startNewFile(int dirFd, const std::string& name,
                                                           const FileIdentity& keep);

// Puts the written file under its name, replacing what stood there. False, with errno set, and
// nothing changed where the temporary is no longer the file written (ESTALE) or the name now
// leads to `keep` (EPERM) or a directory (EISDIR).
bool placeNewFile(int dirFd, const NewFile& file, const FileIdentity& keep);

// Removes the temporary, when it is still the file written.
void discardNewFile(int dirFd, const NewFile& file);

// Writes `bytes` as the file `name`, whole: started, written, closed and placed. False, with
// errno set, where any step failed; the temporary is then gone and the name untouched.
bool writeNewFile(int dirFd, const std::string& name, std::span<const uint8_t> bytes,
                  const FileIdentity& keep);

// The file under `name` renamed to NAME.~N~, N one more than the highest number standing;
// gives that name. Nothing, with errno set, where it cannot be, or `name` leads to `keep`.
std::optional<std::string> keepBackup(int dirFd, const std::string& name, const FileIdentity& keep);

// Removes the file `name`, unless it leads to `keep`; true when none stands there afterwards.
bool removeFile(int dirFd, const std::string& name, const FileIdentity& keep);

// The names standing in the folder that `wanted` takes, sorted.
std::vector<std::string> namesIn(int dirFd, const std::function<bool(std::string_view)>& wanted);

// NAME.~N~: a backup that keepBackup made.
bool isBackupName(std::string_view name);
// A temporary that startNewFile made.
bool isTemporaryName(std::string_view name);
// The temporaries standing in the folder, sorted: left by a run that died.
std::vector<std::string> temporariesIn(int dirFd);

// `name` leads to `keep`: the same file, also through a link.
bool leadsTo(int dirFd, const std::string& name, const FileIdentity& keep);

// The folder of `path` ("." where it names none) and the name in it.
std::string folderPart(const std::string& path);
std::string namePart(const std::string& path);

// From now until keepOnEndingSignal(), a SIGINT, SIGTERM or SIGHUP removes `name` in the folder
// `dirFd` before the run ends as the signal means it to: a temporary that is being written. One
// name at a time, short (under 64 bytes), as the temporaries' names are.
void removeOnEndingSignal(int dirFd, const std::string& name);
void keepOnEndingSignal();

// Where a program's one output goes when the user names it (a sheet, kelbo-pack's OUT): a file
// written new and put under its name as above, or a stream written through, never replaced:
// `-` (standard output; a file of that name is `./-`) or a name that leads, through links, to
// a character device or a FIFO. A link to a regular file is replaced, as every file is.
class OutputTarget {
 public:
  // Opens `path` for writing. Nothing, with `why` set to the reason for a line "PATH: WHY",
  // where it may not be written: it leads to `keep` ("is the package; it is never replaced"),
  // is a block device or a socket, or cannot be created ("cannot be created: REASON").
  static std::optional<OutputTarget> open(const std::string& path, const FileIdentity& keep,
                                          std::string& why);

  OutputTarget(OutputTarget&& other) noexcept;
  OutputTarget& operator=(OutputTarget&&) = delete;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  // A file not finished is removed: what stood under its name is kept.
  ~OutputTarget();

  // `-`, a character device or a FIFO: the program's report then goes to standard error.
  bool isStream() const { return !file_; }
  OutputFile& out() { return out_; }
  // Closes what was written and puts a file under its name. False, with errno set, where a
  // write, the close or the placing failed; a file is then removed and the name left as it was.
  bool finish(const FileIdentity& keep);

  // `path` names a stream: `-`, or a name that leads to a character device or a FIFO.
  static bool namesStream(const std::string& path);

 private:
  OutputTarget(UniqueFd folder, std::optional<NewFile> file, OutputFile out);
  void discard();

  UniqueFd folder_;
  std::optional<NewFile> file_;  // none for a stream
  OutputFile out_;
};

}  // namespace kelbo
