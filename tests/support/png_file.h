// A PNG file read from disk by kelbo-pack's PNG reader, for the tests that let real converters
// write the file.
#pragma once

#include <filesystem>

#include "pack/picture.h"

namespace kelbo::test {

// The picture in the file at `path`; a file that cannot be read, or is larger than 64 MiB, gets
// a message.
PictureResult readPngFile(const std::filesystem::path& path);

}  // namespace kelbo::test
