// The package and the one reader over it that every phase uses. The reader has no position:
// every read names its package offset, and says how many bytes it really got, so that reading
// past the end is always explicit for the caller.
//
// A package opened from its file is read with pread into the caller's buffer; nothing is
// mapped, so a file that another program shortens during the run can only make a read come up
// short. Bytes that are gone count as past the end of the package, and changedSinceOpened()
// tells the run afterwards. A package loaded whole, or given as bytes, is read from memory.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelbo {

// Which file on disk the package is, so that no output ever replaces it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;

  bool sameAs(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }

  // The file that `path` leads to (through links), as it stands now; unknown where none.
  static FileIdentity at(const std::string& path);
};

// An open file descriptor, closed when its holder goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// What a file looked like when it was opened: a later look that differs means that another
// program changed it.
struct FileState {
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};
  bool operator==(const FileState& other) const;
};

// Releases memory that was mapped anonymously, of `size` bytes.
struct Unmap {
  size_t size;
  void operator()(uint8_t* at) const;
};

class PackageReader {
 public:
  // A package held in memory.
  explicit PackageReader(std::vector<uint8_t> bytes, FileIdentity identity = {});
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;
  PackageReader(PackageReader&& other) noexcept = default;
  PackageReader& operator=(PackageReader&& other) noexcept = default;
  ~PackageReader() = default;

  // The size of the package when it was opened; below 2 GiB, so it fits a signed 32-bit offset.
  int32_t size() const { return size_; }
  const FileIdentity& identity() const { return identity_; }
  // The package file, open for reading, when the reader reads from it; otherwise -1.
  int fileDescriptor() const { return file_.get(); }
  // The whole package, for a reader that holds it in memory; empty for one that reads its file.
  std::span<const uint8_t> bytes() const { return bytes_; }

  // Copies the bytes from `pos` on into `into`. Gives how many the package holds there: fewer
  // where it ends (or where its file has been shortened since), none outside it.
  size_t read(int64_t pos, std::span<uint8_t> into) const;
  // The same, read from the package's file even where the package is held in memory (from
  // memory where it has no file): what the file holds now. Gives how many bytes it got.
  size_t readFile(int64_t pos, std::span<uint8_t> into) const;

  // Up to `count` bytes from `pos`, for the small reads of headers and records.
  std::vector<uint8_t> bytesAt(int64_t pos, size_t count) const;

  // True when the `count` bytes from `pos` lie wholly inside the package.
  bool holds(int64_t pos, int64_t count) const {
    return pos >= 0 && count >= 0 && pos + count <= size_;
  }

  // The byte at `pos`, or `pastEnd` where the package holds none.
  uint8_t byteAt(int64_t pos, uint8_t pastEnd) const;

  // The little-endian word at `pos`, when all four of its bytes can be read.
  std::optional<uint32_t> le32At(int64_t pos) const;

  // Hands the bytes of [from, to) to `visit` in order, a chunk at a time, through one buffer:
  // visit(at, bytes, body), where `bytes` begins at package offset `at`, its first `body` bytes
  // belong to the range and up to `lookahead` more follow them (fewer where the package ends).
  // `visit` returns false to stop. A chunk that comes up short ends the walk after it.
  void readChunks(
      int64_t from, int64_t to, size_t lookahead,
      const std::function<bool(int64_t, std::span<const uint8_t>, size_t)>& visit) const;

  // True when the package file's size or times differ from when it was opened.
  bool changedSinceOpened() const;

 private:
  friend std::optional<PackageReader> openPackage(const std::string& path, int* error);
  friend std::optional<PackageReader> loadPackage(const std::string& path, int* error);
  friend std::optional<PackageReader> openPackageAt(int fd, int* error);

  PackageReader(UniqueFd file, int32_t size, FileIdentity identity, FileState state);

  std::vector<uint8_t> owned_;                // the bytes, when given as a vector
  std::unique_ptr<uint8_t[], Unmap> loaded_;  // the bytes, when loaded from the file
  std::span<const uint8_t> bytes_;            // the bytes held, either way
  int32_t size_ = 0;
  FileIdentity identity_;
  FileState opened_;
  UniqueFd file_;  // the file read from, or a file whose bytes are held (to check for changes)
};

// Packages from 2 GiB on cannot be addressed by 32-bit offsets.
inline constexpr int64_t kMaxPackageSize = 0x7FFFFFFF;
// The error an open reports for a package of 2 GiB or more.
inline constexpr int kPackageTooLarge = EFBIG;

// Opens the package at `path` for reading from its file. Gives nothing, and sets `*error`
// (when given) to the errno of the failure, to EISDIR for a directory, to EINVAL for anything
// else that is not a regular file, or to kPackageTooLarge, when the path is not a regular file
// (after following links), is 2 GiB or larger, or cannot be opened. Never blocks on a FIFO or a
// device: the file's kind is checked before it is opened.
std::optional<PackageReader> openPackage(const std::string& path, int* error = nullptr);

// The same, with the whole package read into memory (bytes() holds it).
std::optional<PackageReader> loadPackage(const std::string& path, int* error = nullptr);

// A reader of the regular file open as `fd` (which stays the caller's), for example one just
// written: opened anew for reading, or a duplicate of `fd` where it cannot be. Nothing, with
// `*error` set, when the file is no regular file below 2 GiB.
std::optional<PackageReader> openPackageAt(int fd, int* error = nullptr);

}  // namespace kelbo
