#include "support/ilbm_render.h"

#include <optional>

#include "forms/ilbm_writer.h"

namespace kelbo::test {

namespace {

// Keeps what is written in memory.
struct MemorySink final : IlbmSink {
  std::vector<uint8_t> bytes;
  void write(const void* data, size_t size) override {
    if (size == 0) {
      return;  // a plane row of width 0 comes from an empty buffer
    }
    const auto* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + size);
  }
};

}  // namespace

std::vector<uint8_t> renderIlbm(std::span<const uint8_t> pixels,
                                const ImageDescriptor& descriptor) {
  MemorySink sink;
  if (const std::optional<uint64_t> size = ilbmFileSize(pixels.size(), descriptor)) {
    sink.bytes.reserve(static_cast<size_t>(*size));
  }
  emitIlbmFile(pixels, descriptor, sink);
  return std::move(sink.bytes);
}

}  // namespace kelbo::test
