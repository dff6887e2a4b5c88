/*
 * Works out what a language piece's files in the unpacked folder do to its string segment in the
 * package. readLanguageFiles opens the escaped text file and the PO file beside it, decodes
 * whichever are present with readLanguagePiece and readLanguagePo, and keeps the one whose bytes
 * differ from the original segment. Both decoders bound the bytes they read from the piece's size
 * before decoding, and they send faults to `problems` and doubts to `warnings`. packLanguageFiles
 * turns the chosen segment into a PieceEdit of byte differences with a summary line, and
 * originalCharacters gathers the segments of every TEXT piece for the character check.
 */
#include "pack/language_piece.h"

#include <algorithm>

#include "forms/po_export.h"
#include "pack/po_reader.h"

namespace kelbo {

namespace {

// The longest file that can stand for a segment of `count` bytes: every byte at most four
// characters (\xHH, or \0 and a line end), and one more line end at the end.
uint64_t languageFileLimit(int32_t count) {
  // For a count of 100 this gives 402; a negative count is treated as 0, which gives 2.
  return uint64_t{4} * static_cast<uint64_t>(std::max(count, 0)) + 2;
}

// The longest PO file read for a language whose segment, or the first language's, holds
// `largest` bytes: 64 KiB for the header and comments, and 256 bytes a byte (an entry's comments,
// msgctxt and escaped msgid and msgstr for a string of one byte, rewrapped by any tool, take
// less). A longer one is refused unread, so that memory stays bounded by ORIGINAL's pieces.
uint64_t poFileLimit(int32_t largest) {
  // For `largest` 1000 this gives 65536 + 256000 = 321536 bytes.
  return (uint64_t{64} << 10) + uint64_t{256} * static_cast<uint64_t>(std::max(largest, 0));
}

// The segment as it stands, for a language without a file.
LanguageSegment unchangedSegment(std::span<const uint8_t> original) {
  LanguageSegment same;
  same.bytes.assign(original.begin(), original.end());
  // Used bytes and free room come from the split strings, so an untouched language still reports
  // its figures.
  const SegmentStrings strings = splitSegment(original);
  same.used = strings.used;
  same.room = strings.room();
  return same;
}

// Copies each finding to `into` under `path`, with its line and column narrowed to int.
void addFindings(const std::vector<LanguageProblem>& found, const std::string& path,
                 Problems& into) {
  for (const LanguageProblem& item : found) {
    into.push_back(
        {path, static_cast<int>(item.line), item.message, static_cast<int>(item.column)});
  }
}

}  // namespace

// For pos 10, count 100 and a 50-byte package this gives the 40 bytes from 10 to 49. A pos equal
// to the package size gives an empty span, and so does a negative pos.
std::span<const uint8_t> originalSegment(const Piece& piece, std::span<const uint8_t> package) {
  return piece.count > 0 && piece.pos >= 0 && static_cast<size_t>(piece.pos) <= package.size()
             ? package.subspan(static_cast<size_t>(piece.pos),
                               std::min(package.size() - static_cast<size_t>(piece.pos),
                                        static_cast<size_t>(piece.count)))
             : std::span<const uint8_t>();
}

std::optional<LanguageSegment> readLanguagePiece(PieceFile& file, const std::string& path,
                                                 const Piece& piece,
                                                 std::span<const uint8_t> package,
                                                 Problems& problems, Problems& warnings,
                                                 LanguageRules rules) {
  std::string error;
  // A file longer than any that fits the segment is refused unread; the decoder measures how
  // much too long the others are.
  const uint64_t limit = std::max<uint64_t>(languageFileLimit(piece.count), 1 << 20);
  const std::optional<std::vector<uint8_t>> text = readWhole(file, limit, error);
  if (!text) {
    problems.push_back({path, 0, error});
    return std::nullopt;
  }
  // `rules` is taken by value, so setting poName here leaves the caller's rules unchanged.
  rules.poName = sideFileName(piece.name, ".po");
  LanguageDecoding decoded =
      decodeLanguageFile(originalSegment(piece, package), piece.count, *text, rules);
  // Warnings are passed on even when the decoding then fails.
  for (const LanguageProblem& warning : decoded.warnings) {
    warnings.push_back(
        {path, static_cast<int>(warning.line), warning.message, static_cast<int>(warning.column)});
  }
  if (!decoded.ok()) {
    for (const LanguageProblem& problem : decoded.problems) {
      problems.push_back({path, static_cast<int>(problem.line), problem.message,
                          static_cast<int>(problem.column)});
    }
    return std::nullopt;
  }
  return std::move(decoded.segment);
}

std::optional<LanguageSegment> readLanguagePo(PieceFile& file, const std::string& path,
                                              const Piece& piece, const std::vector<Piece>& pieces,
                                              std::span<const uint8_t> package, Problems& problems,
                                              Problems& warnings, const LanguageRules& rules) {
  // The first TEXT piece is the source language that PO msgids are matched against. Without one,
  // `source` stays empty and each string stands for itself.
  const auto first = std::find_if(pieces.begin(), pieces.end(),
                                  [](const Piece& p) { return p.kind == ExtractKind::TEXT; });
  // The read limit follows the larger of this segment and the source's, because the msgids are the
  // source's strings.
  const int32_t largest = std::max(piece.count, first != pieces.end() ? first->count : 0);
  std::string error;
  const std::optional<std::vector<uint8_t>> text = readWhole(file, poFileLimit(largest), error);
  if (!text) {
    problems.push_back({path, 0, error});
    return std::nullopt;
  }
  const std::span<const uint8_t> original = originalSegment(piece, package);
  const SegmentStrings source =
      first != pieces.end() ? splitSegment(originalSegment(*first, package)) : SegmentStrings{};
  const SegmentStrings language = splitSegment(original);
  // A language whose every string a PO file cannot carry has a file without entries.
  bool entriesExpected = false;
  for (size_t i = 0; i < language.strings.size() && !entriesExpected; ++i) {
    // Once any pair of strings is one a PO file can carry, the loop stops; only when none can is a
    // file without entries accepted.
    entriesExpected = poCarries(i < source.strings.size() ? source.strings[i] : language.strings[i],
                                language.strings[i]);
  }
  const PoReading reading =
      readPoFile(*text, source.strings, language.strings.size(), entriesExpected);
  addFindings(reading.warnings, path, warnings);
  if (!reading.ok()) {
    addFindings(reading.problems, path, problems);
    return std::nullopt;
  }
  // The translations read from the PO file are applied to the original segment, so any string the
  // file does not give stays as it is.
  LanguageDecoding decoded = applyStringEdits(original, piece.count, reading.translations, rules);
  addFindings(decoded.warnings, path, warnings);
  if (!decoded.ok()) {
    addFindings(decoded.problems, path, problems);
    return std::nullopt;
  }
  return std::move(decoded.segment);
}

OriginalCharacters originalCharacters(const std::vector<Piece>& pieces,
                                      std::span<const uint8_t> package) {
  std::vector<std::span<const uint8_t>> segments;
  for (const Piece& piece : pieces) {
    // Only TEXT pieces count, taken in layout order.
    if (piece.kind == ExtractKind::TEXT) {
      segments.push_back(originalSegment(piece, package));
    }
  }
  return OriginalCharacters::of(segments);
}

std::optional<LanguageFiles> readLanguageFiles(const std::string& folder, const Piece& piece,
                                               const std::vector<Piece>& pieces,
                                               std::span<const uint8_t> package, Problems& problems,
                                               Problems& warnings, const LanguageRules& given) {
  // The characters of ORIGINAL's languages, where the caller did not give them.
  std::optional<OriginalCharacters> characters;
  LanguageRules rules = given;
  if (rules.characters == nullptr) {
    characters = originalCharacters(pieces, package);
    // Points into the local `characters`, which lives until this function returns and so outlasts
    // both reads.
    rules.characters = &*characters;
  }
  const std::span<const uint8_t> original = originalSegment(piece, package);
  const std::string textPath = folder + "/" + piece.name;
  const std::string poPath = sideFileName(textPath, ".po");
  // Problems added from here on, by either file, make the result nothing. Both files are still
  // read, so that every fault is reported at once.
  const size_t problemsBefore = problems.size();
  std::string error;
  std::optional<LanguageSegment> fromText;
  if (std::optional<PieceFile> file = openPieceFile(textPath, error)) {
    fromText = readLanguagePiece(*file, textPath, piece, package, problems, warnings, rules);
  } else if (!error.empty()) {
    problems.push_back({textPath, 0, error});
  }
  std::optional<LanguageSegment> fromPo;
  error.clear();
  std::optional<PieceFile> poFile = openPieceFile(poPath, error);
  if (poFile) {
    fromPo = readLanguagePo(*poFile, poPath, piece, pieces, package, problems, warnings, rules);
  } else if (!error.empty()) {
    problems.push_back({poPath, 0, error});
  }
  if (problems.size() != problemsBefore) {
    return std::nullopt;
  }
  // A file counts as a change only when it was read and its bytes are not the original segment's.
  const auto differs = [&](const std::optional<LanguageSegment>& segment) {
    return segment && !std::equal(segment->bytes.begin(), segment->bytes.end(), original.begin(),
                                  original.end());
  };
  // When both files differ but agree byte for byte, there is no conflict, and the text file is the
  // one named below.
  if (differs(fromText) && differs(fromPo) && fromText->bytes != fromPo->bytes) {
    problems.push_back({textPath, 0,
                        "differs from the original language, and so does " + poPath +
                            ", in other strings: keep the edit in one of them"});
    return std::nullopt;
  }
  if (differs(fromText)) {
    return LanguageFiles{std::move(*fromText), textPath};
  }
  if (differs(fromPo)) {
    return LanguageFiles{std::move(*fromPo), poPath};
  }
  // When neither file changes anything, changedBy is empty. The text file's decoding is preferred,
  // so its used and room figures come from that file.
  return LanguageFiles{fromText ? std::move(*fromText) : unchangedSegment(original), ""};
}

PieceEdit packLanguageFiles(const std::string& folder, const Piece& piece,
                            const std::vector<Piece>& pieces, std::span<const uint8_t> package,
                            Problems& problems, Problems& warnings, const LanguageRules& rules) {
  // Starts with no changes and the text file's path, which is what a failing or unchanged language
  // returns.
  PieceEdit edit{folder + "/" + piece.name, piece.name, piece.pos, {}, {}};
  const std::optional<LanguageFiles> files =
      readLanguageFiles(folder, piece, pieces, package, problems, warnings, rules);
  if (!files || files->changedBy.empty()) {
    return edit;
  }
  edit.file = files->changedBy;
  const LanguageSegment& segment = files->segment;
  // Differences are taken byte by byte against the original segment, placed at the piece's offset
  // in the package.
  edit.changes.addDifferences(piece.pos, originalSegment(piece, package), segment.bytes);
  edit.summary = plural(segment.stringsChanged, "string", "strings") + " changed, " +
                 std::to_string(segment.used) + " of " +
                 plural(segment.bytes.size(), "byte", "bytes") + ", " +
                 std::to_string(segment.room) + " left";
  if (files->changedBy.ends_with(".po")) {
    // Drops the first folder.size() + 1 characters, the "folder/" prefix that textPath and its PO
    // path begin with, leaving a name relative to FOLDER.
    edit.summary += " (from " + files->changedBy.substr(folder.size() + 1) + ")";
  }
  return edit;
}

}  // namespace kelbo
