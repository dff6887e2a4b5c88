#include "main/earlier_unpacking.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <variant>

#include "io/extraction_log.h"
#include "io/folder_record.h"
#include "io/package_reader.h"
#include "io/standard_streams.h"
#include "package/layout.h"
#include "package/split_package.h"

namespace kelbo {

namespace {

// A PO file is written after extract.log is closed: without a record, it counts as edited only
// when it is this much younger than the log.
constexpr int64_t kPoAfterLog = int64_t{10} * 1000000000;

// A name that kelbo gives a piece's file.
bool isPieceFileName(std::string_view name) {
  return name == "header.bin" || name == "loader.bin" || name == "bootseg.bin" ||
         name == kFirmwareImageName || isNumberedName(name, "lang_", ".txt") ||
         isNumberedName(name, "image", ".lbm") || isNumberedName(name, "font", ".bin");
}

// A file that an unpacking writes, and so one that a later unpacking may replace or remove:
// nothing else in the folder is ever touched, whatever a log or a record says.
bool isUnpackedFileName(std::string_view name) {
  return isPieceFileName(name) || isSideFileName(name);
}

// The names of the files listed in the folder's extract.log.
std::vector<std::string> loggedFiles(int folderFd) {
  std::vector<std::string> names;
  const int fd = ::openat(folderFd, kLogName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return names;
  }
  UniqueFd file(fd);
  std::string text;
  char block[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, block, sizeof block)) > 0 && text.size() < (size_t{1} << 24)) {
    text.append(block, static_cast<size_t>(got));
  }
  // Only a log as kelbo writes it: its header line, then a line for each file.
  if (!std::string_view(text).starts_with(kLogHeaderLine)) {
    return names;
  }
  std::istringstream in(text.substr(kLogHeaderLine.size()));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    if (fields >> name && isPieceFileName(name)) {
      names.push_back(name);
    }
  }
  return names;
}

// The side files standing in the folder.
std::vector<std::string> sideFilesIn(int folderFd) {
  std::vector<std::string> names;
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return names;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (isSideFileName(entry->d_name) && factsAt(folderFd, entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The names, for lookups: a package's image table can make tens of thousands of files.
using NameSet = std::unordered_set<std::string>;

NameSet setOf(const std::vector<std::string>& names) {
  return NameSet(names.begin(), names.end());
}

// Follows the header check up to its verdict: the package's facts, then the first step, which
// is the rejection's message or the first piece.
class HeaderProbe : public LayoutSink {
 public:
  bool step(const LayoutStep& step) override {
    if (const auto* message = std::get_if<Message>(&step); message != nullptr && !message_) {
      message_ = message->text;
    }
    return false;
  }
  void package(const PackageFacts& facts) override { accepted_ = facts.fwStart.has_value(); }

  std::optional<std::string> rejection() const {
    if (accepted_) {
      return std::nullopt;
    }
    return message_.value_or("Size's Mismatch\n");
  }

 private:
  bool accepted_ = false;
  std::optional<std::string> message_;
};

}  // namespace

std::optional<std::string> headerRejection(const PackageReader& package) {
  HeaderProbe probe;
  splitPackage(package, probe);
  return probe.rejection();
}

EarlierUnpacking lookAtFolder(int folderFd) {
  EarlierUnpacking earlier;
  const std::optional<FileFacts> log = factsAt(folderFd, kLogName);
  if (!log) {
    return earlier;
  }
  earlier.present = true;
  const std::vector<std::string> sideFiles = sideFilesIn(folderFd);
  if (const std::optional<UnpackRecord> record = readRecord(folderFd, kLogName)) {
    earlier.recorded = true;
    // A file changed after the record was written, once the run was done, was edited.
    for (const std::string& name : record->files) {
      if (!isUnpackedFileName(name)) {
        continue;
      }
      earlier.files.push_back(name);
      const std::optional<FileFacts> now = factsAt(folderFd, name);
      if (now && now->modified > record->madeAt) {
        earlier.edited.push_back(name);
      }
    }
    // A side file that the unpacking did not write and that was made after it: the user's.
    const NameSet recorded = setOf(earlier.files);
    for (const std::string& name : sideFiles) {
      if (!recorded.contains(name) && factsAt(folderFd, name)->modified > record->madeAt) {
        earlier.edited.push_back(name);
      }
    }
    return earlier;
  }
  // No record (an unpacking by an earlier kelbo, or the record was lost): the files changed
  // after extract.log was written are the edited ones; none is removed afterwards, as nothing
  // tells which of them kelbo wrote.
  earlier.files = loggedFiles(folderFd);
  const NameSet logged = setOf(earlier.files);
  for (const std::string& name : sideFiles) {
    if (!logged.contains(name)) {
      earlier.files.push_back(name);
    }
  }
  for (const std::string& name : earlier.files) {
    const std::optional<FileFacts> now = factsAt(folderFd, name);
    const bool po = name.ends_with(".po") || name.ends_with(".pot");
    if (now && now->modified > log->modified + (po ? kPoAfterLog : 0)) {
      earlier.edited.push_back(name);
    }
  }
  return earlier;
}

std::string editedLine(std::string_view path) {
  return "kelbo: " + shownName(path) +
         " was edited since it was unpacked; pack it, move it away, or give --force\n";
}

bool settleFolder(int folderFd, const EarlierUnpacking& earlier, bool force, int64_t startedAt,
                  bool sideFiles, const std::string& packagePath, const FileIdentity& package) {
  // The files this run wrote: those of its log, but the package, which it never writes (it
  // stands in the folder under a piece's name only where the user put it there), and the side
  // files no older than the log. One that stood under a logged name and could not be written
  // again is noted too: it is a piece's file, and unchanged since.
  std::vector<std::string> names;
  NameSet written;
  const std::string packageName = std::filesystem::path(packagePath).filename().string();
  for (const std::string& name : loggedFiles(folderFd)) {
    if (name == packageName) {
      struct stat info {};
      if (::fstatat(folderFd, name.c_str(), &info, 0) == 0 &&
          FileIdentity{info.st_dev, info.st_ino, true}.sameAs(package)) {
        continue;
      }
    }
    if (written.insert(name).second) {
      names.push_back(name);
    }
  }
  for (const std::string& name : sideFiles ? sideFilesIn(folderFd) : std::vector<std::string>()) {
    const std::optional<FileFacts> facts = factsAt(folderFd, name);
    if (facts && facts->modified >= startedAt && written.insert(name).second) {
      names.push_back(name);
    }
  }
  if (earlier.recorded) {
    const NameSet edited = setOf(earlier.edited);
    for (const std::string& name : earlier.files) {
      if (!written.contains(name) && (force || !edited.contains(name))) {
        ::unlinkat(folderFd, name.c_str(), 0);
      }
    }
  }
  return writeRecord(folderFd, kLogName, names);
}

}  // namespace kelbo
