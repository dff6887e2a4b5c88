// The folder that a run writes its files into, held open so that every file is created in the
// same folder, whatever happens to its path during the run.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/new_file.h"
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

  // Creates `name` in the folder: a new file (io/new_file.h) that stands under its name only
  // once placed, which the caller does for all the files of the run together. Nothing, with
  // errno set, where the name leads to the package or a directory, or the folder takes no file.
  std::optional<OutputFile> create(const std::string& name, const FileIdentity& package) const;

  // The new files created so far, one for each name (the latest), in the order of creation;
  // they are forgotten by the folder.
  std::vector<NewFile> takeNewFiles() const;

  // Puts every new file created so far under its name (io/new_file.h), as a run without a
  // record of its own does; false, with errno set, where one could not be (it is then removed).
  bool placeNewFiles(const FileIdentity& package) const;

  // The folder's descriptor for the *at() calls: AT_FDCWD for the current directory.
  int fd() const;

  // Why `name` could not be created, for a message: EISDIR where a directory stands under that
  // name, otherwise `error` (the errno of the attempt; EACCES when it is 0).
  int createFailure(const std::string& name, int error) const;

 private:
  struct Pending {
    std::mutex lock;
    std::vector<NewFile> files;
  };
  explicit OutputFolder(UniqueFd dir) : dir_(std::move(dir)) {}
  UniqueFd dir_;  // none: the current directory
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace kelbo
