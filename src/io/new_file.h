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

}  // namespace kelbo
