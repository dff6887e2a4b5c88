#include "pack/room.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "pack/folder_names.h"
#include "pack/language_piece.h"
#include "pack/pack.h"
#include "pack/problems.h"
#include "resources/languages.h"

namespace kelbo {

namespace {

// At most this many of a language's longest strings are shown.
constexpr size_t kLongestShown = 3;

// "46 strings, 397 of 397 bytes, 0 left; longest strings: 12 (24 bytes), 30 (20 bytes)": the
// strings of `segment` (as resources/languages.h counts them), each by its number (its line in
// lang_NNN.txt, its msgctxt in lang_NNN.po), as the message of a language that overflows names
// them.
std::string describeRoom(std::span<const uint8_t> segment) {
  const LanguageStrings split = splitLanguageSegment(segment);
  std::vector<std::pair<size_t, size_t>> lengths;  // line, bytes without the zero byte
  for (const std::span<const uint8_t> string : split.strings) {
    lengths.emplace_back(lengths.size() + 1, string.size());
  }
  std::string text = plural(lengths.size(), "string", "strings") + ", " +
                     std::to_string(split.used) + " of " + plural(segment.size(), "byte", "bytes") +
                     ", " + std::to_string(segment.size() - split.used) + " left";
  std::stable_sort(lengths.begin(), lengths.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (size_t i = 0; i < std::min(lengths.size(), kLongestShown); ++i) {
    text += (i == 0 ? "; longest strings: " : ", ") + std::to_string(lengths[i].first) + " (" +
            plural(lengths[i].second, "byte", "bytes") + ")";
  }
  return text;
}

}  // namespace

int printRoom(const std::string& folder, const std::vector<Piece>& pieces,
              std::span<const uint8_t> package, std::FILE* report, std::FILE* err,
              const LanguageRules& rules) {
  Problems problems;
  Problems warnings;
  size_t languages = 0;
  const OriginalCharacters characters = originalCharacters(pieces, package);
  LanguageRules checked = rules;
  checked.characters = &characters;
  for (const Piece& piece : pieces) {
    if (piece.kind != ExtractKind::TEXT) {
      continue;
    }
    ++languages;
    const size_t problemsBefore = problems.size();
    std::optional<LanguageFiles> files =
        readLanguageFiles(folder, piece, pieces, package, problems, warnings, checked);
    if (files) {
      // The file whose strings these are, where one changes the language.
      const std::string from = files->changedBy.empty()
                                   ? ""
                                   : " (from " + files->changedBy.substr(folder.size() + 1) + ")";
      std::fprintf(report, "%-20s %s %s%s\n", piece.name.c_str(), hex8(piece.pos).c_str(),
                   describeRoom(files->segment.bytes).c_str(), from.c_str());
    } else {
      std::fprintf(report, "%-20s %s cannot be packed: %s\n", piece.name.c_str(),
                   hex8(piece.pos).c_str(),
                   plural(problems.size() - problemsBefore, "problem", "problems").c_str());
    }
  }
  checkFolderNames(folder, pieces, problems, warnings);
  for (const Problem& warning : warnings) {
    std::fprintf(err, "%s\n", formatWarning(warning).c_str());
  }
  for (const Problem& problem : problems) {
    std::fprintf(err, "%s\n", formatProblem(problem).c_str());
  }
  std::fprintf(problems.empty() ? report : err, "kelbo-pack: %s, %s; nothing written\n",
               plural(languages, "language", "languages").c_str(),
               problemCount(problems.size(), warnings.size()).c_str());
  return problems.empty() ? kPackDone : kPackProblems;
}

}  // namespace kelbo
