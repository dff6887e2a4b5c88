// An output file in a folder, created for binary writing with replacement. A name that
// resolves to the package itself (the same file, also through a link or another name) is never
// opened for writing, so a run can never truncate the package it reads. Any other name is
// replaced, never followed: a symbolic link, FIFO, socket or device of that name gives way to
// a new regular file, so nothing outside the folder is written and nothing is waited on. A
// directory of that name cannot be replaced.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "io/package_reader.h"

namespace kelbo {

class OutputFile {
 public:
  // Creates `name` in the folder `dirFd` (AT_FDCWD: the current one), replacing an earlier
  // file, unless it is the package file or a directory.
  static std::optional<OutputFile> create(int dirFd, const std::string& name,
                                          const FileIdentity& package);
  static std::optional<OutputFile> create(const std::string& name, const FileIdentity& package);
  // Takes over `fd`, a file open for writing that the caller made.
  static OutputFile adopt(int fd) { return OutputFile(fd); }

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void write(std::span<const uint8_t> bytes);
  void write(const void* data, size_t size);
  // Writes `piece`, which lies within `package`'s bytes: copied from the package file by the
  // kernel where it can be, written from memory otherwise. The bytes are the same either way.
  void copyFrom(const PackageReader& package, std::span<const uint8_t> piece);
  // Writes the `count` bytes of the package at `pos`, as far as the package holds them, the
  // same way; gives how many it wrote.
  uint64_t copyRange(const PackageReader& package, int64_t pos, uint64_t count);
  // Writes the `count` bytes of the package's file at `pos`, read from the file even where the
  // package is held in memory: copied by the kernel where it can, through a buffer otherwise.
  // Gives how many it wrote: fewer where the file ends sooner.
  uint64_t copyFileRange(const PackageReader& package, int64_t pos, uint64_t count);
  // Writes `byte` `count` times.
  void fill(uint8_t byte, uint64_t count);

  // Writes at a place of the file, leaving its position and its buffer alone, so that threads
  // can write different parts of one file at once; false when a write failed. Not to be mixed
  // with the calls above for the same bytes.
  bool writeAt(uint64_t at, std::span<const uint8_t> bytes) const;
  // The `count` bytes of the package at `pos`, as far as the package holds them, to the place
  // `at` of the file, by the kernel where the bytes stand at the same place within a page in
  // both, through `block` otherwise; gives how many it wrote.
  uint64_t copyRangeTo(uint64_t at, const PackageReader& package, int64_t pos, uint64_t count,
                       std::span<uint8_t> block) const;
  void put(uint8_t byte);

  // Writes out what is buffered and flushes the file to disk; false when any write or the
  // flush failed.
  bool sync();

  // Hands what is buffered to the system, so that the file can be read back; false when any
  // write failed.
  bool handOver();
  // The file's descriptor (-1 once closed), to read back what was written.
  int descriptor() const { return fd_; }

  // Closes the file; false when any write or the close itself failed.
  bool close();
  // Why a write, the flush or the close failed (an errno value); 0 while none has.
  int error() const { return error_.load(); }

  // A copyRangeTo that the kernel cannot make page by page goes through a block of this size.
  static constexpr size_t kCopyBlock = size_t{1} << 18;

 private:
  // Writes are gathered in a buffer of this size and handed to the system a block at a time.
  static constexpr size_t kBufferSize = 1 << 16;
  static constexpr int64_t kPageSize = 4096;

  explicit OutputFile(int fd);
  bool failed() const { return error() != 0; }
  // Notes the first failure.
  void fail(int error) const;
  // Hands the buffered bytes to the system.
  void flush();
  // Writes `size` bytes to the file as they are, after the buffered ones.
  void writeThrough(const uint8_t* data, size_t size);

  int fd_ = -1;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;
  // The errno of the first write, flush or close that failed, 0 while none has; later bytes are
  // dropped. Positional writes from two threads may set it.
  mutable std::atomic<int> error_{0};
};

}  // namespace kelbo
