#include "pack/package_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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

std::string baseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lastError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The temporary name to remove when a signal ends the run: the folder and the name in it, kept
// where the handler reads them without allocating.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t cleanupArmed = 0;
int cleanupFolder = -1;
char cleanupName[64] = {};
struct sigaction previousActions[3]{};
bool handlersInstalled = false;

extern "C" void onEndingSignal(int signal) {
  if (cleanupArmed != 0) {
    ::unlinkat(cleanupFolder, cleanupName, 0);
  }
  // SA_RESETHAND put the default action back: the run ends as the signal meant it to.
  ::raise(signal);
}

// From now until disarmCleanup(), a SIGINT, SIGTERM or SIGHUP removes `name` in `folder`
// before the run ends.
void armCleanup(int folder, const std::string& name) {
  if (name.size() >= sizeof cleanupName) {
    return;  // our own temporary names are short
  }
  cleanupArmed = 0;
  cleanupFolder = folder;
  std::memcpy(cleanupName, name.c_str(), name.size() + 1);
  if (!handlersInstalled) {
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = onEndingSignal;
      action.sa_flags = SA_RESETHAND;
      sigemptyset(&action.sa_mask);
      ::sigaction(kCleanupSignals[i], &action, &previousActions[i]);
    }
    handlersInstalled = true;
  }
  cleanupArmed = 1;
}

void disarmCleanup() {
  cleanupArmed = 0;
  if (handlersInstalled) {
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      ::sigaction(kCleanupSignals[i], &previousActions[i], nullptr);
    }
    handlersInstalled = false;
  }
}

// A name for a temporary file in the folder, short whatever OUT's name: ".kelbo-pack-" and six
// characters.
std::string temporaryName() {
  static unsigned counter = 0;
  char name[32];
  std::snprintf(name, sizeof name, ".kelbo-pack-%06x",
                (static_cast<unsigned>(::getpid()) * 7919u + counter++ * 104729u) & 0xFFFFFFu);
  return name;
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

std::optional<PendingOutput> PendingOutput::create(const std::string& out, std::string& error,
                                                   bool named) {
  const int folder = ::open(folderOf(out).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    error = lastError("cannot open its folder");
    return std::nullopt;
  }
  UniqueFd folderFd(folder);
  // An unnamed file: nothing to remove, whatever ends the run. It gets the permissions of any
  // new file, and its name through /proc/self/fd, so only where that is there. Either file is
  // opened for reading too: the new package is read back through it.
  const bool unnamed = !named && ::access("/proc/self/fd", X_OK) == 0;
  int fd = unnamed ? ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
  std::string temporary;
  if (fd < 0) {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temporary = temporaryName();
      armCleanup(folder, temporary);
      fd = ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) {
        break;
      }
    }
    if (fd < 0) {
      disarmCleanup();
      error = lastError("cannot create a temporary file beside it");
      return std::nullopt;
    }
  }
  const int link = ::dup(fd);
  if (link < 0) {
    error = lastError("cannot create a temporary file beside it");
    ::close(fd);
    if (!temporary.empty()) {
      ::unlinkat(folder, temporary.c_str(), 0);
      disarmCleanup();
    }
    return std::nullopt;
  }
  return PendingOutput(OutputFile::adopt(fd), UniqueFd(link), std::move(folderFd),
                       std::move(temporary), out);
}

PendingOutput::PendingOutput(OutputFile file, UniqueFd link, UniqueFd folder, std::string temporary,
                             std::string out)
    : file_(std::move(file)),
      link_(std::move(link)),
      folder_(std::move(folder)),
      temporary_(std::move(temporary)),
      out_(std::move(out)) {}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : file_(std::move(other.file_)),
      link_(std::move(other.link_)),
      folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      out_(std::move(other.out_)),
      committed_(std::exchange(other.committed_, true)) {}

PendingOutput::~PendingOutput() {
  if (!committed_ && !temporary_.empty()) {
    file_.close();
    ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    disarmCleanup();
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

void PendingOutput::startFlush() {
  // Only a start: commit()'s flush still waits for all of it and tells its failure.
  ::sync_file_range(file_.descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool PendingOutput::commit(bool replace, const FileIdentity& original,
                           const std::function<bool()>& stillValid, std::string& error) {
  if (!file_.sync()) {
    error = "cannot be written: " + std::string(std::strerror(errno));
    return false;
  }
  if (!file_.close()) {
    error = lastError("cannot be closed");
    return false;
  }
  if (!stillValid()) {
    error.clear();
    return false;
  }
  const std::string name = baseOf(out_);
  const int folder = folder_.get();
  struct stat existing {};
  const bool exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && FileIdentity{existing.st_dev, existing.st_ino, true}.sameAs(original)) {
    error = "is the original package; it is never replaced";
    return false;
  }
  if (exists && !replace) {
    error = "exists; give --force to replace it";
    return false;
  }
  if (exists && S_ISREG(existing.st_mode)) {
    ::fchmod(link_.get(), existing.st_mode & 07777);  // the replaced file's permissions
  }

  const std::string self = "/proc/self/fd/" + std::to_string(link_.get());
  if (temporary_.empty() && !replace) {
    // The unnamed file gets the name only while it is free: of two runs, one wins.
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno == EEXIST ? "exists; give --force to replace it"
                              : lastError("cannot be put in place");
      return false;
    }
  } else {
    if (temporary_.empty()) {
      // A name can only be replaced by a rename: the unnamed file gets a temporary one first.
      for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName();
        armCleanup(folder, candidate);
        if (::linkat(AT_FDCWD, self.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          temporary_ = std::move(candidate);
          break;
        }
        if (errno != EEXIST) {
          break;
        }
      }
      if (temporary_.empty()) {
        disarmCleanup();
        error = lastError("cannot be put in place");
        return false;
      }
    }
    int renamed = 0;
    if (replace) {
      renamed = ::renameat(folder, temporary_.c_str(), folder, name.c_str());
    } else {
      renamed = ::renameat2(folder, temporary_.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
      if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // No RENAME_NOREPLACE here: a link fails on a taken name as well.
        renamed = ::linkat(folder, temporary_.c_str(), folder, name.c_str(), 0);
        if (renamed == 0) {
          ::unlinkat(folder, temporary_.c_str(), 0);
        }
      }
    }
    if (renamed != 0) {
      error = errno == EEXIST ? "exists; give --force to replace it"
                              : lastError("cannot be put in place");
      ::unlinkat(folder, temporary_.c_str(), 0);
      disarmCleanup();
      temporary_.clear();
      return false;
    }
    disarmCleanup();
    temporary_.clear();
  }
  committed_ = true;
  // The new name itself is durable once the folder is flushed.
  ::fsync(folder);
  return true;
}

}  // namespace kelbo
