#include "io/package_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "io/wrap32.h"

namespace kelbo {

FileIdentity FileIdentity::at(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return {};
  }
  return {info.st_dev, info.st_ino, true};
}

namespace {

FileState stateOf(const struct stat& info) {
  return FileState{info.st_size, info.st_mtim, info.st_ctim};
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads up to `size` bytes at `offset`; fewer only where the file ends or a read fails.
size_t preadFully(int fd, uint8_t* data, size_t size, int64_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n =
        ::pread(fd, data + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

// Opens `path` as a package file: a regular file below 2 GiB. Sets `error` on failure.
UniqueFd openRegular(const std::string& path, struct stat& opened, int& error) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    error = errno;
    return UniqueFd();
  }
  if (S_ISDIR(before.st_mode)) {
    error = EISDIR;
    return UniqueFd();
  }
  if (!S_ISREG(before.st_mode)) {
    error = EINVAL;
    return UniqueFd();
  }
  if (before.st_size > kMaxPackageSize) {
    error = kPackageTooLarge;
    return UniqueFd();
  }
  // O_NONBLOCK: should the path have been swapped for a FIFO since the check, opening it must
  // not wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    error = errno;
    return UniqueFd();
  }
  if (::fstat(fd.get(), &opened) != 0) {
    error = errno;
    return UniqueFd();
  }
  if (!S_ISREG(opened.st_mode)) {
    error = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  if (opened.st_size > kMaxPackageSize) {
    error = kPackageTooLarge;
    return UniqueFd();
  }
  return fd;
}

}  // namespace

bool FileState::operator==(const FileState& other) const {
  return size == other.size && sameTime(modified, other.modified) &&
         sameTime(changed, other.changed);
}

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

PackageReader::PackageReader(std::vector<uint8_t> bytes, FileIdentity identity)
    : owned_(std::move(bytes)), identity_(identity) {
  if (owned_.size() > static_cast<size_t>(kMaxPackageSize)) {
    owned_.resize(static_cast<size_t>(kMaxPackageSize));
  }
  size_ = static_cast<int32_t>(owned_.size());
  bytes_ = owned_;
}

void Unmap::operator()(uint8_t* at) const {
  ::munmap(at, size);
}

PackageReader::PackageReader(UniqueFd file, int32_t size, FileIdentity identity, FileState state)
    : size_(size), identity_(identity), opened_(state), file_(std::move(file)) {}

size_t PackageReader::read(int64_t pos, std::span<uint8_t> into) const {
  if (pos < 0 || pos >= size_ || into.empty()) {
    return 0;
  }
  const auto wanted = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(into.size()), static_cast<int64_t>(size_) - pos));
  if (!bytes_.empty() || file_.get() < 0) {
    std::memcpy(into.data(), bytes_.data() + pos, wanted);
    return wanted;
  }
  return preadFully(file_.get(), into.data(), wanted, pos);
}

size_t PackageReader::readFile(int64_t pos, std::span<uint8_t> into) const {
  if (file_.get() < 0) {
    return read(pos, into);
  }
  if (pos < 0 || into.empty()) {
    return 0;
  }
  return preadFully(file_.get(), into.data(), into.size(), pos);
}

std::vector<uint8_t> PackageReader::bytesAt(int64_t pos, size_t count) const {
  std::vector<uint8_t> bytes(count);
  bytes.resize(read(pos, bytes));
  return bytes;
}

uint8_t PackageReader::byteAt(int64_t pos, uint8_t pastEnd) const {
  uint8_t byte = pastEnd;
  read(pos, std::span<uint8_t>(&byte, 1));
  return byte;
}

std::optional<uint32_t> PackageReader::le32At(int64_t pos) const {
  uint8_t word[4];
  if (read(pos, word) < sizeof word) {
    return std::nullopt;
  }
  return loadLe32(word);
}

namespace {

// The buffer of a walk over chunks. Each thread keeps the one of its last walk for the next:
// the first touch of each page of a new buffer costs more than reading into it (a walk inside
// a walk gets a buffer of its own).
class ChunkBuffer {
 public:
  explicit ChunkBuffer(size_t size) {
    if (spare_ && spareSize_ >= size) {
      bytes_ = std::move(spare_);
      size_ = std::exchange(spareSize_, 0);
    } else {
      bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size);
      size_ = size;
    }
  }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  ~ChunkBuffer() {
    if (size_ >= spareSize_) {
      spare_ = std::move(bytes_);
      spareSize_ = size_;
    }
  }
  uint8_t* get() const { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  static thread_local std::unique_ptr<uint8_t[]> spare_;
  static thread_local size_t spareSize_;
};

thread_local std::unique_ptr<uint8_t[]> ChunkBuffer::spare_;
thread_local size_t ChunkBuffer::spareSize_ = 0;

}  // namespace

