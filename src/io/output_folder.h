// The folder that a run writes its files into, held open so that every file is created in the
// same folder, whatever happens to its path during the run.
#pragma once

#include <optional>
#include <string>

#include "io/output_file.h"
#include "io/package_reader.h"

namespace kelbo {

class OutputFolder {
 public:
  // The current directory.
  OutputFolder() = default;

  // Opens the folder at `path`, creating it and its missing parents first. Gives nothing and
  // sets `*error` (an errno value) when it cannot be made or opened.
  static std::optional<OutputFolder> open(const std::string& path, int* error = nullptr);

  // Creates `name` in the folder, as OutputFile::create does.
  std::optional<OutputFile> create(const std::string& name, const FileIdentity& package) const;

  // The folder's descriptor for the *at() calls: AT_FDCWD for the current directory.
  int fd() const;

  // Why `name` could not be created, for a message: EISDIR where a directory stands under that
  // name, otherwise `error` (the errno of the attempt; EACCES when it is 0).
  int createFailure(const std::string& name, int error) const;

 private:
  explicit OutputFolder(UniqueFd dir) : dir_(std::move(dir)) {}
  UniqueFd dir_;  // none: the current directory
};

}  // namespace kelbo
