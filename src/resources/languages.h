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

}  // namespace kelbo
