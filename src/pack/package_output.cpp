/*
 * Puts a new package in OUT's place whole or not at all. refuseOutput refuses early,
 * removeDeadTemporaries clears the temporaries that killed runs left behind, and
 * PendingOutput::create opens a locked file, unnamed or with a short name, in the target folder.
 * The caller writes through file(), checks the result through readBack while startFlush lets the
 * disk work, and then commit either copies the file to a stream or syncs it and names it by link
 * or rename. A duplicate descriptor stays open after the writer closes, for reading back, setting
 * permissions and linking through /proc/self/fd; the destructor removes a named temporary that was
 * never committed.
 */
#include "pack/package_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kelbo {

namespace {

// Reads errno when it is called, so it must come right after the failing call, before anything
// else can change errno.
std::string lastError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

constexpr std::string_view kTemporaryPrefix = ".kelbo-pack-";

// Matches only what temporaryName makes: the 12-character prefix and exactly six lowercase hex
// digits, 18 characters in all; ".kelbo-pack-00a3f1" matches, while ".kelbo-pack-00A3F1" and
// ".kelbo-pack-a3f1" do not.
bool isPackTemporary(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + 6 && name.starts_with(kTemporaryPrefix) &&
         name.find_first_not_of("0123456789abcdef", kTemporaryPrefix.size()) ==
             std::string_view::npos;
}

// A name for a temporary file in the folder, short whatever OUT's name: ".kelbo-pack-" and six
// characters.
std::string temporaryName() {
  // Counts calls within the process, so successive names of one run differ even with the same
  // process id; the mask keeps the value to 24 bits, which %06x prints as exactly six hex digits.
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
  if (OutputTarget::namesStream(out)) {
    return std::nullopt;  // written through, never replaced
  }
  // stat follows links, so the checks below see the file a link leads to, and the original is
  // refused before --force is weighed, so no option replaces it. Where stat fails, lstat can still
  // find a link that leads nowhere.
  if (::stat(out.c_str(), &info) == 0) {
    if (FileIdentity{info.st_dev, info.st_ino, true}.sameAs(original)) {
      return "is the original package; it is never replaced";
    }
    if (S_ISBLK(info.st_mode) || S_ISSOCK(info.st_mode)) {
      return S_ISBLK(info.st_mode) ? "is a block device: neither a file nor a stream; not written"
                                   : "is a socket: neither a file nor a stream; not written";
    }
    if (!force) {
      return "exists; give --force to replace it";
    }
    // Reached only with --force: without it, an existing folder has already been refused as
    // existing.
    if (S_ISDIR(info.st_mode)) {
      return "is a folder";
    }
  } else if (::lstat(out.c_str(), &info) == 0 && !force) {
    return "exists (a link to nothing); give --force to replace it";
  }
  // The folder must exist and allow both writing and searching, since a new entry is made in it.
  const std::string folder = folderPart(out);
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
    return "cannot be written: its folder " + folder + " does not exist";
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot be written: " + lastError(("its folder " + folder).c_str());
  }
  return std::nullopt;
}

