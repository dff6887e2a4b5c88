#include "io/package_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "io/wrap32.h"

namespace kelbo {

PackageReader::PackageReader(std::vector<uint8_t> bytes, FileIdentity identity)
    : owned_(std::move(bytes)), identity_(identity) {
  if (owned_.size() > static_cast<size_t>(kMaxPackageSize)) {
    owned_.resize(static_cast<size_t>(kMaxPackageSize));
  }
  bytes_ = owned_;
}

PackageReader::PackageReader(MappedBlock block, size_t size, FileIdentity identity)
    : mapped_(std::move(block)), bytes_(mapped_.get(), size), identity_(identity) {}

PackageReader::PackageReader(const PackageReader& other)
    : owned_(other.bytes_.begin(), other.bytes_.end()),
      bytes_(owned_),
      identity_(other.identity_),
      position_(other.position_) {}

PackageReader& PackageReader::operator=(const PackageReader& other) {
  if (this != &other) {
    *this = PackageReader(other);
  }
  return *this;
}

void PackageReader::Unmap::operator()(uint8_t* block) const {
  ::munmap(block, length);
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
  // Anonymous memory with its pages already in place: no zero fill by the program and no page
  // fault per page while the read fills it. The file itself is not mapped, so that another
  // program shortening it during the run cannot fault this one.
  const auto size = static_cast<size_t>(opened.st_size);
  const size_t length = std::max<size_t>(size, 1);
  void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED) {
    ::close(fd);
    return std::nullopt;
  }
  PackageReader::MappedBlock bytes(static_cast<uint8_t*>(block), PackageReader::Unmap{length});
  size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, bytes.get() + filled, size - filled);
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
  FileIdentity identity{opened.st_dev, opened.st_ino, true};
  return PackageReader(std::move(bytes), filled, identity);
}

}  // namespace kelbo
