// The body of a big raw piece, copied into its file by a worker thread of its own while
// discovery reads the package for what comes after it. The worker ends the file too: it waits
// for the piece's last byte (known only at the piece's step), writes it and closes the file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "io/output_file.h"
#include "io/package_reader.h"
#include "package/layout.h"

namespace kelbo {

class EarlyCopy {
 public:
  // Starts copying all but the last of the piece's `count` bytes into `out`, where the package
  // ends with FF in their place, on another processor than the caller's where there is one.
  EarlyCopy(const PackageReader& package, const Piece& piece, OutputFile out);
  EarlyCopy(const EarlyCopy&) = delete;
  EarlyCopy& operator=(const EarlyCopy&) = delete;
  // Waits for the file; ends it without its last byte when end() was not called.
  ~EarlyCopy();

  const Piece& piece() const { return piece_; }
  // The piece's last byte: written after the body, then the file is closed. Returns at once.
  void end(uint8_t lastByte);
  // Waits until the file is closed (without its last byte when end() was not called).
  void finish();

 private:
  void copy(OutputFile out);
  void giveEnd(std::optional<uint8_t> lastByte);

  const PackageReader& package_;
  const Piece piece_;
  std::mutex mutex_;
  std::condition_variable endGiven_;
  bool ended_ = false;
  std::optional<uint8_t> lastByte_;
  std::jthread worker_;  // last: started once everything it uses is in place
};

}  // namespace kelbo