void removeDeadTemporaries(const std::string& out, const FileIdentity& original) {
  UniqueFd folder(::open(folderPart(out).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return;
  }
  for (const std::string& name : namesIn(folder.get(), isPackTemporary)) {
    // The run that made it holds a lock on it until the file has its name: one that can be
    // locked is a dead run's.
    UniqueFd file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // O_NOFOLLOW stops a link with a temporary's name from leading elsewhere, and O_NONBLOCK stops
    // a FIFO of that name from blocking the open. Only a regular file that is not the original and
    // whose lock is free is removed; LOCK_NB fails at once while a live run holds the lock.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        FileIdentity{info.st_dev, info.st_ino, true}.sameAs(original) ||
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    removeFile(folder.get(), name, original);
  }
}

std::optional<PendingOutput> PendingOutput::create(const std::string& out, std::string& error,
                                                   bool named, const std::string& streamFolder,
                                                   const FileIdentity& original) {
  // A stream is opened through OutputTarget first, so its refusal, such as a stream that is the
  // original, comes back in error before any file is made.
  const bool toStream = OutputTarget::namesStream(out);
  std::optional<OutputTarget> stream =
      toStream ? OutputTarget::open(out, original, error) : std::optional<OutputTarget>();
  if (toStream && !stream) {
    return std::nullopt;
  }
  // namesStream judged the name a stream, but what was opened is not one: the name changed in
  // between.
  if (stream && !stream->isStream()) {
    error = "changed while it was looked at";
    return std::nullopt;
  }
  // A stream has no folder to put a file beside, so the package is staged in streamFolder instead.
  const std::string place = stream ? streamFolder : folderPart(out);
  const int folder = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    error = lastError("cannot open its folder");
    return std::nullopt;
  }
  UniqueFd folderFd(folder);
  // An unnamed file: nothing to remove, whatever ends the run. It gets the permissions of any
  // new file, and its name through /proc/self/fd, so only where that is there. Either file is
  // opened for reading too: the new package is read back through it.
  const bool unnamed = !named && ::access("/proc/self/fd", X_OK) == 0;
  // Where O_TMPFILE fails, as on a file system without unnamed files, fd stays negative and the
  // named way below is taken.
  int fd = unnamed ? ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
  std::string temporary;
  if (fd < 0) {
    // Up to 100 names are tried, but only a name already taken leads to another try; any other
    // failure ends the loop at once. Each name is set for removal on a signal before its file
    // exists, so the file is never there without being covered.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temporary = temporaryName();
      removeOnEndingSignal(folder, temporary);
      fd = ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) {
        break;
      }
    }
    if (fd < 0) {
      keepOnEndingSignal();
      error = lastError("cannot create a temporary file beside it");
      return std::nullopt;
    }
  }
  // Held until the file has its name, so that removeDeadTemporaries passes it by.
  ::flock(fd, LOCK_EX | LOCK_NB);
  // A second descriptor of the same open file. It stays open after file_ is closed in commit and
  // serves copyToStream's reads, the permissions of a replaced file and the /proc/self/fd path
  // that names the file; it shares the lock taken above.
  const int link = ::dup(fd);
  if (link < 0) {
    error = lastError("cannot create a temporary file beside it");
    ::close(fd);
    // Only a named file needs removing; an unnamed one is gone once its last descriptor closes.
    if (!temporary.empty()) {
      ::unlinkat(folder, temporary.c_str(), 0);
      keepOnEndingSignal();
    }
    return std::nullopt;
  }
  return PendingOutput(OutputFile::adopt(fd), UniqueFd(link), std::move(folderFd),
                       std::move(temporary), out, std::move(stream));
}

PendingOutput::PendingOutput(OutputFile file, UniqueFd link, UniqueFd folder, std::string temporary,
                             std::string out, std::optional<OutputTarget> stream)
    : file_(std::move(file)),
      link_(std::move(link)),
      folder_(std::move(folder)),
      temporary_(std::move(temporary)),
      out_(std::move(out)),
      stream_(std::move(stream)) {}

// The moved-from object is left committed and without a temporary name, so its destructor leaves
// alone the file that this object now owns.
PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : file_(std::move(other.file_)),
      link_(std::move(other.link_)),
      folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      out_(std::move(other.out_)),
      stream_(std::exchange(other.stream_, std::nullopt)),
      committed_(std::exchange(other.committed_, true)) {}

PendingOutput::~PendingOutput() {
  // The file is closed before its name is removed; an unnamed file needs no unlink, since it
  // disappears once its descriptors close.
  if (!committed_ && !temporary_.empty()) {
    file_.close();
    ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    keepOnEndingSignal();
  }
}

std::optional<PackageReader> PendingOutput::readBack(std::string& error) {
  // The message takes errno as handOver left it; openPackageAt reports its own failure through
  // `failure` instead.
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

bool PendingOutput::copyToStream(std::string& error) {
  std::vector<uint8_t> block(OutputFile::kCopyBlock);
  OutputFile& out = stream_->out();
  // Reads by offset through link_, starting at byte 0, so the copy does not depend on where
  // file_'s writes left the file position; EINTR retries the same offset, and a read of 0 bytes
  // marks the end.
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(link_.get(), block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      error = lastError("cannot be read back");
      return false;
    }
    if (got == 0) {
      break;
    }
    out.write(block.data(), static_cast<size_t>(got));
    at += got;
  }
  if (!stream_->finish(FileIdentity{})) {
    error = lastError("cannot be written");
    return false;
  }
  return true;
}

