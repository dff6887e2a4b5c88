// A fresh temporary folder for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "package_builder/package_builder.h"

namespace kelbo::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void write(const std::string& name, const build::Bytes& bytes) const;
  build::Bytes read(const std::string& name) const;
  std::string readText(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names of the regular files in the folder, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

std::string asText(const build::Bytes& bytes);
build::Bytes asBytes(const std::string& text);

}  // namespace kelbo::test
