/*
 * Computes XXH3 128-bit digests of byte spans and of open files, and turns digests into and out of
 * 32 hex digits. digestAt opens a name without following a link, accepts only a regular file, and
 * hands the descriptor to digestOfFile, which feeds an XXH3 state one block at a time.
 */
#include "io/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "io/package_reader.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kelbo {

namespace {

constexpr size_t kReadBlock = size_t{1} << 20;

}  // namespace

std::string Digest::hex() const {
  char text[33];
  // high prints first, so the first 16 digits of hex() are the ones fromHex reads back into high.
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return text;
}

std::optional<Digest> Digest::fromHex(std::string_view text) {
  if (text.size() != 32) {
    return std::nullopt;
  }
  Digest digest;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    uint64_t& half = i < 16 ? digest.high : digest.low;
    // Each digit shifts four bits into its half: digits 0 to 15 fill high and 16 to 31 fill low,
    // 16 digits making exactly 64 bits.
    half = (half << 4) | static_cast<uint64_t>(value);
  }
  return digest;
}

Digest digestOf(std::span<const uint8_t> bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return Digest{hash.high64, hash.low64};
}

std::optional<Digest> digestOfFile(int fd) {
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr) {
    errno = ENOMEM;
    return std::nullopt;
  }
  const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> held(state, XXH3_freeState);
  XXH3_128bits_reset(state);
  const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kReadBlock]);
  if (!block) {
    errno = ENOMEM;
    return std::nullopt;
  }
  for (off_t at = 0;;) {
    // pread at an explicit offset leaves the descriptor's own position alone; after EINTR the same
    // offset is read again.
    const ssize_t got = ::pread(fd, block.get(), kReadBlock, at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    XXH3_128bits_update(state, block.get(), static_cast<size_t>(got));
    at += got;
  }
  const XXH128_hash_t hash = XXH3_128bits_digest(state);
  return Digest{hash.high64, hash.low64};
}

std::optional<Digest> digestAt(int dirFd, const std::string& name) {
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  const UniqueFd held(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  return digestOfFile(fd);
}

}  // namespace kelbo