bool PendingOutput::commit(bool replace, const FileIdentity& original,
                           const std::function<bool()>& stillValid, std::string& error) {
  if (stream_) {
    // Written through: the new package, checked, is copied to the stream; the file it was
    // written to goes.
    if (!file_.handOver()) {
      error = "cannot be written: " + std::string(std::strerror(errno));
      return false;
    }
    // stillValid is asked only after the staged file is handed over and before any byte reaches
    // the stream, so false leaves the stream untouched.
    if (!stillValid()) {
      error.clear();
      return false;
    }
    if (!copyToStream(error)) {
      return false;
    }
    file_.close();
    // Only a named staging file has an entry to remove; after this the destructor has nothing left
    // to do.
    if (!temporary_.empty()) {
      ::unlinkat(folder_.get(), temporary_.c_str(), 0);
      keepOnEndingSignal();
      temporary_.clear();
    }
    committed_ = true;
    return true;
  }
  // The data reaches disk before the file is named, so a crash cannot leave OUT named but partly
  // written; closing drops file_ while link_ keeps the file open.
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
  const std::string name = namePart(out_);
  const int folder = folder_.get();
  struct stat existing {};
  // The name is looked at again because refuseOutput's check was only early; AT_SYMLINK_NOFOLLOW
  // makes a link named OUT count as the entry itself, so the link is replaced rather than the file
  // it leads to.
  const bool exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && FileIdentity{existing.st_dev, existing.st_ino, true}.sameAs(original)) {
    error = "is the original package; it is never replaced";
    return false;
  }
  if (exists && !replace) {
    error = "exists; give --force to replace it";
    return false;
  }
  // Only a regular file lends its permissions; the mask keeps the permission, setuid, setgid and
  // sticky bits and drops the type bits of st_mode.
  if (exists && S_ISREG(existing.st_mode)) {
    ::fchmod(link_.get(), existing.st_mode & 07777);  // the replaced file's permissions
  }

  // linkat with AT_SYMLINK_FOLLOW on this /proc path links the open file itself, which is how an
  // unnamed file gets any name.
  const std::string self = "/proc/self/fd/" + std::to_string(link_.get());
  if (temporary_.empty() && !replace) {
    // The unnamed file gets the name only while it is free: of two runs, one wins.
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      // errno is read for the message before any other call; EEXIST means another run or file took
      // the name first.
      error = errno == EEXIST ? "exists; give --force to replace it"
                              : lastError("cannot be put in place");
      return false;
    }
  } else {
    if (temporary_.empty()) {
      // A name can only be replaced by a rename: the unnamed file gets a temporary one first.
      for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporaryName();
        removeOnEndingSignal(folder, candidate);
        if (::linkat(AT_FDCWD, self.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          temporary_ = std::move(candidate);
          break;
        }
        if (errno != EEXIST) {
          break;
        }
      }
      // No candidate was linked: either all 100 names were taken or another error stopped the
      // loop.
      if (temporary_.empty()) {
        keepOnEndingSignal();
        error = lastError("cannot be put in place");
        return false;
      }
    }
    int renamed = 0;
    // With replace, renameat puts OUT in place atomically, so readers see the old file or the new
    // one, never a partial one.
    if (replace) {
      renamed = ::renameat(folder, temporary_.c_str(), folder, name.c_str());
    } else {
      renamed = ::renameat2(folder, temporary_.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
      if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // No RENAME_NOREPLACE here: a link fails on a taken name as well.
        renamed = ::linkat(folder, temporary_.c_str(), folder, name.c_str(), 0);
        // After a successful link the file has two names, so the temporary one is dropped and only
        // OUT remains.
        if (renamed == 0) {
          ::unlinkat(folder, temporary_.c_str(), 0);
        }
      }
    }
    // The message is built from errno before unlinkat can change it; the temporary is removed and
    // cleared so that the destructor does not try again.
    if (renamed != 0) {
      error = errno == EEXIST ? "exists; give --force to replace it"
                              : lastError("cannot be put in place");
      ::unlinkat(folder, temporary_.c_str(), 0);
      keepOnEndingSignal();
      temporary_.clear();
      return false;
    }
    keepOnEndingSignal();
    temporary_.clear();
  }
  committed_ = true;
  // The new name itself is durable once the folder is flushed.
  ::fsync(folder);
  return true;
}

}  // namespace kelbo
