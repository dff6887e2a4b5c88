// A file that the kernel fills from the package on a helper thread while the run goes on. The
// file's final byte is known only later; finish() (at the latest the destructor) waits for the
// copy, writes that byte and closes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "io/output_file.h"
#include "io/package_reader.h"

namespace kelbo {

class PendingCopy {
 public:
  PendingCopy() = default;
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;
  ~PendingCopy() { finish(); }

  // Takes `out` and starts copying `piece` (bytes of `package`) into it, followed by `fill`
  // bytes `fillByte`. False, with `out` left as it was, when no thread can be had. A copy still
  // pending is finished first.
  bool start(OutputFile& out, const PackageReader& package, std::span<const uint8_t> piece,
             uint64_t fill, uint8_t fillByte);
  // The byte that ends the file.
  void setLast(uint8_t byte) { last_ = byte; }
  // Waits for the copy, writes the last byte and closes the file. Nothing when none is pending.
  void finish();

 private:
  std::unique_ptr<OutputFile> out_;
  std::jthread copier_;
  uint8_t last_ = 0;
};

}  // namespace kelbo
