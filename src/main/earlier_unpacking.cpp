#include "main/earlier_unpacking.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "io/extraction_log.h"
#include "io/file_digest.h"
#include "io/package_reader.h"
#include "io/standard_streams.h"
#include "package/layout.h"
#include "package/split_package.h"

namespace kelbo {

namespace {

// A name that kelbo gives a piece's file.
bool isPieceFileName(std::string_view name) {
  return name == "header.bin" || name == "loader.bin" || name == "bootseg.bin" ||
         name == kFirmwareImageName || isNumberedName(name, "lang_", ".txt") ||
         isNumberedName(name, "image", ".lbm") || isNumberedName(name, "font", ".bin");
}

// A file that an unpacking writes, and so one that a later unpacking may replace or remove:
// nothing else in the folder is ever touched, whatever a record says.
bool isUnpackedFileName(std::string_view name) {
  return name == kLogName || isPieceFileName(name) || isSideFileName(name);
}

// The side files of `kinds` standing in the folder.
std::vector<std::string> sideFilesIn(int folderFd, const SideKinds& kinds) {
  return namesIn(folderFd, [folderFd, &kinds](std::string_view name) {
    const bool wanted = (kinds.png && isNumberedName(name, "image", ".png")) ||
                        (kinds.po && isNumberedName(name, "lang_", ".po")) ||
                        (kinds.pot && name == "strings.pot");
    return wanted && factsAt(folderFd, std::string(name));
  });
}

// The signals that end a run, held back while it puts its files in place: one that comes then
// is noted, whichever thread it reaches, and raised again once the phase is over (where it was
// ignored before, it stays so).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t heldSignal = 0;

extern "C" void noteSignal(int signal) {
  heldSignal = signal;
}

class HeldSignals {
 public:
  HeldSignals() {
    heldSignal = 0;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = noteSignal;
      sigemptyset(&action.sa_mask);
      ::sigaction(kEndingSignals[i], nullptr, &before_[i]);
      if (before_[i].sa_handler != SIG_IGN) {
        ::sigaction(kEndingSignals[i], &action, nullptr);
      }
    }
  }
  ~HeldSignals() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &before_[i], nullptr);
    }
    if (heldSignal != 0) {
      ::raise(heldSignal);
    }
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  struct sigaction before_[std::size(kEndingSignals)]{};
};

bool isRegular(int folderFd, const std::string& name) {
  return factsAt(folderFd, name).has_value();
}

// The record's files with their stat facts as they stand now; those gone are left out.
std::vector<RecordedFile> withFactsNow(int folderFd, std::vector<RecordedFile> files) {
  std::vector<RecordedFile> standing;
  for (RecordedFile& file : files) {
    if (const std::optional<FileFacts> facts = factsAt(folderFd, file.name)) {
      file.facts = *facts;
      standing.push_back(std::move(file));
    }
  }
  return standing;
}

