// Reading an unpacked piece's file: whole for the small text and image files, a block at a time
// for the raw regions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/package_reader.h"

namespace kelbo {

// An unpacked file, open for reading, with its size.
struct PieceFile {
  UniqueFd fd;
  uint64_t size = 0;
  uint64_t at = 0;  // the file's position, as readBlock and skipBlock move it
};

// Opens `path` when it names a regular file. Nothing when there is no such file; `error` holds
// a message when there is one that cannot be read (or is no regular file), or a symbolic link
// that leads nowhere.
std::optional<PieceFile> openPieceFile(const std::string& path, std::string& error);

// Reads the whole file when it holds at most `limit` bytes; otherwise, or when a read fails,
// gives nothing and sets `error`.
std::optional<std::vector<uint8_t>> readWhole(PieceFile& file, uint64_t limit, std::string& error);

// Reads up to `size` bytes at the file's position into `into`; gives the count read, which is
// less than `size` only at the end of the file, or -1 after setting `error`.
int64_t readBlock(PieceFile& file, uint8_t* into, size_t size, std::string& error);

// Moves the file's position `count` bytes on, unread; false when it cannot be moved.
bool skipBlock(PieceFile& file, uint64_t count);

}  // namespace kelbo
