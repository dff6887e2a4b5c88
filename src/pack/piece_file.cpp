/*
 * Opens an unpacked file without blocking, refuses anything but a regular file, and tells a
 * missing file from a symbolic link that leads nowhere. It then reads the file whole or block by
 * block, with `at` following the descriptor's position.
 */
#include "pack/piece_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelbo {

namespace {

// Where the symbolic link at `path` leads, when `path` is one.
std::optional<std::string> danglingLinkTarget(const std::string& path) {
  struct stat info {};
  // lstat, not stat: only the link itself can be examined once its target is gone.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    return std::nullopt;
  }
  std::vector<char> target(4096);
  // readlink writes no terminating zero, so the returned length bounds the string; a longer target
  // is cut at 4096 bytes.
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0) {
    return std::nullopt;
  }
  return std::string(target.data(), static_cast<size_t>(length));
}

}  // namespace

std::optional<PieceFile> openPieceFile(const std::string& path, std::string& error) {
  error.clear();
  // O_NONBLOCK: a FIFO put in a file's place must not hold the run up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ENOENT with no dangling link leaves `error` empty, which is how a caller tells "no file"
    // from a failure.
    if (errno != ENOENT) {
      error = std::string("cannot be read: ") + std::strerror(errno);
    } else if (std::optional<std::string> target = danglingLinkTarget(path)) {
      // Not a missing file: the edit it was meant to lead to would be lost without a word.
      error = "a symbolic link to " + *target + ", which does not exist";
    }
    return std::nullopt;
  }
  // Built before fstat so that UniqueFd closes `fd` on the failing returns below.
  PieceFile file{UniqueFd(fd), 0};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Checked on the opened descriptor, so the file examined is the one that is read.
  if (!S_ISREG(info.st_mode)) {
    error = "is not a regular file";
    return std::nullopt;
  }
  file.size = static_cast<uint64_t>(info.st_size);
  return file;
}

int64_t readBlock(PieceFile& file, uint8_t* into, size_t size, std::string& error) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(file.fd.get(), into + got, size - got);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = std::string("cannot be read: ") + std::strerror(errno);
      return -1;
    }
    // End of file: with 60 bytes left and `size` 100, the call gives 60.
    if (n == 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  file.at += got;
  return static_cast<int64_t>(got);
}

bool skipBlock(PieceFile& file, uint64_t count) {
  // lseek may move past the end; the next readBlock then gives 0.
  const off_t at = ::lseek(file.fd.get(), static_cast<off_t>(count), SEEK_CUR);
  if (at < 0) {
    return false;
  }
  file.at = static_cast<uint64_t>(at);
  return true;
}

std::optional<std::vector<uint8_t>> readWhole(PieceFile& file, uint64_t limit, std::string& error) {
  // Checked against the fstat size before anything is allocated.
  if (file.size > limit) {
    error = "is " + std::to_string(file.size) + " bytes, more than this piece can take (" +
            std::to_string(limit) + ")";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(file.size));
  const int64_t got = readBlock(file, bytes.data(), bytes.size(), error);
  if (got < 0) {
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(got));  // shortened meanwhile: what is there
  return bytes;
}

}  // namespace kelbo
