#include "pack/package_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace kelbo {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::string> refuseOutput(const std::string& out, const FileIdentity& original,
                                        bool force) {
  struct stat info {};
  if (::stat(out.c_str(), &info) == 0) {
    if (FileIdentity{info.st_dev, info.st_ino, true}.sameAs(original)) {
      return "is the original package; it is never replaced";
    }
    if (!force) {
      return "exists; give --force to replace it";
    }
    if (S_ISDIR(info.st_mode)) {
      return "is a folder";
    }
  } else if (::lstat(out.c_str(), &info) == 0 && !force) {
    return "exists (a link to nothing); give --force to replace it";
  }
  const std::string folder = folderOf(out);
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
    return "cannot be written: its folder " + folder + " does not exist";
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot be written: " + lastError(("its folder " + folder).c_str());
  }
  return std::nullopt;
}

std::optional<PendingOutput> PendingOutput::create(const std::string& out, std::string& error) {
  std::string pattern = out + ".kelbo-pack-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = lastError("cannot create a temporary file beside it");
    return std::nullopt;
  }
  // The permissions a new file gets, not mkstemp's owner-only ones.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return PendingOutput(OutputFile::adopt(fd), std::string(name.data()), out);
}

PendingOutput::PendingOutput(OutputFile file, std::string temporary, std::string out)
    : file_(std::move(file)), temporary_(std::move(temporary)), out_(std::move(out)) {}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      out_(std::move(other.out_)),
      committed_(std::exchange(other.committed_, true)) {}

PendingOutput::~PendingOutput() {
  if (!committed_ && !temporary_.empty()) {
    file_.close();
    ::unlink(temporary_.c_str());
  }
}

std::optional<PackageReader> PendingOutput::readBack(std::string& error) {
  if (!file_.handOver()) {
    error = "cannot be written: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  int failure = 0;
  std::optional<PackageReader> written = openPackageAt(file_.descriptor(), &failure);
  if (!written) {
    error = "cannot be read back: " + std::string(std::strerror(failure));
  }
  return written;
}

bool PendingOutput::commit(std::string& error) {
  if (!file_.sync()) {
    error = "cannot be written: " + std::string(std::strerror(errno));
    return false;
  }
  if (!file_.close()) {
    error = lastError("cannot be closed");
    return false;
  }
  if (::rename(temporary_.c_str(), out_.c_str()) != 0) {
    error = lastError("cannot be put in place");
    return false;
  }
  committed_ = true;
  // The rename itself is durable once the folder is flushed.
  const int folder = ::open(folderOf(out_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace kelbo
