// The body of a big raw piece, copied into its file by a worker thread of its own while
// discovery reads the package for what comes after it. The body is copied a part at a time,
// each part taken by whoever comes first: the worker, and at the writer's end the writer too,
// so that both processors finish the copy together when discovery is done first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "io/output_file.h"
#include "io/package_reader.h"
#include "package/layout.h"

namespace kelbo {

class EarlyCopy {
 public:
  // Starts copying all but the last of the piece's `count` bytes into `out`, where the package
  // ends with FF in their place, on another processor than the caller's where there is one.
  // Where no thread can be started, finish() makes the whole copy.
  EarlyCopy(const PackageReader& package, const Piece& piece, OutputFile out);
  EarlyCopy(const EarlyCopy&) = delete;
  EarlyCopy& operator=(const EarlyCopy&) = delete;
  ~EarlyCopy();

  const Piece& piece() const { return piece_; }
  // Writes the piece's last byte, after the body's place.
  void end(uint8_t lastByte);
  // Copies the parts that the worker has not taken yet beside it, waits for it and closes the
  // file (without its last byte when end() was not called). False when a write or the close
  // failed; error() then says why. The same answer on every call.
  bool finish();
  int error() const { return out_.error(); }

 private:
  // Copies parts of the body until none is left to take.
  void copyParts(std::unique_ptr<uint8_t[]>& block);

  const PackageReader& package_;
  const Piece piece_;
  const uint64_t body_;
  OutputFile out_;
  std::atomic<uint64_t> nextPart_{0};
  bool finished_ = false;
  bool written_ = false;
  std::jthread worker_;  // last: started once everything it uses is in place
};

}  // namespace kelbo
