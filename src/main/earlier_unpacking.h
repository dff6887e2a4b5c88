// The folder a run writes, as an earlier unpacking left it, and how the run's new files take
// its place. A file standing under a name the run writes or removes is kelbo's and unchanged
// (replaced or removed), kelbo's and changed since (an edit), or not kelbo's (the record does
// not name it: a teammate's PO, one made by msginit, a picture copied in). Edits and files not
// kelbo's are never replaced or removed unless forced, and then kept as numbered backups.
// Where no record belongs to the folder's extract.log (an older kelbo's unpacking), nothing is
// removed and a file is kept wherever its bytes differ from the run's. A folder without
// extract.log has every name replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/folder_record.h"
#include "io/new_file.h"

namespace kelbo {

class PackageReader;
struct FileIdentity;

// The side files a run writes: their kinds.
struct SideKinds {
  bool png = false;
  bool po = false;
  bool pot = false;
};

// A file the run would replace or remove that is no unchanged file of kelbo's.
struct Conflict {
  std::string name;
  bool edited = false;  // kelbo's and changed since; otherwise not kelbo's
};

struct EarlierUnpacking {
  bool present = false;                // an extract.log stands in the folder
  std::optional<UnpackRecord> record;  // kelbo's record of it, where one belongs to it
  // What can be told before anything is written: the record's files changed since (each of
  // them is replaced or removed by any run), and the side files of the kinds the run writes
  // that the record does not name.
  std::vector<Conflict> conflicts;
};

// The line the header check gives where it rejects the package ("Invalid magic", "Size's
// Mismatch"), found without writing anything; nothing for a package it takes.
std::optional<std::string> headerRejection(const PackageReader& package);

// Where an unpacking into the folder stopped in its phase of renames, that phase finished, as
// the record says it; also removes the temporaries that a run left. True where there was such
// a phase to finish.
bool finishLastUnpacking(int folderFd, const FileIdentity& package);

// Looks at the folder `folderFd` (AT_FDCWD: the current one) before a run that writes `kinds`.
EarlierUnpacking lookAtFolder(int folderFd, const SideKinds& kinds);

// "kelbo: FILE was edited since it was unpacked; ..." or "kelbo: FILE was not written by
// kelbo; ...": each conflict, `folderName` before its name.
std::string conflictLines(const std::vector<Conflict>& conflicts, const std::string& folderName);
// "kelbo: PACKAGE: not unpacked; the folder's earlier unpacking is left as it stands".
std::string keptEarlierLine(std::string_view packagePath);
// "kelbo: the last unpacking into FOLDER did not finish; finished it now".
std::string finishedLine(std::string_view folder);

struct Settlement {
  std::vector<Conflict> refused;                             // nothing placed, for these
  std::vector<std::pair<std::string, std::string>> backups;  // name, backup
  std::vector<std::pair<std::string, int>> failures;         // name, errno
  int recordError = 0;                                       // the record not written: why
};

// Puts the run's new files in place of the earlier unpacking: refuses, discarding them all,
// where a conflict stands and `force` is not given; otherwise, with the signals that end a run
// held back, writes the record marked unfinished, keeps each conflict as a backup, renames the
// new files into place, removes the earlier unpacking's files that this run did not write
// again, and writes the record of what it wrote. Without `record` (the run's extract.log was not
// written whole), no record is written, and none is left standing.
Settlement settleFolder(int folderFd, const EarlierUnpacking& earlier, std::vector<NewFile> files,
                        bool force, bool record, const FileIdentity& package);

// Removes the run's new files: the earlier unpacking stays whole.
void discardNewFiles(int folderFd, const std::vector<NewFile>& files);

}  // namespace kelbo
