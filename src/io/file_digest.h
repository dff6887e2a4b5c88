// A file's bytes in 128 bits: xxHash's XXH3 (libxxhash-dev). XXH3 reads at the speed of memory,
// its results are fixed across versions and machines since xxHash 0.8, and 128 bits make two
// different files with one digest a thing that does not happen by accident. It is no defence
// against someone who makes such files on purpose, and need not be: it tells a user's edit from
// the bytes kelbo wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelbo {

struct Digest {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const Digest&) const = default;

  // 32 lower-case hexadecimal digits.
  std::string hex() const;
  static std::optional<Digest> fromHex(std::string_view text);
};

Digest digestOf(std::span<const uint8_t> bytes);

// The digest of the whole file open as `fd` (read from its start, its position left alone);
// nothing, with errno set, when it cannot be read. Read through a block of 1 MiB: a mapping
// would count the whole file in the run's memory.
std::optional<Digest> digestOfFile(int fd);

// The digest of the regular file `name` in the folder `dirFd`, never through a link.
std::optional<Digest> digestAt(int dirFd, const std::string& name);

}  // namespace kelbo
