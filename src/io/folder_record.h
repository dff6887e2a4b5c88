// What an unpacking left in its folder, as kelbo noted it, and the lock that keeps two runs
// out of one folder. The record (`extract.record`, beside extract.log) lists every file the
// unpacking wrote, extract.log first, each with its size and modification time (in
// nanoseconds) taken once it was written and closed: a file that no longer matches was edited
// since. Copies that keep the times (`cp -a`) keep matching; the record belongs to the
// extract.log it lists first only while that file still matches too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/package_reader.h"

namespace kelbo {

inline constexpr const char* kRecordName = "extract.record";

struct FileFacts {
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds since the epoch
  bool operator==(const FileFacts&) const = default;
};

struct RecordedFile {
  std::string name;
  FileFacts facts;
};

// A name that kelbo writes beside the pieces on request: imageNNN.png, lang_NNN.po,
// strings.pot.
bool isSideFileName(std::string_view name);

// PREFIX, three digits or more, SUFFIX: a name that a counter gives ("image%03d.lbm").
bool isNumberedName(std::string_view name, std::string_view prefix, std::string_view suffix);

// The size and modification time of the regular file `name` in the folder `folderFd`
// (AT_FDCWD: the current one), without following a link; nothing when there is none.
std::optional<FileFacts> factsAt(int folderFd, const std::string& name);

// The record in the folder, when there is one that belongs to the extract.log standing there.
std::optional<std::vector<RecordedFile>> readRecord(int folderFd, const std::string& logName);

// Notes `names` (extract.log first) as they stand now, replacing the record at once (written
// beside it, then renamed). False, with errno set, when it could not be written.
bool writeRecord(int folderFd, const std::vector<std::string>& names);

// The folder locked for this run: exclusively for a run that writes it, shared for one that
// reads it. Nothing, with errno set (EWOULDBLOCK when another run holds it), when it cannot be.
std::optional<UniqueFd> lockFolder(int folderFd, bool exclusive);

}  // namespace kelbo