void PackageReader::readChunks(
    int64_t from, int64_t to, size_t lookahead,
    const std::function<bool(int64_t, std::span<const uint8_t>, size_t)>& visit) const {
  constexpr size_t kChunk = size_t{256} << 10;
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, size_);
  if (from >= to) {
    return;
  }
  if (!bytes_.empty()) {
    // Held in memory: the chunks are views of it.
    for (int64_t at = from; at < to; at += static_cast<int64_t>(kChunk)) {
      const auto body = static_cast<size_t>(std::min<int64_t>(kChunk, to - at));
      const auto length = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(body + lookahead), int64_t{size_} - at));
      if (!visit(at, bytes_.subspan(static_cast<size_t>(at), length), body)) {
        return;
      }
    }
    return;
  }
  // One buffer; the lookahead of one chunk is the start of the next, so it is moved to the
  // front instead of read again.
  const ChunkBuffer buffer(kChunk + lookahead);
  size_t carried = 0;  // bytes at the front that the previous read brought in already
  for (int64_t at = from; at < to; at += static_cast<int64_t>(kChunk)) {
    const auto body = static_cast<size_t>(std::min<int64_t>(kChunk, to - at));
    const auto wanted = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(body + lookahead), int64_t{size_} - at));
    size_t got = carried;
    if (got < wanted) {
      got +=
          preadFully(file_.get(), buffer.get() + got, wanted - got, at + static_cast<int64_t>(got));
    }
    const size_t inRange = std::min(body, got);
    if (!visit(at, std::span<const uint8_t>(buffer.get(), std::min(got, wanted)), inRange) ||
        got < wanted) {
      return;  // done, or the file is shorter than it was
    }
    if (got > body) {
      std::memmove(buffer.get(), buffer.get() + body, got - body);
      carried = got - body;
    } else {
      carried = 0;
    }
  }
}

bool PackageReader::changedSinceOpened() const {
  struct stat now {};
  if (file_.get() < 0) {
    return false;
  }
  return ::fstat(file_.get(), &now) != 0 || !(stateOf(now) == opened_);
}

std::optional<PackageReader> openPackage(const std::string& path, int* error) {
  struct stat opened {};
  int failure = 0;
  UniqueFd fd = openRegular(path, opened, failure);
  if (fd.get() < 0) {
    if (error != nullptr) {
      *error = failure;
    }
    return std::nullopt;
  }
  return PackageReader(std::move(fd), static_cast<int32_t>(opened.st_size),
                       FileIdentity{opened.st_dev, opened.st_ino, true}, stateOf(opened));
}

std::optional<PackageReader> loadPackage(const std::string& path, int* error) {
  std::optional<PackageReader> package = openPackage(path, error);
  if (!package || package->size() == 0) {
    return package;
  }
  // Fresh memory of the package's size, in huge pages where the system has them: a fault for
  // every small page of it would take longer than reading the package.
  const auto size = static_cast<size_t>(package->size());
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    if (error != nullptr) {
      *error = ENOMEM;
    }
    return std::nullopt;
  }
  ::madvise(memory, size, MADV_HUGEPAGE);
  package->loaded_ = std::unique_ptr<uint8_t[], Unmap>(static_cast<uint8_t*>(memory), Unmap{size});
  const size_t got = preadFully(package->file_.get(), package->loaded_.get(), size, 0);
  // Bytes that are gone since the file was measured are past the end of the package.
  package->size_ = static_cast<int32_t>(got);
  package->bytes_ = std::span<const uint8_t>(package->loaded_.get(), got);
  return package;
}

std::optional<PackageReader> openPackageAt(int fd, int* error) {
  const auto fail = [error](int failure) {
    if (error != nullptr) {
      *error = failure;
    }
    return std::nullopt;
  };
  // Opened anew, so that a file written through a descriptor without read access can be read.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  UniqueFd file(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    file = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  }
  struct stat opened {};
  if (file.get() < 0 || ::fstat(file.get(), &opened) != 0) {
    return fail(errno);
  }
  if (!S_ISREG(opened.st_mode)) {
    return fail(S_ISDIR(opened.st_mode) ? EISDIR : EINVAL);
  }
  if (opened.st_size > kMaxPackageSize) {
    return fail(kPackageTooLarge);
  }
  return PackageReader(std::move(file), static_cast<int32_t>(opened.st_size),
                       FileIdentity{opened.st_dev, opened.st_ino, true}, stateOf(opened));
}

}  // namespace kelbo
