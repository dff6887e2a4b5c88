#include "pack/folder_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "io/extraction_log.h"
#include "io/folder_record.h"
#include "io/new_file.h"

namespace kelbo {

namespace {

// A name read leniently: its kind (the letters before the number, without an underscore), its
// number and its extension, all in lower case.
struct NameParts {
  std::string kind;
  unsigned long number = 0;
  std::string extension;
};

std::optional<NameParts> partsOf(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    return std::nullopt;
  }
  // Of the extensions, the last one counts: "image010.png.png" and "image010.lbm.png" are PNG.
  NameParts parts;
  parts.extension = name.substr(name.rfind('.') + 1);
  const std::string stem = name.substr(0, dot);
  size_t digits = stem.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) {
    --digits;
  }
  if (digits == stem.size() || stem.size() - digits > 9) {
    return std::nullopt;
  }
  parts.number = std::stoul(stem.substr(digits));
  parts.kind = stem.substr(0, digits);
  std::erase(parts.kind, '_');
  return parts;
}

// The pieces by the kind and number of their names, in the order of the package: a name is
// looked up, never searched for among all the pieces.
class PiecesByName {
 public:
  explicit PiecesByName(const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
      if (std::optional<NameParts> parts = partsOf(piece.name)) {
        byKey_[keyOf(*parts)].push_back({&piece, std::move(parts->extension)});
      }
    }
  }

  // Each piece whose name has the kind and number of `parts`, with its extension.
  struct Named {
    const Piece* piece;
    std::string extension;
  };
  std::span<const Named> withKey(const NameParts& parts) const {
    const auto found = byKey_.find(keyOf(parts));
    return found == byKey_.end() ? std::span<const Named>() : std::span(found->second);
  }

 private:
  static std::string keyOf(const NameParts& parts) {
    return parts.kind + '/' + std::to_string(parts.number);
  }
  std::unordered_map<std::string, std::vector<Named>> byKey_;
};

// The piece's file that `name` probably means, read leniently (case, the number's width,
// repeated extensions); empty when it means none, or is exactly a piece's file.
std::string meantFile(const std::string& name, const PiecesByName& pieces) {
  const std::optional<NameParts> given = partsOf(name);
  if (!given) {
    return "";
  }
  for (const auto& [own, extension] : pieces.withKey(*given)) {
    const Piece& piece = *own;
    // An image may be given as PNG, a language as a PO file.
    const char* other = piece.kind == ExtractKind::IMAGE  ? "png"
                        : piece.kind == ExtractKind::TEXT ? "po"
                                                          : nullptr;
    const bool asOther = other != nullptr && given->extension == other;
    if (given->extension != extension && !asOther) {
      continue;
    }
    // The piece's own name, with the extension given for an image's PNG or a language's PO.
    std::string meant = piece.name;
    if (asOther) {
      meant = meant.substr(0, meant.rfind('.')) + "." + other;
    }
    return meant == name ? "" : meant;
  }
  return "";
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "the package has 8 languages, lang_001 to lang_008, and a translation takes the place of one
// of them, under its file name (lang_008.po for the language of lang_008.txt)".
std::string languagesOf(const std::vector<Piece>& pieces) {
  std::vector<std::string> stems;
  for (const Piece& piece : pieces) {
    if (piece.kind == ExtractKind::TEXT) {
      stems.push_back(piece.name.substr(0, piece.name.rfind('.')));
    }
  }
  if (stems.empty()) {
    return "the package has no language";
  }
  std::string text =
      "the package has " + plural(stems.size(), "language", "languages") + ", " + stems.front();
  if (stems.size() > 1) {
    text += " to " + stems.back();
  }
  return text + ", and a translation takes the place of one of them, under its file name (" +
         stems.back() + ".po for the language of " + stems.back() + ".txt)";
}

}  // namespace

void checkFolderNames(const std::string& folder, const std::vector<Piece>& pieces,
                      Problems& problems, Problems& warnings) {
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::unordered_set<unsigned long> languages;
  std::unordered_set<std::string> poNames;
  for (const Piece& piece : pieces) {
    if (piece.kind == ExtractKind::TEXT) {
      const std::optional<NameParts> parts = partsOf(piece.name);
      languages.insert(parts ? parts->number : 0);
      poNames.insert(sideFileName(piece.name, ".po"));
    }
  }
  const PiecesByName byName(pieces);
  std::optional<std::string> languagesText;  // said once, in every problem that needs it
  const auto languagesSaid = [&]() -> const std::string& {
    if (!languagesText) {
      languagesText = languagesOf(pieces);
    }
    return *languagesText;
  };
  for (const std::string& name : names) {
    if (isBackupName(name) || isTemporaryName(name)) {
      continue;  // kelbo's backups and a killed run's temporaries are never packed
    }
    const std::string path = folder + "/" + name;
    const std::optional<NameParts> parts = partsOf(name);
    const bool languageName =
        parts && parts->kind == "lang" && (parts->extension == "txt" || parts->extension == "po");
    if (languageName && !languages.contains(parts->number)) {
      problems.push_back(
          {path, 0,
           "names no language of the package: " + languagesSaid() + "; this file is not packed"});
      continue;
    }
    const std::string meant = meantFile(name, byName);
    if (lowered(name).ends_with(".po") && !poNames.contains(name)) {
      problems.push_back({path, 0,
                          "is no language's PO file" +
                              (meant.empty() ? "" : " (did you mean " + meant + "?)") + ": " +
                              languagesSaid() + "; this file is not packed"});
      continue;
    }
    if (!meant.empty()) {
      warnings.push_back(
          {path, 0, "is no piece's file and is not packed; did you mean " + meant + "?"});
    }
  }
}

void warnOfForeignSideFiles(const ForeignSideFiles& foreign, const std::vector<PieceEdit>& edits,
                            Problems& warnings) {
  for (const PieceEdit& edit : edits) {
    if (!edit.changes.empty() &&
        std::binary_search(foreign.paths.begin(), foreign.paths.end(), edit.file)) {
      warnings.push_back(
          {edit.file, 0, "was not written by kelbo; packed, as it fits the package"});
    }
  }
}

ForeignSideFiles foreignSideFiles(const std::string& folder) {
  ForeignSideFiles foreign;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return foreign;
  }
  const UniqueFd held(fd);
  const std::optional<UnpackRecord> record = recordOfFolder(fd);
  if (!record) {
    return foreign;
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (isSideFileName(name) && name != "strings.pot" && record->find(name) == nullptr &&
        factsAt(fd, name)) {
      foreign.paths.push_back(folder + "/" + name);
    }
  }
  std::sort(foreign.paths.begin(), foreign.paths.end());
  return foreign;
}

}  // namespace kelbo
