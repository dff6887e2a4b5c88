// ORIGINAL as it was when kelbo-pack opened it: should another program rewrite, shorten or
// replace it during the run, the pieces compared and the package written would not belong
// together, so the run must notice and write nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "io/package_reader.h"

namespace kelbo {

class OriginalWatch {
 public:
  // Opens `path` and notes what it is: device, inode, size, modification and change time.
  // Nothing when it cannot be opened or is no regular file.
  static std::optional<OriginalWatch> open(const std::string& path);

  // True when the package read is the file noted (a reader opened from the same path may have
  // met another file, had it been replaced in between).
  bool matches(const PackageReader& package) const;

  // True when the file at the path, or the file opened, is no longer what it was when noted.
  bool changed() const;

  // Its size when noted.
  int64_t size() const { return facts_.size; }

 private:
  struct Facts {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    int64_t changedAt = 0;
    bool operator==(const Facts&) const = default;
  };
  static std::optional<Facts> factsOf(int fd);
  static std::optional<Facts> factsAt(const std::string& path);

  OriginalWatch(std::string path, UniqueFd fd, Facts facts);

  std::string path_;
  UniqueFd fd_;
  Facts facts_;
};

}  // namespace kelbo
