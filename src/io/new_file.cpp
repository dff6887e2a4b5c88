/*
 * Writes each file through a hidden temporary created beside its name, then renames it into place,
 * and checks every name against the package's device and inode before writing, backing up or
 * removing it. The order of calls is startNewFile, then writing and closing the OutputFile, then
 * placeNewFile, with discardNewFile on any failure; writeNewFile and OutputTarget follow that
 * order. Backups get the next free number beside the name. The cleanup globals, shared with a
 * signal handler, hold the one temporary that SIGINT, SIGTERM or SIGHUP should remove;
 * OutputTarget::open arms them, and finish or discard disarms them.
 */
#include "io/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace kelbo {

namespace {

// isTemporaryName matches any name that starts with this prefix, and temporariesIn finds
// temporaries through it.
constexpr std::string_view kTemporaryPrefix = ".kelbo-new-";

FileIdentity identityOf(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, true};
}

// The name stands as a directory, or leads to `keep`: errno says which.
bool mayReplace(int dirFd, const std::string& name, const FileIdentity& keep) {
  // The first stat follows links, so a symbolic link that leads to the package is refused. The
  // second looks at the entry itself, which catches a hard link and the link itself. A symbolic
  // link to a directory passes, because the rename replaces the link and not the directory.
  struct stat target {};
  if (::fstatat(dirFd, name.c_str(), &target, 0) == 0 && identityOf(target).sameAs(keep)) {
    errno = EPERM;
    return false;
  }
  struct stat own {};
  if (::fstatat(dirFd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    // A name that does not exist yet may be created; any other failure returns false with
    // fstatat's errno.
    return errno == ENOENT;
  }
  if (identityOf(own).sameAs(keep)) {
    errno = EPERM;
    return false;
  }
  if (S_ISDIR(own.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return true;
}

bool isTemporaryStill(int dirFd, const NewFile& file) {
  // Not following links, the entry must still be the very inode created, so a temporary swapped
  // for another file or link is neither renamed into place nor removed.
  struct stat info {};
  return ::fstatat(dirFd, file.temporary.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         identityOf(info).sameAs(file.written);
}

// The temporary name to remove when a signal ends the run: the folder and the name in it, kept
// where the handler reads them without allocating.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// armCleanupOf rewrites the folder and the name only while this flag is 0, so the handler never
// reads a half-copied name.
volatile sig_atomic_t cleanupArmed = 0;
int cleanupFolder = -1;
char cleanupName[64] = {};
// Saved in the same order as kCleanupSignals, so that disarming restores each signal's earlier
// action.
struct sigaction previousActions[3]{};
bool handlersInstalled = false;

extern "C" void onEndingSignal(int signal) {
  // unlinkat and raise are async-signal-safe, and the handler reads only the globals set before
  // arming.
  if (cleanupArmed != 0) {
    ::unlinkat(cleanupFolder, cleanupName, 0);
  }
  // SA_RESETHAND put the default action back: the run ends as the signal meant it to.
  ::raise(signal);
}

void armCleanupOf(int folder, const std::string& name) {
  // A name that does not fit with its terminating zero is not armed, and whatever was armed before
  // stays as it was.
  if (name.size() >= sizeof cleanupName) {
    return;  // our own temporary names are short
  }
  cleanupArmed = 0;
  cleanupFolder = folder;
  std::memcpy(cleanupName, name.c_str(), name.size() + 1);
  // The handlers are installed only once, and they stay until disarmCleanupNow puts the saved
  // actions back.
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

void disarmCleanupNow() {
  cleanupArmed = 0;
  if (handlersInstalled) {
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      ::sigaction(kCleanupSignals[i], &previousActions[i], nullptr);
    }
    handlersInstalled = false;
  }
}

bool allDigits(std::string_view text) {
  // An empty string is not all digits. Each char goes through unsigned char because isdigit takes
  // no negative value except EOF.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

std::optional<std::pair<NewFile, OutputFile>> startNewFile(int dirFd, const std::string& name,
                                                           const FileIdentity& keep) {
  // The name is checked before anything is created, so a refused name leaves no temporary behind.
  if (!mayReplace(dirFd, name, keep)) {
    return std::nullopt;
  }
  static std::atomic<uint64_t> counter{0};
  for (;;) {
    // With process 4711 and the counter at 0, this gives ".kelbo-new-4711-0". The counter is
    // static, so every call in a process gets a new number.
    NewFile file{name,
                 std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)),
                 {}};
    // O_EXCL with O_NOFOLLOW never opens a file that already stands there and never follows a
    // link.
    const int fd = ::openat(dirFd, file.temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      continue;  // left by a run that died with the same process number
    }
    if (fd < 0) {
      return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      // errno is saved because close and unlinkat may overwrite it.
      const int error = errno;
      ::close(fd);
      ::unlinkat(dirFd, file.temporary.c_str(), 0);
      errno = error;
      return std::nullopt;
    }
    // placeNewFile and discardNewFile compare against this identity later.
    file.written = identityOf(info);
    return std::pair<NewFile, OutputFile>(std::move(file), OutputFile::adopt(fd));
  }
}

bool placeNewFile(int dirFd, const NewFile& file, const FileIdentity& keep) {
  if (!isTemporaryStill(dirFd, file)) {
    errno = ESTALE;
    return false;
  }
  // The name is checked again because it may have changed since startNewFile; renameat then
  // replaces it in one step.
  if (!mayReplace(dirFd, file.name, keep)) {
    return false;
  }
  return ::renameat(dirFd, file.temporary.c_str(), dirFd, file.name.c_str()) == 0;
}

void discardNewFile(int dirFd, const NewFile& file) {
  // A file that now stands under the temporary name but is not the one written is left alone.
  if (isTemporaryStill(dirFd, file)) {
    ::unlinkat(dirFd, file.temporary.c_str(), 0);
  }
}

bool writeNewFile(int dirFd, const std::string& name, std::span<const uint8_t> bytes,
                  const FileIdentity& keep) {
  std::optional<std::pair<NewFile, OutputFile>> started = startNewFile(dirFd, name, keep);
  if (!started) {
    return false;
  }
  auto& [file, out] = *started;
  out.write(bytes);
  // Only the close result is checked, and its error() is kept across discardNewFile, which may
  // change errno.
  if (!out.close()) {
    const int error = out.error();
    discardNewFile(dirFd, file);
    errno = error;
    return false;
  }
  if (!placeNewFile(dirFd, file, keep)) {
    const int error = errno;
    discardNewFile(dirFd, file);
    errno = error;
    return false;
  }
  return true;
}

bool isBackupName(std::string_view name) {
  // For "a.~12~", the mark is at 1 and the digits are "12", so the name is a backup. ".~5~" is
  // not, because the mark must not be at 0, and "a.~~" is not either, because it has no digits.
  const size_t mark = name.rfind(".~");
  return mark != std::string_view::npos && mark > 0 && name.ends_with("~") &&
         allDigits(name.substr(mark + 2, name.size() - mark - 3));
}

bool isTemporaryName(std::string_view name) {
  return name.starts_with(kTemporaryPrefix);
}

std::vector<std::string> namesIn(int dirFd, const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  // The folder is reopened as ".", so closedir closes this new descriptor and not the caller's
  // dirFd. Any failure gives an empty list.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return names;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (wanted(entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  // Sorting makes the order independent of the order readdir returns.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporariesIn(int dirFd) {
  return namesIn(dirFd, isTemporaryName);
}

bool leadsTo(int dirFd, const std::string& name, const FileIdentity& keep) {
  struct stat info {};
  // True when either the followed target or the entry itself is the package.
  return (::fstatat(dirFd, name.c_str(), &info, 0) == 0 && identityOf(info).sameAs(keep)) ||
         (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          identityOf(info).sameAs(keep));
}

std::optional<std::string> keepBackup(int dirFd, const std::string& name,
                                      const FileIdentity& keep) {
  if (leadsTo(dirFd, name, keep)) {
    errno = EPERM;
    return std::nullopt;
  }
  // The highest number standing beside the name.
  unsigned long highest = 0;
  const std::string prefix = name + ".~";
  for (const std::string& other : namesIn(dirFd, [&prefix](std::string_view other) {
         return other.starts_with(prefix) && isBackupName(other);
       })) {
    // These are the digits between ".~" and the last "~". Runs of ten or more digits are skipped
    // and do not count toward the highest.
    const std::string digits = other.substr(prefix.size(), other.size() - prefix.size() - 1);
    if (digits.size() < 10) {
      highest = std::max(highest, std::strtoul(digits.c_str(), nullptr, 10));
    }
  }
  // With a.~3~ and a.~7~ standing, this tries a.~8~ first; a name taken meanwhile (EEXIST) moves
  // on to the next number.
  for (unsigned long number = highest + 1;; ++number) {
    const std::string backup = prefix + std::to_string(number) + "~";
    // A rename that never replaces another file; where the file system cannot make one, a link
    // and the name's removal.
    if (::renameat2(dirFd, name.c_str(), dirFd, backup.c_str(), RENAME_NOREPLACE) == 0) {
      return backup;
    }
    if (errno == EEXIST) {
      continue;
    }
    // Only EINVAL and ENOSYS lead to the link-and-unlink path; any other error gives up.
    if (errno != EINVAL && errno != ENOSYS) {
      return std::nullopt;
    }
    if (::linkat(dirFd, name.c_str(), dirFd, backup.c_str(), 0) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      return std::nullopt;
    }
    // If the original name cannot be removed, the new backup link is removed, so the file stays
    // under its name alone.
    if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
      const int error = errno;
      ::unlinkat(dirFd, backup.c_str(), 0);
      errno = error;
      return std::nullopt;
    }
    return backup;
  }
}

bool removeFile(int dirFd, const std::string& name, const FileIdentity& keep) {
  if (leadsTo(dirFd, name, keep)) {
    return false;
  }
  // A name that is already gone counts as removed.
  return ::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT;
}

namespace {

bool isStreamMode(mode_t mode) {
  return S_ISCHR(mode) || S_ISFIFO(mode);
}

std::string reasonOf(int error) {
  return std::string("cannot be created: ") + std::strerror(error);
}

}  // namespace

void removeOnEndingSignal(int dirFd, const std::string& name) {
  armCleanupOf(dirFd, name);
}

void keepOnEndingSignal() {
  disarmCleanupNow();
}

std::string folderPart(const std::string& path) {
  // "out" gives ".", "/x" gives "/", and "a/b/c" gives "a/b". For "dir/", namePart is empty, which
  // open reports as EISDIR.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string namePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OutputTarget::namesStream(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a FIFO names a stream.
  return path == "-" || (::stat(path.c_str(), &info) == 0 && isStreamMode(info.st_mode));
}

std::optional<OutputTarget> OutputTarget::open(const std::string& path, const FileIdentity& keep,
                                               std::string& why) {
  struct stat info {};
  // This stat follows links, so any link to the package is caught before anything is opened.
  const bool standing = path != "-" && ::stat(path.c_str(), &info) == 0;
  if (standing && identityOf(info).sameAs(keep)) {
    why = "is the package; it is never replaced";
    return std::nullopt;
  }
  if (path == "-" || (standing && isStreamMode(info.st_mode))) {
    // Written through: opened as it stands, never created, emptied or replaced.
    const int fd = path == "-" ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    // fstat on the opened descriptor rechecks the file, because the name may have changed between
    // the stat and the open.
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
      why = reasonOf(errno);
      if (fd >= 0) {
        ::close(fd);
      }
      return std::nullopt;
    }
    if (identityOf(opened).sameAs(keep)) {
      ::close(fd);
      why = "is the package; it is never replaced";
      return std::nullopt;
    }
    if (path == "-" || isStreamMode(opened.st_mode)) {
      // Standard output is duplicated with close-on-exec, so closing this target never closes
      // descriptor 1 itself.
      return OutputTarget(UniqueFd(), std::nullopt, OutputFile::adopt(fd));
    }
    ::close(fd);  // it changed since it was looked at: written as a file
  } else if (standing && S_ISDIR(info.st_mode)) {
    why = reasonOf(EISDIR);
    return std::nullopt;
  } else if (standing && S_ISBLK(info.st_mode)) {
    why = "is a block device: neither a file nor a stream; not written";
    return std::nullopt;
  } else if (standing && S_ISSOCK(info.st_mode)) {
    why = "is a socket: neither a file nor a stream; not written";
    return std::nullopt;
  }
  UniqueFd folder(::open(folderPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string name = namePart(path);
  if (folder.get() < 0 || name.empty()) {
    why = reasonOf(folder.get() < 0 ? errno : EISDIR);
    return std::nullopt;
  }
  std::optional<std::pair<NewFile, OutputFile>> started = startNewFile(folder.get(), name, keep);
  if (!started) {
    // startNewFile sets EPERM only when the name leads to the package.
    why = errno == EPERM ? "is the package; it is never replaced" : reasonOf(errno);
    return std::nullopt;
  }
  // A run ended by SIGINT, SIGTERM or SIGHUP while the file is written leaves no temporary.
  removeOnEndingSignal(folder.get(), started->first.temporary);
  return OutputTarget(std::move(folder), std::move(started->first), std::move(started->second));
}

OutputTarget::OutputTarget(UniqueFd folder, std::optional<NewFile> file, OutputFile out)
    : folder_(std::move(folder)), file_(std::move(file)), out_(std::move(out)) {}

// Taking file_ with exchange leaves the moved-from target without a file, so its destructor
// removes nothing.
OutputTarget::OutputTarget(OutputTarget&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::exchange(other.file_, std::nullopt)),
      out_(std::move(other.out_)) {}

OutputTarget::~OutputTarget() {
  discard();
}

void OutputTarget::discard() {
  // A stream is only closed. A file's temporary is also removed, and the signal cleanup is
  // disarmed.
  out_.close();
  if (file_) {
    discardNewFile(folder_.get(), *file_);
    file_.reset();
    keepOnEndingSignal();
  }
}

bool OutputTarget::finish(const FileIdentity& keep) {
  if (!out_.close()) {
    // The error is taken from out_ when it recorded one, otherwise from close's errno, and is kept
    // before discard can change errno.
    const int error = out_.error() != 0 ? out_.error() : errno;
    discard();
    errno = error;
    return false;
  }
  if (file_ && !placeNewFile(folder_.get(), *file_, keep)) {
    const int error = errno;
    discard();
    errno = error;
    return false;
  }
  if (file_) {
    // Dropping file_ once it is placed keeps the destructor's discard from removing it.
    file_.reset();
    keepOnEndingSignal();
  }
  return true;
}

}  // namespace kelbo
