#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kelbo {

std::optional<OutputFile> OutputFile::create(const std::string& name, const FileIdentity& package) {
  // Opened without truncation first: only once it is known not to be the package is an
  // existing file emptied.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const FileIdentity target{info.st_dev, info.st_ino, true};
  if (target.sameAs(package)) {
    ::close(fd);
    return std::nullopt;
  }
  // Only a file with content is emptied: truncating a new, empty file would make some file
  // systems write it out at once when it is closed.
  if (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::setvbuf(stream, buffer.get(), _IOFBF, kBufferSize);
  return OutputFile(stream, std::move(buffer));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    stream_ = std::exchange(other.stream_, nullptr);
    buffer_ = std::move(other.buffer_);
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
  if (stream_ != nullptr && size > 0) {
    std::fwrite(data, 1, size, stream_);
  }
}

void OutputFile::copyFrom(const PackageReader& package, std::span<const uint8_t> piece) {
  const int source = package.fileDescriptor();
  const uint8_t* base = package.bytes().data();
  if (stream_ == nullptr || source < 0 || piece.empty() || piece.data() < base ||
      piece.data() + piece.size() > base + package.bytes().size()) {
    write(piece);
    return;
  }
  // Whatever is buffered goes first; the copy then continues at the file's position.
  std::fflush(stream_);
  const int target = ::fileno(stream_);
  auto offset = static_cast<off_t>(piece.data() - base);
  size_t copied = 0;
  while (copied < piece.size()) {
    const ssize_t got =
        ::copy_file_range(source, &offset, target, nullptr, piece.size() - copied, 0);
    if (got <= 0) {
      break;  // not supported here, or the file changed: the rest is written from memory
    }
    copied += static_cast<size_t>(got);
  }
  write(piece.subspan(copied));
}

void OutputFile::fill(uint8_t byte, uint64_t count) {
  std::array<uint8_t, 65536> block;
  block.fill(byte);
  while (count > 0) {
    const auto step = static_cast<size_t>(std::min<uint64_t>(count, block.size()));
    write(block.data(), step);
    count -= step;
  }
}

void OutputFile::put(uint8_t byte) {
  if (stream_ != nullptr) {
    std::fputc(byte, stream_);
  }
}

bool OutputFile::close() {
  if (stream_ == nullptr) {
    return true;
  }
  const bool failed = std::ferror(stream_) != 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  buffer_.reset();
  return closed && !failed;
}

}  // namespace kelbo
