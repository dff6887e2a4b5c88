/*
 * Creates a uniquely named folder under the system temporary directory and deletes it with all its
 * contents on destruction. The other members read, write and list files by name inside that
 * folder. asText and asBytes convert byte for byte between strings and byte vectors.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelbo::test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelbo-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const build::Bytes& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

build::Bytes ScratchDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return build::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ScratchDir::readText(const std::string& name) const {
  return asText(read(name));
}

bool ScratchDir::exists(const std::string& name) const {
  // symlink_status makes a dangling symbolic link count as present.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

std::vector<std::string> ScratchDir::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorting makes the list independent of the order the file system returns entries in.
  std::sort(names.begin(), names.end());
  return names;
}

std::string asText(const build::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

build::Bytes asBytes(const std::string& text) {
  return build::Bytes(text.begin(), text.end());
}

}  // namespace kelbo::test
