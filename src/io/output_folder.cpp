#include "io/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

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
  return OutputFile::create(fd(), name, package);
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
