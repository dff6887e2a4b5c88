// Room for text that is written in place: its memory is taken without being filled, so that
// only the pages that text reaches are ever touched (a page touched for the first time costs
// more than writing it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace kelbo {

class TextRoom {
 public:
  explicit TextRoom(size_t size = 0)
      : data_(size > 0 ? std::make_unique_for_overwrite<char[]>(size) : nullptr), size_(size) {}

  char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  // At least `size` bytes, the first `keep` of them kept.
  void grow(size_t size, size_t keep) {
    if (size <= size_) {
      return;
    }
    auto larger = std::make_unique_for_overwrite<char[]>(size);
    std::copy_n(data_.get(), std::min(keep, size_), larger.get());
    data_ = std::move(larger);
    size_ = size;
  }
  void swap(TextRoom& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_;
};

}  // namespace kelbo
