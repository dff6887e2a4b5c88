#include "pack/pack.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "io/extraction_log.h"
#include "io/folder_record.h"
#include "io/package_reader.h"
#include "io/progress.h"
#include "io/standard_streams.h"
#include "pack/compose.h"
#include "pack/folder_names.h"
#include "pack/image_piece.h"
#include "pack/language_piece.h"
#include "pack/layout_check.h"
#include "pack/original_watch.h"
#include "pack/package_output.h"
#include "pack/piece_file.h"
#include "pack/raw_piece.h"
#include "pack/room.h"
#include "package/discover_layout.h"
#include "package/firmware_scan.h"
#include "package/layout.h"
#include "package/segment_record.h"
#include "package/split_package.h"

namespace kelbo {

namespace {

// What kelbo writes for the package in one font mode, as far as kelbo-pack needs it.
struct PieceListing {
  Layout layout;
  std::vector<Piece> pieces;  // in the order of extract.log
  std::string log;            // extract.log's whole text
  bool endedEarly = false;    // the last piece's positioning fails: its file is left empty
  bool oldFontMode = false;   // the font mode of the run
};

// The layout collected, with the progress line told how far discovery is.
class ProgressCollector : public LayoutCollector {
 public:
  explicit ProgressCollector(Progress& progress)
      : LayoutCollector(Keep::Pieces), progress_(progress) {}
  bool step(const LayoutStep& step) override {
    if (const auto* piece = std::get_if<Piece>(&step)) {
      progress_.update(piece->pos, static_cast<int64_t>(++pieces_));
    }
    return LayoutCollector::step(step);
  }
  bool candidates(std::span<const int32_t> offsets) override {
    if (!offsets.empty()) {
      progress_.update(offsets.back(), static_cast<int64_t>(pieces_));
    }
    return LayoutCollector::candidates(offsets);
  }
  // Their offsets move the progress line on through the font scan, where it is shown.
  bool wantsCandidates() const override { return progress_.active(); }

