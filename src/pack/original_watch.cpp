/*
 * Notes device, inode, size, modification and change time of ORIGINAL through the descriptor it
 * opens, then compares them again later. changed() checks both the held descriptor and a fresh
 * stat of the path, so it catches a file rewritten in place as well as one replaced under the same
 * name.
 */
#include "pack/original_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelbo {

namespace {

// One number, so two times compare with ==: 2 s and 5 ns give 2000000005.
int64_t nanoseconds(const struct timespec& time) {
  return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

}  // namespace

OriginalWatch::OriginalWatch(std::string path, UniqueFd fd, Facts facts)
    : path_(std::move(path)), fd_(std::move(fd)), facts_(facts) {}

std::optional<OriginalWatch::Facts> OriginalWatch::factsOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return Facts{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
               nanoseconds(info.st_ctim)};
}

std::optional<OriginalWatch::Facts> OriginalWatch::factsAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return Facts{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
               nanoseconds(info.st_ctim)};
}

std::optional<OriginalWatch> OriginalWatch::open(const std::string& path) {
  // O_NONBLOCK: a FIFO in the package's place must not hold the run up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  // Wrapped before fstat so the descriptor is closed on the failing return below.
  UniqueFd file(fd);
  const std::optional<Facts> facts = factsOf(fd);
  if (!facts) {
    return std::nullopt;
  }
  return OriginalWatch(path, std::move(file), *facts);
}

// Only device, inode and size are compared; a reader whose identity is unknown never matches.
bool OriginalWatch::matches(const PackageReader& package) const {
  return package.identity().known && package.identity().device == facts_.device &&
         package.identity().inode == facts_.inode && int64_t{package.size()} == facts_.size;
}

// A nullopt from either stat (file gone or not regular) never equals the noted facts, so it counts
// as changed.
bool OriginalWatch::changed() const {
  return factsOf(fd_.get()) != facts_ || factsAt(path_) != facts_;
}

}  // namespace kelbo
