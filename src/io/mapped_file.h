// A file mapped read-only into memory, so that phases that read here and there bring in only
// the pages they touch.
//
// Limits:
// - What is read is the file as it is at that moment: should another program change the file
//   during the run, the run sees the change.
// - Should another program shorten the file, reading its lost pages would raise SIGBUS. While a
//   mapping is guarded (the latest one mapped, until it goes), the SIGBUS handler has a zero
//   page put in the place of each lost page instead, and the read gets zeros. The handler does
//   only async-signal-safe work: it writes the page's address to a pipe and waits on another
//   for the answer of a helper thread, which maps the zero page outside any signal handler.
//   A fault outside the guarded mapping goes to whatever handled SIGBUS before.
// - The system calls that copy from the mapping (write of mapped bytes) get EFAULT for a lost
//   page instead of a signal: those bytes are reported as a failed write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelbo {

class MappedFile {
 public:
  // Maps the first `size` bytes (> 0) of the open file `fd`; nothing when it cannot be mapped.
  static std::optional<MappedFile> map(int fd, size_t size);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> bytes() const { return {begin_, size_}; }

  // Maps in the pages of [from, to) ahead of a scan that reads them all, which costs far less
  // than faulting them in one by one.
  void populate(int64_t from, int64_t to) const;

 private:
  MappedFile(const uint8_t* begin, size_t size) : begin_(begin), size_(size) {}
  void release();

  const uint8_t* begin_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kelbo
