/*
 * Keeps the output folder open and tracks the new files created in it until they are placed.
 * create starts a file and records it, dropping any pending file of the same name. placeNewFiles
 * takes the whole list and places each file, discarding those that fail.
 */
#include "io/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kelbo {

std::optional<OutputFolder> OutputFolder::open(const std::string& path, int* error) {
  std::error_code made;
  std::filesystem::create_directories(path, made);
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (error != nullptr) {
      *error = made ? made.value() : errno;
    }
    return std::nullopt;
  }
  return OutputFolder(std::move(dir));
}

std::optional<OutputFile> OutputFolder::create(const std::string& name,
                                               const FileIdentity& package) const {
  std::optional<std::pair<NewFile, OutputFile>> started = startNewFile(fd(), name, package);
  if (!started) {
    return std::nullopt;
  }
  // Copies of the folder share pending_, so this lock covers creates made through any copy.
  const std::lock_guard<std::mutex> hold(pending_->lock);
  // A name created again: its earlier file is dropped.
  for (auto file = pending_->files.begin(); file != pending_->files.end(); ++file) {
    if (file->name == name) {
      discardNewFile(fd(), *file);
      pending_->files.erase(file);
      break;
    }
  }
  pending_->files.push_back(std::move(started->first));
  return std::move(started->second);
}

std::vector<NewFile> OutputFolder::takeNewFiles() const {
  const std::lock_guard<std::mutex> hold(pending_->lock);
  return std::exchange(pending_->files, {});
}

bool OutputFolder::placeNewFiles(const FileIdentity& package) const {
  bool placed = true;
  int error = 0;
  for (const NewFile& file : takeNewFiles()) {
    if (!placeNewFile(fd(), file, package)) {
      // errno is saved before discardNewFile can change it. The caller sees the last failure's
      // errno, or 0 when every file was placed.
      error = errno;
      placed = false;
      discardNewFile(fd(), file);
    }
  }
  errno = error;
  return placed;
}

int OutputFolder::fd() const {
  return dir_.get() >= 0 ? dir_.get() : AT_FDCWD;
}

int OutputFolder::createFailure(const std::string& name, int error) const {
  struct stat info {};
  if (::fstatat(fd(), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) {
    return EISDIR;
  }
  return error != 0 ? error : EACCES;
}

}  // namespace kelbo
