#include "io/package_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "io/wrap32.h"

namespace kelbo {

PackageReader::PackageReader(std::vector<uint8_t> bytes, FileIdentity identity)
    : bytes_(std::move(bytes)), identity_(identity) {
  if (bytes_.size() > static_cast<size_t>(kMaxPackageSize)) {
    bytes_.resize(static_cast<size_t>(kMaxPackageSize));
  }
}

bool PackageReader::seek(int32_t pos) {
  if (pos < 0) {
    return false;
  }
  position_ = pos;
  return true;
}

std::span<const uint8_t> PackageReader::read(size_t count) {
  std::span<const uint8_t> got = view(position_, count);
  position_ += static_cast<int64_t>(count);
  return got;
}

std::span<const uint8_t> PackageReader::view(int64_t pos, size_t count) const {
  const auto total = static_cast<int64_t>(bytes_.size());
  if (pos < 0 || pos >= total) {
    return {};
  }
  const auto available = static_cast<size_t>(total - pos);
  return std::span<const uint8_t>(bytes_).subspan(static_cast<size_t>(pos),
                                                  std::min(count, available));
}

bool PackageReader::holds(int64_t pos, int64_t count) const {
  return pos >= 0 && count >= 0 && pos + count <= static_cast<int64_t>(bytes_.size());
}

uint8_t PackageReader::byteAt(int64_t pos, uint8_t pastEnd) const {
  if (pos < 0 || pos >= static_cast<int64_t>(bytes_.size())) {
    return pastEnd;
  }
  return bytes_[static_cast<size_t>(pos)];
}

std::optional<uint32_t> PackageReader::le32At(int64_t pos) const {
  if (!holds(pos, 4)) {
    return std::nullopt;
  }
  return loadLe32(bytes_.data() + pos);
}

std::optional<PackageReader> openPackage(const std::string& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
      before.st_size > kMaxPackageSize) {
    return std::nullopt;
  }
  // O_NONBLOCK: should the path have been swapped for a FIFO since the check, opening it
  // must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > kMaxPackageSize) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(opened.st_size));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) {
      break;  // the file shrank since it was measured
    }
    filled += static_cast<size_t>(got);
  }
  ::close(fd);
  bytes.resize(filled);
  FileIdentity identity{opened.st_dev, opened.st_ino, true};
  return PackageReader(std::move(bytes), identity);
}

}  // namespace kelbo