void removeTemporaries(int folderFd, const FileIdentity& package) {
  for (const std::string& name : temporariesIn(folderFd)) {
    removeFile(folderFd, name, package);
  }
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

bool finishLastUnpacking(int folderFd, const FileIdentity& package) {
  std::optional<UnpackRecord> record = readRecord(folderFd);
  const bool unfinished = record && record->unfinished;
  if (unfinished) {
    for (const PendingRename& rename : record->renames) {
      if (!isTemporaryName(rename.temporary) || !isUnpackedFileName(rename.name) ||
          !isRegular(folderFd, rename.temporary) || leadsTo(folderFd, rename.temporary, package) ||
          leadsTo(folderFd, rename.name, package)) {
        continue;  // put in place already, or never to be
      }
      if (rename.backup && isRegular(folderFd, rename.name)) {
        keepBackup(folderFd, rename.name, package);
      }
      ::renameat(folderFd, rename.temporary.c_str(), folderFd, rename.name.c_str());
    }
    for (const PendingRemoval& removal : record->removals) {
      if (!isUnpackedFileName(removal.name)) {
        continue;
      }
      const RecordedFile noted{removal.name, removal.size, removal.digest, {}};
      const Standing state = stateOf(folderFd, noted, 0);
      if (removal.backup && state != Standing::Missing) {
        keepBackup(folderFd, removal.name, package);
      } else if (state == Standing::Unchanged) {
        removeFile(folderFd, removal.name, package);
      }
    }
    record->unfinished = false;
    record->renames.clear();
    record->removals.clear();
    record->files = withFactsNow(folderFd, std::move(record->files));
    writeRecord(folderFd, *record, package);
  }
  removeTemporaries(folderFd, package);
  return unfinished;
}

EarlierUnpacking lookAtFolder(int folderFd, const SideKinds& kinds) {
  EarlierUnpacking earlier;
  if (!factsAt(folderFd, kLogName)) {
    return earlier;
  }
  earlier.present = true;
  earlier.record = recordOfFolder(folderFd);
  if (!earlier.record) {
    return earlier;  // the bytes the run writes decide, file by file
  }
  for (const RecordedFile& file : earlier.record->files) {
    if (file.name != kLogName && isUnpackedFileName(file.name) &&
        stateOf(folderFd, file, earlier.record->madeAt) == Standing::Changed) {
      earlier.conflicts.push_back({file.name, true});
    }
  }
  for (const std::string& name : sideFilesIn(folderFd, kinds)) {
    if (earlier.record->find(name) == nullptr) {
      earlier.conflicts.push_back({name, false});
    }
  }
  return earlier;
}

std::string conflictLines(const std::vector<Conflict>& conflicts, const std::string& folderName) {
  std::string lines;
  for (const Conflict& conflict : conflicts) {
    const std::string path = folderName.empty() ? conflict.name : folderName + "/" + conflict.name;
    lines += "kelbo: " + shownName(path) +
             (conflict.edited ? " was edited since it was unpacked" : " was not written by kelbo") +
             "; pack it, move it away, or give --force to keep it as a backup\n";
  }
  return lines;
}

std::string keptEarlierLine(std::string_view packagePath) {
  return "kelbo: " + shownName(packagePath) +
         ": not unpacked; the folder's earlier unpacking is left as it stands\n";
}

std::string finishedLine(std::string_view folder) {
  return "kelbo: the last unpacking into " + shownName(folder) +
         " did not finish; finished it now\n";
}

void discardNewFiles(int folderFd, const std::vector<NewFile>& files) {
  for (const NewFile& file : files) {
    discardNewFile(folderFd, file);
  }
}

Settlement settleFolder(int folderFd, const EarlierUnpacking& earlier, std::vector<NewFile> files,
                        bool force, bool record, const FileIdentity& package) {
  Settlement settled;
  // The new files' bytes, read back as they stand in their temporaries.
  UnpackRecord pending;
  pending.unfinished = true;
  std::unordered_set<std::string> written;
  for (const NewFile& file : files) {
    const std::optional<FileFacts> facts = factsAt(folderFd, file.temporary);
    const std::optional<Digest> digest = digestAt(folderFd, file.temporary);
    if (!facts || !digest) {
      settled.failures.emplace_back(file.name, errno != 0 ? errno : EIO);
      discardNewFiles(folderFd, files);
      return settled;
    }
    pending.files.push_back({file.name, facts->size, *digest, {}});
    written.insert(file.name);
  }
  // What stands under the names written: an unchanged file of kelbo's, one whose bytes are the
  // new ones, or a conflict.
  std::vector<Conflict> conflicts;
  const UnpackRecord* noted = earlier.record ? &*earlier.record : nullptr;
  for (size_t i = 0; earlier.present && i < files.size(); ++i) {
    const std::string& name = files[i].name;
    const std::optional<FileFacts> standing = factsAt(folderFd, name);
    if (!standing || name == kLogName) {
      continue;
    }
    const RecordedFile* kelbos = noted != nullptr ? noted->find(name) : nullptr;
    if (kelbos != nullptr && stateOf(folderFd, *kelbos, noted->madeAt) == Standing::Unchanged) {
      continue;
    }
    const RecordedFile asNew{name, pending.files[i].size, pending.files[i].digest, {}};
    if (stateOf(folderFd, asNew, 0) == Standing::Unchanged) {
      continue;  // the same bytes: nothing is lost
    }
    conflicts.push_back({name, kelbos != nullptr || noted == nullptr});
  }
  // The earlier unpacking's files that this run did not write again: removed, or kept.
  std::vector<PendingRemoval> removals;
  for (const RecordedFile& file : noted != nullptr ? noted->files : std::vector<RecordedFile>()) {
    if (written.contains(file.name) || file.name == kLogName || !isUnpackedFileName(file.name)) {
      continue;
    }
    const Standing state = stateOf(folderFd, file, noted->madeAt);
    if (state == Standing::Missing) {
      continue;
    }
    if (state == Standing::Changed) {
      conflicts.push_back({file.name, true});
    }
    removals.push_back({file.name, file.size, file.digest, state == Standing::Changed});
  }
  if (!conflicts.empty() && !force) {
    discardNewFiles(folderFd, files);
    settled.refused = std::move(conflicts);
    return settled;
  }
  std::unordered_set<std::string> kept;
  for (const Conflict& conflict : conflicts) {
    kept.insert(conflict.name);
  }
  for (const NewFile& file : files) {
    pending.renames.push_back({file.temporary, file.name, kept.contains(file.name)});
  }
  pending.removals = removals;

  // The phase of renames: no signal ends the run within it, and a kill leaves the record that
  // says how to finish it.
  // Where that record cannot be written, an earlier unpacking stays whole; into a fresh folder
  // the files go without it.
  const HeldSignals held;
  if (record && !writeRecord(folderFd, pending, package)) {
    settled.recordError = errno;
    if (earlier.present) {
      discardNewFiles(folderFd, files);
      return settled;
    }
  }
  UnpackRecord done;
  for (size_t i = 0; i < files.size(); ++i) {
    const NewFile& file = files[i];
    if (kept.contains(file.name)) {
      if (const std::optional<std::string> backup = keepBackup(folderFd, file.name, package)) {
        settled.backups.emplace_back(file.name, *backup);
      } else {
        settled.failures.emplace_back(file.name, errno);
        discardNewFile(folderFd, file);
        continue;
      }
    }
    if (!placeNewFile(folderFd, file, package)) {
      settled.failures.emplace_back(file.name, errno);
      discardNewFile(folderFd, file);
      continue;
    }
    done.files.push_back(pending.files[i]);
  }
  for (const PendingRemoval& removal : removals) {
    if (!removal.backup) {
      removeFile(folderFd, removal.name, package);
    } else if (const std::optional<std::string> backup =
                   keepBackup(folderFd, removal.name, package)) {
      settled.backups.emplace_back(removal.name, *backup);
    }
  }
  done.files = withFactsNow(folderFd, std::move(done.files));
  if (record && settled.recordError == 0 && !writeRecord(folderFd, done, package)) {
    settled.recordError = errno;
  }
  if (record && settled.recordError != 0) {
    removeFile(folderFd, kRecordName, package);  // none rather than one that is not this run's
  }
  return settled;
}

}  // namespace kelbo
