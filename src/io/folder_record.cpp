/*
 * Reads, checks and writes extract.record, and locks a folder against a second run. readRecord
 * tells a finished record from an unfinished one by its header, then reads each line as a file or,
 * only when unfinished, as a pending rename (>) or removal (-). recordOfFolder accepts only a
 * finished record whose extract.log entry stateOf still finds unchanged. stateOf answers missing,
 * changed by size, unchanged by matching stat facts older than the record, and otherwise by the
 * digest. writeRecord writes the same line shapes back through writeNewFile.
 */
#include "io/folder_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>

#include "io/new_file.h"

namespace kelbo {

namespace {

// The first line decides whether the file is a record at all: readRecord rejects one whose header
// is neither this nor kUnfinishedHeader.
constexpr std::string_view kRecordHeader =
    "; kelbo record 2: NAME SIZE XXH3-128 INODE MTIME CTIME for each file written";
constexpr std::string_view kUnfinishedHeader =
    "; kelbo record 2, unfinished: NAME SIZE XXH3-128 for each file written; > TEMPORARY NAME "
    "and - NAME SIZE XXH3-128 for what is put in place and removed";
constexpr const char* kKeep = "backup";
constexpr const char* kPlain = "plain";
// A record is small: a line for each file of a package.
constexpr size_t kRecordLimit = size_t{1} << 26;

int64_t nanoseconds(const struct timespec& time) {
  // tv_sec 2 and tv_nsec 5 give 2000000005, the unit of the record's MTIME and CTIME columns.
  return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

std::optional<std::string> readSmallFile(int folderFd, const char* name) {
  const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  UniqueFd file(fd);
  std::string text;
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Checked before the end-of-file test, so any file longer than kRecordLimit gives nothing,
    // even when its last block has already been read.
    if (got < 0 || text.size() > kRecordLimit) {
      return std::nullopt;
    }
    if (got == 0) {
      return text;
    }
    text.append(block, static_cast<size_t>(got));
  }
}

bool readFlag(std::istream& fields, bool& flag) {
  std::string word;
  if (!(fields >> word) || (word != kKeep && word != kPlain)) {
    return false;
  }
  flag = word == kKeep;
  return true;
}

bool readSizeAndDigest(std::istream& fields, int64_t& size, Digest& digest) {
  std::string hex;
  // A negative size or a digest that is not 32 lower-case hex digits makes the line, and so the
  // whole record, unreadable.
  if (!(fields >> size >> hex) || size < 0) {
    return false;
  }
  const std::optional<Digest> read = Digest::fromHex(hex);
  if (!read) {
    return false;
  }
  digest = *read;
  return true;
}

}  // namespace

const RecordedFile* UnpackRecord::find(std::string_view name) const {
  for (const RecordedFile& file : files) {
    if (file.name == name) {
      return &file;
    }
  }
  return nullptr;
}

bool isNumberedName(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // At least three characters must stand between prefix and suffix, all digits: image007.png and
  // image1234.png pass, image7.png does not.
  if (name.size() < prefix.size() + 3 + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  const std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool isSideFileName(std::string_view name) {
  return isNumberedName(name, "image", ".png") || isNumberedName(name, "lang_", ".po") ||
         name == "strings.pot";
}

std::optional<FileFacts> factsAt(int folderFd, const std::string& name) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a link count as no file, like any other entry that is not a regular
  // file.
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return FileFacts{static_cast<int64_t>(info.st_size), static_cast<uint64_t>(info.st_ino),
                   nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

Standing stateOf(int folderFd, const RecordedFile& file, int64_t recordMadeAt) {
  const std::optional<FileFacts> now = factsAt(folderFd, file.name);
  if (!now) {
    return Standing::Missing;
  }
  // A different size decides Changed without reading the file.
  if (now->size != file.size) {
    return Standing::Changed;
  }
  // An inode of 0 means no facts were noted, as in an unfinished record, so the shortcut is taken
  // only for a finished one; a modification time at or after madeAt falls through to the digest.
  if (file.facts.inode != 0 && *now == file.facts && now->modified < recordMadeAt) {
    return Standing::Unchanged;
  }
  // A file whose digest cannot be read counts as Changed, not Missing.
  const std::optional<Digest> digest = digestAt(folderFd, file.name);
  return digest && *digest == file.digest ? Standing::Unchanged : Standing::Changed;
}

std::optional<UnpackRecord> readRecord(int folderFd) {
  // The record's own modification time, taken before its text is read, becomes madeAt for stateOf.
  const std::optional<FileFacts> made = factsAt(folderFd, kRecordName);
  if (!made) {
    return std::nullopt;
  }
  const std::optional<std::string> text = readSmallFile(folderFd, kRecordName);
  if (!text) {
    return std::nullopt;
  }
  std::istringstream in(*text);
  std::string line;
  UnpackRecord record;
  record.madeAt = made->modified;
  if (!std::getline(in, line) || (line != kRecordHeader && line != kUnfinishedHeader)) {
    return std::nullopt;
  }
  record.unfinished = line == kUnfinishedHeader;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first)) {
      continue;
    }
    // In a finished record a line starting with > or - is read as a file of that name.
    if (record.unfinished && first == ">") {
      PendingRename rename;
      if (!(fields >> rename.temporary >> rename.name) || !readFlag(fields, rename.backup)) {
        return std::nullopt;
      }
      record.renames.push_back(std::move(rename));
      continue;
    }
    if (record.unfinished && first == "-") {
      PendingRemoval removal;
      if (!(fields >> removal.name) || !readSizeAndDigest(fields, removal.size, removal.digest) ||
          !readFlag(fields, removal.backup)) {
        return std::nullopt;
      }
      record.removals.push_back(std::move(removal));
      continue;
    }
    RecordedFile file;
    file.name = first;
    if (!readSizeAndDigest(fields, file.size, file.digest)) {
      return std::nullopt;
    }
    // Finished records carry inode, modification and change times after the digest; unfinished
    // ones stop at the digest and leave the facts at zero.
    if (!record.unfinished &&
        !(fields >> file.facts.inode >> file.facts.modified >> file.facts.changed)) {
      return std::nullopt;
    }
    // facts.size copies size so that stateOf can compare the whole FileFacts with what factsAt
    // gives.
    file.facts.size = file.size;
    record.files.push_back(std::move(file));
  }
  return record;
}

std::optional<UnpackRecord> recordOfFolder(int folderFd) {
  std::optional<UnpackRecord> record = readRecord(folderFd);
  if (!record || record->unfinished) {
    return std::nullopt;
  }
  // A record that names no extract.log is rejected as well.
  const RecordedFile* log = record->find("extract.log");
  if (log == nullptr || stateOf(folderFd, *log, record->madeAt) != Standing::Unchanged) {
    return std::nullopt;  // another extract.log stands there now
  }
  return record;
}

bool writeRecord(int folderFd, const UnpackRecord& record, const FileIdentity& keep) {
  // Lines end in LF, unlike extract.log's CR LF; the > and - lines follow the files, and
  // readRecord accepts them only under the unfinished header.
  std::string text(record.unfinished ? kUnfinishedHeader : kRecordHeader);
  text += "\n";
  for (const RecordedFile& file : record.files) {
    text += file.name + " " + std::to_string(file.size) + " " + file.digest.hex();
    if (!record.unfinished) {
      text += " " + std::to_string(file.facts.inode) + " " + std::to_string(file.facts.modified) +
              " " + std::to_string(file.facts.changed);
    }
    text += "\n";
  }
  for (const PendingRename& rename : record.renames) {
    text +=
        "> " + rename.temporary + " " + rename.name + " " + (rename.backup ? kKeep : kPlain) + "\n";
  }
  for (const PendingRemoval& removal : record.removals) {
    text += "- " + removal.name + " " + std::to_string(removal.size) + " " + removal.digest.hex() +
            " " + (removal.backup ? kKeep : kPlain) + "\n";
  }
  return writeNewFile(folderFd, kRecordName,
                      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), keep);
}

std::optional<UniqueFd> lockFolder(int folderFd, bool exclusive) {
  // A descriptor of the folder itself, so the flock lock is held as long as the returned UniqueFd
  // is.
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  UniqueFd folder(fd);
  // LOCK_NB makes a lock held by another run fail at once with EWOULDBLOCK instead of waiting.
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return std::nullopt;
  }
  return folder;
}

}  // namespace kelbo
