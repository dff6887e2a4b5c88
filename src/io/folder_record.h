// What an unpacking left in its folder, as kelbo noted it, and the lock that keeps two runs
// out of one folder. The record (`extract.record`, beside extract.log) names every file the
// unpacking wrote, extract.log among them, each on a line of its own: its name, its size, the
// digest of its bytes (io/file_digest.h), and the inode, modification time and change time
// (in nanoseconds) it had once in place. A file is known by its bytes: it is unchanged while
// its digest is the one noted. The stat facts spare the reading only as git's index spares
// it: where the size, inode and both times all match and the file's modification time is
// older than the record itself (a file changed within the same tick as the record was written
// looks unchanged by its times, so the digest decides there). A file time alone never decides
// anything: copies that keep the times (cp -a, rsync -a, unzip) and copies that give new ones
// (cp -r) leave the same bytes, and the same answers.
//
// The record belongs to the extract.log it names while that file's bytes are the ones noted.
// A record written just before a run puts its files in place is marked unfinished and says
// what that phase does: which temporary goes under which name, which file is removed, and
// which of them is first kept as a backup. A later run finishes that phase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_digest.h"
#include "io/package_reader.h"

namespace kelbo {

inline constexpr const char* kRecordName = "extract.record";

// A regular file's stat facts, times in nanoseconds since the epoch.
struct FileFacts {
  int64_t size = 0;
  uint64_t inode = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  bool operator==(const FileFacts&) const = default;
};

struct RecordedFile {
  std::string name;
  int64_t size = 0;
  Digest digest;
  FileFacts facts;  // none noted (all 0) in an unfinished record
};

// In an unfinished record: the temporary that goes under `name`.
struct PendingRename {
  std::string temporary;
  std::string name;
  bool backup = false;  // what stands under the name is first kept as NAME.~N~
};

// In an unfinished record: a file of the earlier unpacking that goes.
struct PendingRemoval {
  std::string name;
  int64_t size = 0;
  Digest digest;        // removed only while its bytes are these
  bool backup = false;  // kept as NAME.~N~ instead
};

struct UnpackRecord {
  int64_t madeAt = 0;  // the record's own modification time
  std::vector<RecordedFile> files;
  bool unfinished = false;
  std::vector<PendingRename> renames;
  std::vector<PendingRemoval> removals;

  const RecordedFile* find(std::string_view name) const;
};

enum class Standing { Missing, Unchanged, Changed };

// A name that kelbo writes beside the pieces on request: imageNNN.png, lang_NNN.po,
// strings.pot.
bool isSideFileName(std::string_view name);

// PREFIX, three digits or more, SUFFIX: a name that a counter gives ("image%03d.lbm").
bool isNumberedName(std::string_view name, std::string_view prefix, std::string_view suffix);

// The stat facts of the regular file `name` in the folder `folderFd` (AT_FDCWD: the current
// one), without following a link; nothing when there is none.
std::optional<FileFacts> factsAt(int folderFd, const std::string& name);

// Whether the file the record notes still holds the bytes noted: by its stat facts where they
// may tell, by its digest otherwise.
Standing stateOf(int folderFd, const RecordedFile& file, int64_t recordMadeAt);

// The record standing in the folder, finished or not; nothing for none, or one that cannot be
// read as a record.
std::optional<UnpackRecord> readRecord(int folderFd);

// The record when it is finished and belongs to the extract.log standing in the folder.
std::optional<UnpackRecord> recordOfFolder(int folderFd);

// Writes the record, replacing the one standing (io/new_file.h). False, with errno set, when it
// could not be written; never written where its name leads to `keep`.
bool writeRecord(int folderFd, const UnpackRecord& record, const FileIdentity& keep);

// The folder locked for this run: exclusively for a run that writes it, shared for one that
// reads it. Nothing, with errno set (EWOULDBLOCK when another run holds it), when it cannot be.
std::optional<UniqueFd> lockFolder(int folderFd, bool exclusive);

}  // namespace kelbo
