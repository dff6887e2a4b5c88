#include "io/folder_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>

namespace kelbo {

namespace {

constexpr const char* kRecordHeader = "; kelbo record 1: the log, its size and time; the files";
constexpr const char* kRecordTemporary = "extract.record.new";

std::string readSmallFile(int folderFd, const char* name) {
  const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return {};
  }
  UniqueFd file(fd);
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0 || text.size() > (size_t{1} << 24)) {
      return text;
    }
    text.append(block, static_cast<size_t>(got));
  }
}

}  // namespace

bool isNumberedName(std::string_view name, std::string_view prefix, std::string_view suffix) {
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
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return FileFacts{static_cast<int64_t>(info.st_size),
                   int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<UnpackRecord> readRecord(int folderFd, const std::string& logName) {
  const std::optional<FileFacts> made = factsAt(folderFd, kRecordName);
  if (!made) {
    return std::nullopt;
  }
  std::istringstream in(readSmallFile(folderFd, kRecordName));
  std::string line;
  std::string name;
  UnpackRecord record;
  record.madeAt = made->modified;
  if (!std::getline(in, line) || line != kRecordHeader || !std::getline(in, line)) {
    return std::nullopt;
  }
  std::istringstream fields(line);
  if (!(fields >> name >> record.log.size >> record.log.modified) || name != logName ||
      factsAt(folderFd, logName) != record.log) {
    return std::nullopt;  // another extract.log stands there now
  }
  while (std::getline(in, line)) {
    if (!line.empty()) {
      record.files.push_back(line);
    }
  }
  return record;
}

bool writeRecord(int folderFd, const std::string& logName, const std::vector<std::string>& names) {
  const std::optional<FileFacts> log = factsAt(folderFd, logName);
  if (!log) {
    errno = ENOENT;
    return false;
  }
  std::string text = std::string(kRecordHeader) + "\n" + logName + " " + std::to_string(log->size) +
                     " " + std::to_string(log->modified) + "\n";
  for (const std::string& name : names) {
    text += name + "\n";
  }
  const int fd = ::openat(folderFd, kRecordTemporary,
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    return false;
  }
  size_t done = 0;
  bool written = true;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  const int writeError = errno;
  if (::close(fd) != 0 && written) {
    written = false;
  } else if (!written) {
    errno = writeError != 0 ? writeError : EIO;
  }
  if (!written || ::renameat(folderFd, kRecordTemporary, folderFd, kRecordName) != 0) {
    const int error = errno;
    ::unlinkat(folderFd, kRecordTemporary, 0);
    errno = error;
    return false;
  }
  return true;
}

std::optional<UniqueFd> lockFolder(int folderFd, bool exclusive) {
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  UniqueFd folder(fd);
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return std::nullopt;
  }
  return folder;
}

}  // namespace kelbo
