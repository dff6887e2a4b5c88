// What one unpacked file changes in the package: runs of new bytes at package offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelbo {

struct ChangeRun {
  int64_t pos = 0;             // package offset of bytes[0]
  std::vector<uint8_t> bytes;  // the new bytes; one equal to the package's is no change

  int64_t end() const { return pos + static_cast<int64_t>(bytes.size()); }
};

class ChangeSet {
 public:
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

  // Takes back any change of the bytes in [from, to): they keep the package's values.
  void drop(int64_t from, int64_t to, std::span<const uint8_t> package);

 private:
  std::vector<ChangeRun> runs_;
  size_t changed_ = 0;
};

// The first package offset at which `a` and `b` set different new values, if any.
std::optional<int64_t> firstConflict(const ChangeSet& a, const ChangeSet& b,
                                     std::span<const uint8_t> package);

}  // namespace kelbo
