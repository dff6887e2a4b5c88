#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kelbo {

namespace {

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

bool isPackage(const struct stat& info, const FileIdentity& package) {
  return FileIdentity{info.st_dev, info.st_ino, true}.sameAs(package);
}

// Opens the existing regular file `name` for writing and empties it; -1 when it is not a
// regular file (any more) or is the package.
int openRegular(int dirFd, const std::string& name, const FileIdentity& package) {
  // O_NOFOLLOW and O_NONBLOCK: should the name have become a link or a FIFO since it was
  // looked at, the open fails or returns at once, and the check below refuses it.
  const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || isPackage(info, package)) {
    ::close(fd);
    return -1;
  }
  // Only a file with content is emptied: truncating a new, empty file would make some file
  // systems write it out at once when it is closed.
  if (info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

std::optional<OutputFile> OutputFile::create(const std::string& name, const FileIdentity& package) {
  return create(AT_FDCWD, name, package);
}

std::optional<OutputFile> OutputFile::create(int dirFd, const std::string& name,
                                             const FileIdentity& package) {
  // A file this open creates is new, so it cannot be the package: nothing more to check.
  int fd = ::openat(dirFd, name.c_str(), kCreateFlags, 0666);
  if (fd >= 0) {
    return OutputFile(fd);
  }
  if (errno != EEXIST) {
    return std::nullopt;
  }
  // The name is taken. What it leads to is checked first: never the package.
  struct stat target {};
  if (::fstatat(dirFd, name.c_str(), &target, 0) == 0 && isPackage(target, package)) {
    return std::nullopt;
  }
  struct stat own {};
  if (::fstatat(dirFd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0 || isPackage(own, package) ||
      S_ISDIR(own.st_mode)) {
    return std::nullopt;
  }
  if (S_ISREG(own.st_mode)) {
    fd = openRegular(dirFd, name, package);
  } else {
    // A link, FIFO, socket or device: replaced by a new file, never written through.
    if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
      return std::nullopt;
    }
    fd = ::openat(dirFd, name.c_str(), kCreateFlags, 0666);
  }
  if (fd < 0) {
    return std::nullopt;
  }
  return OutputFile(fd);
}

OutputFile::OutputFile(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)),
      error_(other.error_.exchange(0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
    error_.store(other.error_.exchange(0));
  }
  return *this;
}

OutputFile::~OutputFile() {
  close();
}

void OutputFile::write(std::span<const uint8_t> bytes) {
  write(bytes.data(), bytes.size());
}

void OutputFile::write(const void* data, size_t size) {
  if (fd_ < 0 || size == 0) {
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size <= kBufferSize - used_) {
    std::memcpy(buffer_.get() + used_, bytes, size);
    used_ += size;
    return;
  }
  flush();
  if (size < kBufferSize) {
    std::memcpy(buffer_.get(), bytes, size);
    used_ = size;
  } else {
    writeThrough(bytes, size);
  }
}

bool OutputFile::handOver() {
  if (fd_ < 0) {
    return false;
  }
  flush();
  return !failed();
}

void OutputFile::flush() {
  writeThrough(buffer_.get(), used_);
  used_ = 0;
}

void OutputFile::writeThrough(const uint8_t* data, size_t size) {
  while (size > 0 && !failed()) {
    const ssize_t wrote = ::write(fd_, data, size);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      fail(wrote < 0 ? errno : EIO);
      break;
    }
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
}

void OutputFile::copyFrom(const PackageReader& package, std::span<const uint8_t> piece) {
  const int source = package.fileDescriptor();
  const uint8_t* base = package.bytes().data();
  if (fd_ < 0 || failed() || source < 0 || piece.empty() || piece.data() < base ||
      piece.data() + piece.size() > base + package.bytes().size()) {
    write(piece);
    return;
  }
  // Whatever is buffered goes first; the copy then continues at the file's position.
  flush();
  auto offset = static_cast<off_t>(piece.data() - base);
  size_t copied = 0;
  while (copied < piece.size()) {
    const ssize_t got = ::copy_file_range(source, &offset, fd_, nullptr, piece.size() - copied, 0);
    if (got <= 0) {
      break;  // not supported here, or the file changed: the rest is written from memory
    }
    copied += static_cast<size_t>(got);
  }
  write(piece.subspan(copied));
}

uint64_t OutputFile::copyRange(const PackageReader& package, int64_t pos, uint64_t count) {
  if (pos < 0 || pos >= package.size() || count == 0) {
    return 0;
  }
  count = std::min<uint64_t>(count, static_cast<uint64_t>(package.size() - pos));
  if (!package.bytes().empty()) {
    copyFrom(package,
             package.bytes().subspan(static_cast<size_t>(pos), static_cast<size_t>(count)));
    return count;
  }
  return copyFileRange(package, pos, count);
}

uint64_t OutputFile::copyFileRange(const PackageReader& package, int64_t pos, uint64_t count) {
  uint64_t copied = 0;
  const int source = package.fileDescriptor();
  if (fd_ >= 0 && !failed() && source >= 0) {
    // Whatever is buffered goes first; the kernel then copies at the file's position.
    flush();
    auto offset = static_cast<off_t>(pos);
    while (copied < count) {
      const ssize_t got =
          ::copy_file_range(source, &offset, fd_, nullptr, static_cast<size_t>(count - copied), 0);
      if (got <= 0) {
        break;  // not supported here, or the package ends sooner than it did
      }
      copied += static_cast<uint64_t>(got);
    }
  }
  // The rest through a buffer, as far as the file holds it.
  std::array<uint8_t, 1 << 16> block;
  while (copied < count) {
    const auto step = static_cast<size_t>(std::min<uint64_t>(count - copied, block.size()));
    const size_t got =
        package.readFile(pos + static_cast<int64_t>(copied), std::span(block.data(), step));
    write(block.data(), got);
    copied += got;
    if (got < step) {
      break;
    }
  }
  return copied;
}

bool OutputFile::writeAt(uint64_t at, std::span<const uint8_t> bytes) const {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t wrote =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      fail(wrote < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return fd_ >= 0;
}

void OutputFile::fail(int error) const {
  int none = 0;
  error_.compare_exchange_strong(none, error != 0 ? error : EIO);
}

uint64_t OutputFile::copyRangeTo(uint64_t at, const PackageReader& package, int64_t pos,
                                 uint64_t count, std::span<uint8_t> block) const {
  if (fd_ < 0 || pos < 0 || pos >= package.size() || count == 0) {
    return 0;
  }
  count = std::min<uint64_t>(count, static_cast<uint64_t>(package.size() - pos));
  if (!package.bytes().empty()) {
    const auto piece =
        package.bytes().subspan(static_cast<size_t>(pos), static_cast<size_t>(count));
    return writeAt(at, piece) ? count : 0;
  }
  uint64_t copied = 0;
  if ((pos - static_cast<int64_t>(at)) % kPageSize == 0) {
    auto from = static_cast<off_t>(pos);
    auto to = static_cast<off_t>(at);
    while (copied < count) {
      const ssize_t got = ::copy_file_range(package.fileDescriptor(), &from, fd_, &to,
                                            static_cast<size_t>(count - copied), 0);
      if (got <= 0) {
        break;  // not supported here, or the package ends sooner than it did
      }
      copied += static_cast<uint64_t>(got);
    }
  }
  while (copied < count && !block.empty()) {
    const auto step = static_cast<size_t>(std::min<uint64_t>(count - copied, block.size()));
    const size_t got = package.read(pos + static_cast<int64_t>(copied), block.first(step));
    if (!writeAt(at + copied, block.first(got))) {
      break;
    }
    copied += got;
    if (got < step) {
      break;
    }
  }
  return copied;
}

void OutputFile::fill(uint8_t byte, uint64_t count) {
  std::array<uint8_t, 65536> block;
  std::fill_n(block.begin(), std::min<uint64_t>(count, block.size()), byte);
  while (count > 0) {
    const auto step = static_cast<size_t>(std::min<uint64_t>(count, block.size()));
    write(block.data(), step);
    count -= step;
  }
}

void OutputFile::put(uint8_t byte) {
  if (fd_ < 0) {
    return;
  }
  if (used_ == kBufferSize) {
    flush();
  }
  buffer_[used_++] = byte;
}

bool OutputFile::sync() {
  if (fd_ < 0) {
    return false;
  }
  flush();
  if (!failed() && ::fsync(fd_) != 0) {
    fail(errno);
  }
  return !failed();
}

bool OutputFile::close() {
  if (fd_ < 0) {
    return true;
  }
  flush();
  if (::close(fd_) != 0) {
    fail(errno);
  }
  fd_ = -1;
  buffer_.reset();
  used_ = 0;
  return !failed();
}

}  // namespace kelbo
