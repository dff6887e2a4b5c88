// What one unpacked file changes in the package: runs of package offsets whose new bytes come
// from the set's source. A set made from a file of the folder holds only the runs, never the
// bytes: they are read from the file again, a window at a time, when they are wanted, and the
// number of runs is bounded (a scattered edit gets fewer, longer runs), so that a set costs a
// bounded amount of memory whatever the file changes. A set made in memory (a decoded language
// file, an encoded picture) keeps the new bytes of its runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/package_reader.h"

namespace kelbo {

struct PieceFile;

struct ChangeRun {
  int64_t pos = 0;     // package offset of the run's first byte
  int64_t length = 0;  // its bytes; one equal to the package's is no change
  size_t at = 0;       // where its bytes begin in the set's own buffer (a set made in memory)

  int64_t end() const { return pos + length; }
};

class ChangeSet {
 public:
  // A set that keeps the bytes it is given.
  ChangeSet() = default;
  // A set whose new bytes are those of `file`, at `path`: package offset `base` is the file's
  // first byte. The file is opened again (and must be the same, unchanged) when its bytes are
  // read.
  static ChangeSet fromFile(const std::string& path, const PieceFile& file, int64_t base);

  ChangeSet(ChangeSet&&) noexcept = default;
  ChangeSet& operator=(ChangeSet&&) noexcept = default;
  ChangeSet(const ChangeSet&) = delete;
  ChangeSet& operator=(const ChangeSet&) = delete;

  // Records every byte of `edited` that differs from `original`; both stand at package offset
  // `pos`. Calls must come in increasing order of `pos` and must not overlap.
  void addDifferences(int64_t pos, std::span<const uint8_t> original,
                      std::span<const uint8_t> edited);

  // Records that the byte at `pos` becomes `value` (the package holds `original` there).
  void addByte(int64_t pos, uint8_t original, uint8_t value);

  bool empty() const { return changed_ == 0; }
  // How many package bytes get another value.
  size_t changedBytes() const { return changed_; }
  const std::vector<ChangeRun>& runs() const { return runs_; }

  // The set's new bytes for package offsets [pos, pos + into.size()), which lie in one run;
  // bytes that the set leaves alone get `package`'s. False, with `error` set, when the file
  // cannot be read again or is no longer the one compared.
  bool read(int64_t pos, std::span<uint8_t> into, std::span<const uint8_t> package,
            std::string& error) const;

  // Closes the file, if open; a later read opens it again.
  void release() const;

  // Takes back any change of the bytes in [from, to): they keep the package's values.
  void drop(int64_t from, int64_t to, std::span<const uint8_t> package);

 private:
  void addRun(int64_t pos, int64_t length, std::span<const uint8_t> bytes);
  // Joins runs until at most half the limit are left.
  void coarsen();

  std::vector<ChangeRun> runs_;
  size_t changed_ = 0;
  // A set made in memory: the bytes of its runs, one after another.
  std::vector<uint8_t> bytes_;
  // A set made from a file: its path, base offset and what it was when compared.
  bool fromFile_ = false;
  std::string path_;
  int64_t base_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int64_t size_ = 0;
  int64_t modified_ = 0;  // nanoseconds
  int64_t changedAt_ = 0;
  mutable UniqueFd fd_;
  // Runs equal or nearer than this are joined; it grows when the runs grow too many.
  int64_t joinGap_ = 32;
  // Offsets whose change was taken back (a set made from a file keeps the file's bytes).
  std::vector<std::pair<int64_t, int64_t>> dropped_;
};

// The first package offset at which `a` and `b` set different new values, if any; `error` is
// set (and nothing given) when a file cannot be read again.
std::optional<int64_t> firstConflict(const ChangeSet& a, const ChangeSet& b,
                                     std::span<const uint8_t> package, std::string& error);

// The first package offset in [from, to) whose byte `changes` changes, if any.
std::optional<int64_t> firstChangeIn(const ChangeSet& changes, int64_t from, int64_t to,
                                     std::span<const uint8_t> package, std::string& error);

}  // namespace kelbo
