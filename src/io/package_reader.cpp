#include "io/package_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "io/wrap32.h"

namespace kelbo {

PackageReader::PackageReader(std::vector<uint8_t> bytes, FileIdentity identity)
    : owned_(std::move(bytes)), identity_(identity) {
  if (owned_.size() > static_cast<size_t>(kMaxPackageSize)) {
    owned_.resize(static_cast<size_t>(kMaxPackageSize));
  }
  bytes_ = owned_;
}

PackageReader::PackageReader(MappedFile mapped, FileIdentity identity, UniqueFd file)
    : mapped_(std::move(mapped)),
      bytes_(mapped_->bytes()),
      identity_(identity),
      file_(std::move(file)) {}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<uint32_t> PackageReader::le32At(int64_t pos) const {
  if (!holds(pos, 4)) {
    return std::nullopt;
  }
  return loadLe32(bytes_.data() + pos);
}

void PackageReader::readChunks(
    int64_t from, int64_t to, size_t lookahead,
    const std::function<bool(int64_t, std::span<const uint8_t>, size_t)>& visit) const {
  constexpr size_t kChunk = size_t{256} << 10;
  const auto size = static_cast<int64_t>(bytes_.size());
  from = std::max<int64_t>(from, 0);
  to = std::min(to, size);
  std::vector<uint8_t> buffer;
  for (int64_t at = from; at < to; at += static_cast<int64_t>(kChunk)) {
    const auto body = static_cast<size_t>(std::min<int64_t>(kChunk, to - at));
    const auto wanted =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(body + lookahead), size - at));
    std::span<const uint8_t> chunk = bytes_.subspan(static_cast<size_t>(at), wanted);
    if (file_.get() >= 0) {
      buffer.resize(wanted);
      size_t got = 0;
      while (got < wanted) {
        const ssize_t n = ::pread(file_.get(), buffer.data() + got, wanted - got,
                                  static_cast<off_t>(at) + static_cast<off_t>(got));
        if (n <= 0) {
          break;
        }
        got += static_cast<size_t>(n);
      }
      if (got < wanted) {
        // The file has been shortened since it was opened: the mapping reads zeros there too.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
      }
      chunk = buffer;
    }
    if (!visit(at, chunk, body)) {
      return;
    }
  }
}

void PackageReader::populate(int64_t from, int64_t to) const {
  if (mapped_) {
    mapped_->populate(from, to);
  }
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
  const auto size = static_cast<size_t>(opened.st_size);
  const FileIdentity identity{opened.st_dev, opened.st_ino, true};
  if (size == 0) {
    ::close(fd);
    return PackageReader(std::vector<uint8_t>{}, identity);
  }
  // The file's own pages, mapped: nothing is copied or zero-filled. Most of a large package is
  // only ever read through readChunks, so pages are mapped in as they are touched, or ahead of
  // a long scan by populate(). Where the file cannot be mapped it is read.
  if (std::optional<MappedFile> mapped = MappedFile::map(fd, size)) {
    return PackageReader(std::move(*mapped), identity, UniqueFd(fd));
  }
  std::vector<uint8_t> bytes(size);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, bytes.data() + filled, size - filled);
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
  return PackageReader(std::move(bytes), identity);
}

}  // namespace kelbo
