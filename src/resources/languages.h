// The language string tables: one escaped text file per language's string segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/package_reader.h"
#include "package/address_map.h"
#include "package/layout.h"

namespace kelbo {

inline constexpr int kMaxLanguages = 20;

// Walks the string reference table from the map's strRefOffset and reports lang_001.txt to at
// most lang_020.txt. Ends silently at the first word that is not wholly in the package or that
// leads below `fwStart` or beyond `fileSize`. False when the sink stopped.
bool extractLanguages(const PackageReader& package, const AddressMap& map, int32_t fwStart,
                      int32_t fileSize, LayoutSink& sink);

// A language segment's strings: its zero-terminated strings up to its last non-empty one, the
// last without its zero byte when the segment ends inside it; the zero bytes after them are the
// language's room.
struct LanguageStrings {
  std::vector<std::span<const uint8_t>> strings;  // each without its zero byte
  size_t used = 0;  // bytes that the strings take, zero bytes included
};

LanguageStrings splitLanguageSegment(std::span<const uint8_t> segment);

// A language segment's strings counted as splitLanguageSegment splits them, the one count that
// kelbo --list and --json, kelbo-pack --room, kelbo-diff and the PO export give.
struct LanguageCount {
  int64_t bytes = 0;      // the segment's bytes
  int64_t zeroBytes = 0;  // its NUL-terminated strings, one line each in lang_NNN.txt
  int64_t strings = 0;    // its strings, up to the last non-empty one
  int64_t used = 0;       // bytes that they take, zero bytes included
  int64_t room() const { return bytes - used; }  // the zero bytes after them
};

// Counts a segment given block by block, in order, holding none of it.
class LanguageCounter {
 public:
  void add(std::span<const uint8_t> block);
  LanguageCount count() const;

 private:
  int64_t size_ = 0;
  int64_t zeros_ = 0;
  int64_t lastTextEnd_ = 0;          // the offset after the last non-zero byte; 0 for none
  int64_t zerosBeforeLastText_ = 0;  // zero bytes before it
};

}  // namespace kelbo