 private:
  Progress& progress_;
  size_t pieces_ = 0;
};

PieceListing listPieces(const PackageReader& package, bool oldFontMode, Progress& progress) {
  PieceListing listing;
  ProgressCollector collector(progress);
  discoverLayout(package, oldFontMode, collector);
  listing.layout = std::move(collector.layout);
  listing.oldFontMode = oldFontMode;
  listing.pieces = writtenPieces(listing.layout);
  // The log kelbo writes for them, made the way kelbo makes it.
  ExtractionLog log = ExtractionLog::inMemory();
  for (const Piece& piece : listing.pieces) {
    log.writeLine(piece.name, piece.pos, piece.count, kGap);
  }
  listing.log = log.text();
  listing.endedEarly = !listing.pieces.empty() && listing.pieces.back().seekFailure.has_value();
  return listing;
}

// The lines of a log, without their line ends.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// Where `found` first departs from `expected`: the line's number (from 1), 0 when equal.
size_t firstDifferentLine(std::string_view expected, std::string_view found) {
  const std::vector<std::string_view> want = linesOf(expected);
  const std::vector<std::string_view> have = linesOf(found);
  for (size_t i = 0; i < std::max(want.size(), have.size()); ++i) {
    if (i >= want.size() || i >= have.size() || want[i] != have[i]) {
      return i + 1;
    }
  }
  return expected == found ? 0 : std::max(want.size(), have.size());
}

std::string describeDifference(std::string_view expected, std::string_view found, size_t line) {
  const std::vector<std::string_view> want = linesOf(expected);
  const std::vector<std::string_view> have = linesOf(found);
  const auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
  if (line > have.size()) {
    return "the log ends here; kelbo's goes on with " + quoted(want[line - 1]);
  }
  if (line > want.size()) {
    return "kelbo's log ends before this line: " + quoted(have[line - 1]);
  }
  return "kelbo writes " + quoted(want[line - 1]) + ", the log holds " + quoted(have[line - 1]);
}

// The regions whose bytes decide where every other region lies: no piece may change them.
struct Protected {
  int64_t from;
  int64_t to;
  const char* what;
};

std::vector<Protected> protectedRanges(const Layout& layout) {
  std::vector<Protected> ranges{
      {0, 4, "the package's magic"},
      {kFirstRecordOffset, kHeaderRegionSize, "the first segment record"}};
  // The second record stands behind the first payload, whether it passed its test or not.
  if (layout.package.firstRecord) {
    const int64_t second = int64_t{kHeaderRegionSize} + layout.package.firstRecord->payloadSize;
    if (second >= 0) {
      ranges.push_back({second, second + SegmentRecord::kSize, "the second segment record"});
    }
  }
  return ranges;
}

// The new value that `changes` give the byte at `pos`; only for a byte they change.
uint8_t newValue(const ChangeSet& changes, int64_t pos, std::span<const uint8_t> package) {
  uint8_t value = 0;
  std::string error;
  changes.read(pos, std::span<uint8_t>(&value, 1), package, error);
  return value;
}

// `firmwareSum`: for the firmware image, its byte sum before its last byte.
PieceEdit packRawPiece(PieceFile& file, const std::string& path, const Piece& piece,
                       std::span<const uint8_t> package, uint8_t firmwareSum, bool& checksumEdited,
                       Problems& problems) {
  const auto size = static_cast<int64_t>(package.size());
  RawPiece raw{path, piece};
  const int64_t lastPos = piece.lastByteOffset();
  const uint8_t packageLast =
      lastPos >= 0 && lastPos < size ? package[static_cast<size_t>(lastPos)] : kPastEnd;
  if (piece.isFirmwareImage()) {
    raw.lastByte = static_cast<uint8_t>(-firmwareSum);
    raw.lastIsChecksum = piece.count >= 1 && lastPos < size;
  } else {
    raw.lastByte = packageLast;
  }
  RawEdit edit = compareRawPiece(file, raw, package, problems);
  checksumEdited = checksumEdited || edit.checksumEdited;
  PieceEdit result{path, piece.name, piece.pos, std::move(edit.changes), {}};
  result.summary = std::to_string(result.changes.changedBytes()) +
                   (result.changes.changedBytes() == 1 ? " byte changed" : " bytes changed");
  return result;
}

// kelbo's discovery on the new package, against ORIGINAL's layout: a difference stands in the
// way (a warning with --allow-layout-change). Gives the status to end with, or kPackDone.
int verifyLayout(const PackOptions& options, const PieceListing& listing,
                 const PackageReader& original, PendingOutput& output,
                 const std::vector<PieceEdit>& edits, Problems& warnings, std::FILE* err) {
  std::string error;
  const std::optional<PackageReader> rebuilt = output.readBack(error);
  if (!rebuilt) {
    std::fprintf(err, "kelbo-pack: %s: %s\n", shownName(options.out).c_str(), error.c_str());
    return kPackUnusable;
  }
  if (!options.check) {
    output.startFlush();  // the disk writes the new package while kelbo's discovery reads it
  }
  const Problems differences = checkNewLayout(listing.layout, listing.oldFontMode, original,
                                              *rebuilt, edits, options.folder);
  for (size_t i = 0; i < differences.size() && i < kMaxLayoutDifferences; ++i) {
    const Problem& difference = differences[i];
    std::fprintf(err, "%s\n",
                 (options.allowLayoutChange ? formatWarning(difference) : formatProblem(difference))
                     .c_str());
  }
  if (differences.size() > kMaxLayoutDifferences) {
    std::fprintf(err, "kelbo-pack: %zu more differences in what kelbo would find\n",
                 differences.size() - kMaxLayoutDifferences);
  }
  if (options.allowLayoutChange) {
    warnings.insert(warnings.end(), differences.begin(), differences.end());
    return kPackDone;
  }
  if (!differences.empty()) {
    std::fprintf(err, "kelbo-pack: %s; nothing written (--allow-layout-change packs it anyway)\n",
                 problemCount(differences.size(), warnings.size()).c_str());
    return kPackProblems;
  }
  return kPackDone;
}

// One run of kelbo-pack, step by step: each step either goes on or gives the status to end
// with. ORIGINAL is watched from the first step to the last, and a change of it is reported
// before anything that could blame a file of FOLDER for it.
class PackRun {
 public:
  PackRun(const PackOptions& options, std::FILE* report, std::FILE* err)
      : options_(options),
        // Where OUT is a stream, the report goes to standard error.
        report_(!options.room && OutputTarget::namesStream(options.out) ? err : report),
        err_(err) {}

