/*
 * Reads a whole PNG file into memory and hands it to kelbo-pack's reader. It finds the size by
 * seeking to the end and refuses anything over the limit before allocating.
 */
#include "support/png_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "pack/message.h"
#include "pack/png_reader.h"

namespace kelbo::test {

namespace {

// 64 MiB.
constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

PictureResult failure(std::string error) {
  return {std::nullopt, std::move(error)};
}

}  // namespace

PictureResult readPngFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return failure(message("cannot open: %s", std::strerror(errno)));
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 when the stream cannot report a position.
  if (size < 0) {
    return failure("cannot read the file");
  }
  if (static_cast<uint64_t>(size) > kMaxFileBytes) {
    return failure(message("file of %lld bytes is larger than the limit of %llu bytes",
                           static_cast<long long>(size),
                           static_cast<unsigned long long>(kMaxFileBytes)));
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0, std::ios::beg);
  // A short read fails the stream, so a truncated file gets the same message.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return failure("cannot read the file");
  }
  return readPng(bytes);
}

}  // namespace kelbo::test
