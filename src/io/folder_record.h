// What an unpacking left in its folder, as kelbo noted it, and the lock that keeps two runs
// out of one folder. The record (`extract.record`, beside extract.log) is written last, once
// every file of the run is written and closed: it names extract.log with its size and
// modification time (in nanoseconds), then every other file the unpacking wrote. A file it
// names whose modification time is later than the record's own was edited since. Copies that
// keep the times (`cp -a`) keep matching; the record belongs to the extract.log it names only
// while that file's size and time still match.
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

struct UnpackRecord {
  FileFacts log;                   // extract.log's, as the record notes them
  int64_t madeAt = 0;              // the record's own modification time: the run's end
  std::vector<std::string> files;  // the other files the unpacking wrote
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
std::optional<UnpackRecord> readRecord(int folderFd, const std::string& logName);

// Notes `logName` as it stands now and the other files `names`, replacing the record at once
// (written beside it, then renamed). False, with errno set, when it could not be written.
bool writeRecord(int folderFd, const std::string& logName, const std::vector<std::string>& names);

// The folder locked for this run: exclusively for a run that writes it, shared for one that
// reads it. Nothing, with errno set (EWOULDBLOCK when another run holds it), when it cannot be.
std::optional<UniqueFd> lockFolder(int folderFd, bool exclusive);

}  // namespace kelbo