  // ORIGINAL, opened and noted.
  std::optional<int> openOriginal() {
    watch_ = OriginalWatch::open(options_.original);
    int error = 0;
    original_ = watch_ ? loadPackage(options_.original, &error) : std::optional<PackageReader>();
    if (original_ && !watch_->matches(*original_)) {
      sayChanged();
      return kPackUnusable;
    }
    if (!original_ && error == ENOMEM) {
      // Readable, but no memory to hold it (a limit on the address space).
      std::fprintf(err_, "kelbo-pack: %s: cannot be held in memory (%lld bytes): %s\n",
                   shownName(options_.original).c_str(), static_cast<long long>(watch_->size()),
                   std::strerror(ENOMEM));
      return kPackUnusable;
    }
    if (!original_) {
      std::fprintf(err_,
                   "kelbo-pack: %s: cannot be read as a package (no readable regular file below "
                   "2 GiB)\n",
                   shownName(options_.original).c_str());
      return kPackUnusable;
    }
    package_ = original_->bytes();
    progress_.nextStage("kelbo-pack: finding the pieces of " + shownName(options_.original),
                        static_cast<int64_t>(package_.size()));
    return std::nullopt;
  }

  // FOLDER must hold exactly the log that kelbo writes for ORIGINAL, in one font mode; the
  // listing of that mode is kept.
  std::optional<int> checkFolder() {
    // A kelbo that writes the folder holds it; the files are read only once it is done.
    if (const int folder = ::open(options_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
      const UniqueFd held(folder);
      folderLock_ = lockFolder(folder, false);
      if (!folderLock_ && errno == EWOULDBLOCK) {
        std::fprintf(err_, "kelbo-pack: %s: kelbo is writing this folder; nothing written\n",
                     shownName(options_.folder).c_str());
        return kPackProblems;
      }
      if (const std::optional<UnpackRecord> record = readRecord(folder);
          record && record->unfinished) {
        std::fprintf(err_,
                     "kelbo-pack: the last unpacking into %s did not finish; kelbo finishes it "
                     "when it unpacks into that folder again\n",
                     shownName(options_.folder).c_str());
        return kPackUnusable;
      }
    }
    const std::string logPath = options_.folder + "/extract.log";
    std::string error;
    std::optional<PieceFile> logFile = openPieceFile(logPath, error);
    if (!logFile) {
      std::fprintf(err_, "kelbo-pack: %s: %s\n", shownName(logPath).c_str(),
                   error.empty() ? "cannot be read: No such file or directory" : error.c_str());
      return kPackUnusable;
    }
    listing_ = listPieces(*original_, false, progress_);
    // More than kelbo would write cannot match: the rest is not read.
    std::vector<uint8_t> logBytes(listing_.log.size() + 1);
    const int64_t got = readBlock(*logFile, logBytes.data(), logBytes.size(), error);
    if (got < 0) {
      std::fprintf(err_, "kelbo-pack: %s: %s\n", shownName(logPath).c_str(), error.c_str());
      return kPackUnusable;
    }
    logBytes.resize(static_cast<size_t>(got));
    std::string_view logText(reinterpret_cast<const char*>(logBytes.data()), logBytes.size());
    if (logText == listing_.log) {
      return std::nullopt;
    }
    PieceListing old = listPieces(*original_, true, progress_);
    progress_.clear();
    if (old.log.size() > listing_.log.size() && logBytes.size() > listing_.log.size()) {
      // The rest of the log, as far as the /old run's log reaches.
      std::vector<uint8_t> rest(old.log.size() + 1 - logBytes.size());
      const int64_t more = readBlock(*logFile, rest.data(), rest.size(), error);
      if (more > 0) {
        logBytes.insert(logBytes.end(), rest.begin(), rest.begin() + more);
      }
      logText = std::string_view(reinterpret_cast<const char*>(logBytes.data()), logBytes.size());
    }
    if (logText == old.log) {
      listing_ = std::move(old);
      return std::nullopt;
    }
    if (originalChanged()) {
      return kPackUnusable;
    }
    const size_t lineDefault = firstDifferentLine(listing_.log, logText);
    const size_t lineOld = firstDifferentLine(old.log, logText);
    const bool closerToOld = lineOld > lineDefault;
    const std::string& expected = closerToOld ? old.log : listing_.log;
    const size_t line = closerToOld ? lineOld : lineDefault;
    std::fprintf(err_, "kelbo-pack: %s was not unpacked from %s\n",
                 shownName(options_.folder).c_str(), shownName(options_.original).c_str());
    std::fprintf(err_, "%s:%zu: %s\n", shownName(logPath).c_str(), line,
                 oneLine(describeDifference(expected, logText, line)).c_str());
    return kPackUnusable;
  }

  // --room: every language's room, and nothing more.
  int showRoom() {
    progress_.clear();
    return printRoom(options_.folder, listing_.pieces, package_, report_, err_, languageRules());
  }

  LanguageRules languageRules() {
    LanguageRules rules;
    rules.allowFormatChange = options_.allowFormatChange;
    rules.useFuzzy = options_.useFuzzy;
    if (!characters_) {
      characters_ = originalCharacters(listing_.pieces, package_);
    }
    rules.characters = &*characters_;
    return rules;
  }

  // OUT must be one that may be written.
  std::optional<int> checkOut() {
    if (const std::optional<std::string> refusal =
            refuseOutput(options_.out, original_->identity(), options_.force)) {
      std::fprintf(err_, "kelbo-pack: %s: %s\n", shownName(options_.out).c_str(), refusal->c_str());
      return kPackUnusable;
    }
    return std::nullopt;
  }

  // Every piece's file against what kelbo wrote for it: the edits, their problems and warnings.
  void collectEdits() {
    reachStep(PackStep::kListed);
    std::string error;
    const auto size = static_cast<int64_t>(package_.size());
    progress_.nextStage("kelbo-pack: comparing the files", size);
    for (size_t i = 0; i < listing_.pieces.size(); ++i) {
      const Piece& piece = listing_.pieces[i];
      progress_.update(int64_t{piece.pos}, static_cast<int64_t>(i));
      // The piece at which a run ended early has an empty file: nothing was written to it.
      const bool endedEarly = listing_.endedEarly && i + 1 == listing_.pieces.size();
      const bool firmware = piece.isFirmwareImage();
      // The sum of the image's bytes before its last: the checksum byte is its negation.
      const uint8_t firmwareSum =
          firmware && piece.count > 1 ? static_cast<uint8_t>(-piece.checksum->corrected) : 0;
      if (firmware && !endedEarly && piece.count >= 1 && piece.pos >= 0 &&
          int64_t{piece.pos} + piece.count - 1 < size) {
        checksum_ = ChecksumRange{piece.pos, int64_t{piece.pos} + piece.count - 1};
      }
      const std::string path = options_.folder + "/" + piece.name;
      if (piece.kind == ExtractKind::IMAGE) {
        edits_.push_back(
            packImagePiece(options_.folder, piece, *original_, endedEarly, problems_, warnings_));
        continue;
      }
      if (piece.kind == ExtractKind::TEXT) {
        // lang_NNN.txt, lang_NNN.po, or both.
        edits_.push_back(packLanguageFiles(options_.folder, piece, listing_.pieces, package_,
                                           problems_, warnings_, languageRules()));
        continue;
      }
      std::optional<PieceFile> file = openPieceFile(path, error);
      if (!file) {
        if (!error.empty()) {
          problems_.push_back({path, 0, error});
        }
        continue;  // a missing file leaves its piece as it stands
      }
      if (endedEarly && file->size == 0) {
        continue;
      }
      edits_.push_back(
          packRawPiece(*file, path, piece, package_, firmwareSum, checksumEdited_, problems_));
    }
    warnOfForeignSideFiles(foreignSideFiles(options_.folder), edits_, warnings_);
    progress_.clear();
    checkFolderNames(options_.folder, listing_.pieces, problems_, warnings_);
  }

  // The edits against each other and against the package: the checksum byte is set anew (an
  // edit of it is no change and takes part in no conflict), the regions that place every other
  // one stay, and no two files set one byte to different values.
  void checkEdits() {
    if (checksumEdited_) {
      overwritten_.push_back(options_.folder + "/" + kFirmwareImageName);
    }
    reachStep(PackStep::kCompared);
    // A file that cannot be read again stands in the way like any other problem.
    std::string readError;
    const auto readFailed = [&](const PieceEdit& edit) {
      if (!readError.empty()) {
        problems_.push_back({edit.file, 0, readError});
        readError.clear();
      }
    };
    if (checksum_) {
      for (PieceEdit& edit : edits_) {
        if (firstChangeIn(edit.changes, checksum_->last, checksum_->last + 1, package_,
                          readError)) {
          edit.changes.drop(checksum_->last, checksum_->last + 1, package_);
          overwritten_.push_back(edit.file);
        }
        readFailed(edit);
      }
    }
    for (const Protected& range : protectedRanges(listing_.layout)) {
      for (const PieceEdit& edit : edits_) {
        if (const std::optional<int64_t> at =
                firstChangeIn(edit.changes, range.from, range.to, package_, readError)) {
          problems_.push_back({edit.file, 0,
                               "changes " + std::string(range.what) + " at package offset " +
                                   hex8(*at) + ": that would move every region"});
        }
        readFailed(edit);
      }
    }
    // Edits are taken in the order of their first change, and each is held against those that
    // begin before its last change ends.
    std::vector<const PieceEdit*> changed;
    for (const PieceEdit& edit : edits_) {
      if (!edit.changes.empty()) {
        changed.push_back(&edit);
      }
    }
    std::stable_sort(changed.begin(), changed.end(), [](const PieceEdit* a, const PieceEdit* b) {
      return a->changes.runs().front().pos < b->changes.runs().front().pos;
    });
    for (size_t a = 0; a < changed.size(); ++a) {
      const int64_t aEnd = changed[a]->changes.runs().back().end();
      for (size_t b = a + 1; b < changed.size() && changed[b]->changes.runs().front().pos < aEnd;
           ++b) {
        if (const std::optional<int64_t> at =
                firstConflict(changed[a]->changes, changed[b]->changes, package_, readError)) {
          problems_.push_back({changed[a]->file, 0,
                               "changes package offset " + hex8(*at) + " to " +
                                   hex8(newValue(changed[a]->changes, *at, package_)).substr(6) +
                                   ", but " + changed[b]->file + " changes it to " +
                                   hex8(newValue(changed[b]->changes, *at, package_)).substr(6) +
                                   ": keep the change in one of them"});
        }
        readFailed(*changed[a]);
      }
    }
  }

  // The warnings, then the problems, if any: they end the run with nothing written.
  std::optional<int> reportProblems() {
    for (const Problem& warning : warnings_) {
      std::fprintf(err_, "%s\n", formatWarning(warning).c_str());
    }
    if (problems_.empty()) {
      return std::nullopt;
    }
    if (originalChanged()) {
      return kPackUnusable;  // the files were compared with a package that is no longer there
    }
    for (const Problem& problem : problems_) {
      std::fprintf(err_, "%s\n", formatProblem(problem).c_str());
    }
    std::fprintf(err_, "kelbo-pack: %s; nothing written\n",
                 problemCount(problems_.size(), warnings_.size()).c_str());
    return kPackProblems;
  }

  // The new package into an unnamed file beside OUT (with --check too: it is checked from
  // there), the report of what changed, kelbo's discovery on it against ORIGINAL's, and OUT
  // given its name.
  int write() {
    std::vector<const ChangeSet*> changes;
    size_t changedPieces = 0;
    for (const PieceEdit& edit : edits_) {
      if (!edit.changes.empty()) {
        changes.push_back(&edit.changes);
        ++changedPieces;
        std::fprintf(report_, "%-20s %s %s\n", edit.name.c_str(), hex8(edit.pos).c_str(),
                     edit.summary.c_str());
      }
    }
    std::string error;
    if (!options_.check && !OutputTarget::namesStream(options_.out)) {
      removeDeadTemporaries(options_.out, original_->identity());
    }
    std::optional<PendingOutput> output = PendingOutput::create(
        options_.out, error, options_.seams.namedTemporary, options_.folder, original_->identity());
    if (!output) {
      std::fprintf(err_, "kelbo-pack: %s: %s\n", shownName(options_.out).c_str(), error.c_str());
      return kPackUnusable;
    }
    progress_.nextStage("kelbo-pack: composing " + shownName(options_.out),
                        static_cast<int64_t>(package_.size()));
    const Composed composed =
        composePackage(*original_, changes, checksum_, &output->file(), [&](int64_t written) {
          progress_.update(written, static_cast<int64_t>(listing_.pieces.size()));
        });
    progress_.clear();
    if (originalChanged()) {
      return kPackUnusable;
    }
    if (composed.originalShortened) {
      sayChanged();
      return kPackUnusable;
    }
    if (composed.failedSet) {
      const PieceEdit* failed = nullptr;
      for (const PieceEdit& edit : edits_) {
        if (&edit.changes == changes[*composed.failedSet]) {
          failed = &edit;
        }
      }
      std::fprintf(err_, "%s: %s\nkelbo-pack: 1 problem; nothing written\n",
                   failed != nullptr ? failed->file.c_str() : "?", composed.error.c_str());
      return kPackProblems;
    }
    for (const std::string& file : overwritten_) {
      std::fprintf(report_, "%s: its change of the checksum byte is overwritten\n", file.c_str());
    }
    if (composed.checksum && composed.checksum->before != composed.checksum->after) {
      std::fprintf(report_, "checksum byte at %s: %02X -> %02X\n", hex8(checksum_->last).c_str(),
                   composed.checksum->before, composed.checksum->after);
    }
    if (const int status =
            verifyLayout(options_, listing_, *original_, *output, edits_, warnings_, err_);
        status != kPackDone) {
      return status;
    }
    reachStep(PackStep::kWritten);
    if (originalChanged()) {
      return kPackUnusable;
    }
    // The report must have gone out before OUT is put in place: a report that cannot be
    // written leaves nothing (the program's end says why).
    if (std::fflush(report_) != 0 || std::ferror(report_) != 0) {
      return kPackProblems;
    }
    // ORIGINAL is looked at once more after OUT is flushed, right before it gets its name.
    const auto originalStands = [this] {
      reachStep(PackStep::kFlushed);
      return !originalChanged();
    };
    if (!options_.check &&
        !output->commit(options_.force, original_->identity(), originalStands, error)) {
      if (error.empty() || originalChanged()) {
        return kPackUnusable;
      }
      std::fprintf(err_, "kelbo-pack: %s: %s\n", shownName(options_.out).c_str(), error.c_str());
      return kPackUnusable;
    }
    std::fprintf(report_, "%s %s: %lld bytes, %s changed, %s%s\n",
                 options_.check ? "checked" : "wrote", shownName(options_.out).c_str(),
                 static_cast<long long>(package_.size()),
                 plural(changedPieces, "piece", "pieces").c_str(),
                 plural(warnings_.size(), "warning", "warnings").c_str(),
                 options_.check ? "; nothing written" : "");
    return kPackDone;
  }

 private:
  void reachStep(PackStep step) const {
    if (options_.seams.atStep != nullptr) {
      options_.seams.atStep(step);
    }
  }

  void sayChanged() {
    progress_.clear();
    std::fprintf(err_, "kelbo-pack: %s changed while it was read; nothing written\n",
                 shownName(options_.original).c_str());
  }

  // True, and said, when ORIGINAL is no longer what it was when it was opened.
  bool originalChanged() {
    if (!watch_->changed()) {
      return false;
    }
    sayChanged();
    return true;
  }

  const PackOptions& options_;
  std::FILE* report_;
  std::FILE* err_;
  std::optional<OriginalWatch> watch_;
  std::optional<UniqueFd> folderLock_;  // FOLDER, held against a kelbo that would write it
  // How far the run is, on a terminal, once it has taken more than a second, stage by stage:
  // discovery on ORIGINAL, the files compared, the new package composed.
  Progress progress_ = Progress::onStandardError("kelbo-pack", 0, options_.seams.progressDelay);
  std::optional<PackageReader> original_;
  std::span<const uint8_t> package_;
  PieceListing listing_;
  Problems problems_;
  Problems warnings_;
  std::optional<OriginalCharacters> characters_;  // what ORIGINAL's languages hold
  std::vector<PieceEdit> edits_;
  bool checksumEdited_ = false;
  std::optional<ChecksumRange> checksum_;
  std::vector<std::string> overwritten_;  // files whose change of the checksum byte is dropped
};

}  // namespace

int pack(const PackOptions& options, std::FILE* report, std::FILE* err) {
  PackRun run(options, report, err);
  if (const std::optional<int> ended = run.openOriginal()) {
    return *ended;
  }
  if (const std::optional<int> ended = run.checkFolder()) {
    return *ended;
  }
  if (options.room) {
    return run.showRoom();
  }
  if (const std::optional<int> ended = run.checkOut()) {
    return *ended;
  }
  run.collectEdits();
  run.checkEdits();
  if (const std::optional<int> ended = run.reportProblems()) {
    return *ended;
  }
  return run.write();
}

}  // namespace kelbo
