/*
 * Moves the output file onto the heap and runs a thread that copies a piece and then a fill into
 * it; finish() joins that thread, appends the byte set last and closes the file.
 */
#include "io/pending_copy.h"

#include <system_error>
#include <utility>

namespace kelbo {

bool PendingCopy::start(OutputFile& out, const PackageReader& package,
                        std::span<const uint8_t> piece, uint64_t fill, uint8_t fillByte) {
  finish();
  auto file = std::make_unique<OutputFile>(std::move(out));
  try {
    copier_ = std::jthread([target = file.get(), &package, piece, fill, fillByte] {
      target->copyFrom(package, piece);
      target->fill(fillByte, fill);
    });
  } catch (const std::system_error&) {
    // The thread could not be created, so the file goes back to the caller untouched.
    out = std::move(*file);
    return false;
  }
  out_ = std::move(file);
  last_ = 0;
  return true;
}

void PendingCopy::finish() {
  if (!out_) {
    return;
  }
  copier_.join();
  out_->put(last_);
  out_->close();
  out_.reset();
}

}  // namespace kelbo
