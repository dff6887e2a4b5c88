// The package and the one reader over it that every phase uses: it positions and reads,
// nothing more. A package opened from its file is mapped into memory (io/mapped_file.h says
// what that means when another program changes the file) and read again from the file where
// a long pass wants it chunk by chunk. The reader keeps a stream-like position, as the phases
// position the package before each read; every read says how many bytes it really got, so that
// reading past the end is always explicit for the caller.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/mapped_file.h"

namespace kelbo {

// Which file on disk the package is, so that no output ever replaces it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;

  bool sameAs(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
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

class PackageReader {
 public:
  explicit PackageReader(std::vector<uint8_t> bytes, FileIdentity identity = {});
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;
  PackageReader(PackageReader&& other) noexcept = default;
  PackageReader& operator=(PackageReader&& other) noexcept = default;
  ~PackageReader() = default;

  // The size of the package; below 2 GiB, so it fits a signed 32-bit offset.
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
  std::span<const uint8_t> bytes() const { return bytes_; }
  const FileIdentity& identity() const { return identity_; }
  // The package file, open for reading, when the reader was opened from one; otherwise -1.
  // Its bytes are those of bytes(), so pieces can be copied from it by the kernel.
  int fileDescriptor() const { return file_.get(); }

  // Absolute positioning. Fails only for a negative position; a position at or past the end
  // succeeds, and reads from there get nothing.
  bool seek(int32_t pos);
  int64_t tell() const { return position_; }

  // Reads up to `count` bytes from the position and moves past them. The result is shorter
  // than `count` where the package ends.
  std::span<const uint8_t> read(size_t count);

  // The bytes from `pos` on, at most `count` of them, without moving the position; empty when
  // `pos` lies outside the package.
  std::span<const uint8_t> view(int64_t pos, size_t count) const;

  // True when the `count` bytes from `pos` lie wholly inside the package.
  bool holds(int64_t pos, int64_t count) const;

  // The byte at `pos`, or `pastEnd` where the package holds none.
  uint8_t byteAt(int64_t pos, uint8_t pastEnd) const;

  // The little-endian word at `pos`, when all four of its bytes are inside the package.
  std::optional<uint32_t> le32At(int64_t pos) const;

  // Hands the bytes of [from, to) to `visit` in order, a chunk at a time: visit(at, bytes,
  // body), where `bytes` begins at package offset `at`, its first `body` bytes belong to the
  // range and up to `lookahead` more follow them (fewer where the package ends). `visit`
  // returns false to stop. A package read from a file is read again from it into one small
  // buffer: on some machines the kernel copies a file's cached pages faster than a program
  // touches them through a fresh mapping.
  void readChunks(
      int64_t from, int64_t to, size_t lookahead,
      const std::function<bool(int64_t, std::span<const uint8_t>, size_t)>& visit) const;

  // Maps in the pages of [from, to) ahead of a scan that reads them all, which costs far less
  // than faulting them in one by one. Does nothing for a package held in memory.
  void populate(int64_t from, int64_t to) const;

 private:
  friend std::optional<PackageReader> openPackage(const std::string& path);

  PackageReader(MappedFile mapped, FileIdentity identity, UniqueFd file);

  std::vector<uint8_t> owned_;        // the bytes, when given as a vector
  std::optional<MappedFile> mapped_;  // the bytes, when opened from the file
  std::span<const uint8_t> bytes_;
  FileIdentity identity_;
  UniqueFd file_;
  int64_t position_ = 0;
};

// The small calls that the scans make once per candidate, defined here so they inline.

inline bool PackageReader::seek(int32_t pos) {
  if (pos < 0) {
    return false;
  }
  position_ = pos;
  return true;
}

inline std::span<const uint8_t> PackageReader::view(int64_t pos, size_t count) const {
  const auto total = static_cast<int64_t>(bytes_.size());
  if (pos < 0 || pos >= total) {
    return {};
  }
  const auto available = static_cast<size_t>(total - pos);
  return bytes_.subspan(static_cast<size_t>(pos), count < available ? count : available);
}

inline std::span<const uint8_t> PackageReader::read(size_t count) {
  std::span<const uint8_t> got = view(position_, count);
  position_ += static_cast<int64_t>(count);
  return got;
}

inline bool PackageReader::holds(int64_t pos, int64_t count) const {
  return pos >= 0 && count >= 0 && pos + count <= static_cast<int64_t>(bytes_.size());
}

inline uint8_t PackageReader::byteAt(int64_t pos, uint8_t pastEnd) const {
  if (pos < 0 || pos >= static_cast<int64_t>(bytes_.size())) {
    return pastEnd;
  }
  return bytes_[static_cast<size_t>(pos)];
}

// Packages from 2 GiB on cannot be addressed by 32-bit offsets.
inline constexpr int64_t kMaxPackageSize = 0x7FFFFFFF;

// Opens the package at `path` and maps it (reads it whole where it cannot be mapped). Gives nothing
// when the path is not a regular file (after following links), is 2 GiB or larger, or cannot be
// read. Never blocks on a FIFO or a device: the file's kind is checked before it is opened.
std::optional<PackageReader> openPackage(const std::string& path);

}  // namespace kelbo
