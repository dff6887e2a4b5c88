#include "pack/folder_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "io/extraction_log.h"
#include "io/folder_record.h"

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

}  // namespace

std::string meantFile(const std::string& name, const std::vector<Piece>& pieces) {
  const std::optional<NameParts> given = partsOf(name);
  if (!given) {
    return "";
  }
  for (const Piece& piece : pieces) {
    const std::optional<NameParts> own = partsOf(piece.name);
    if (!own || own->kind != given->kind || own->number != given->number) {
      continue;
    }
    // An image may be given as PNG, a language as a PO file.
    const char* other = piece.kind == ExtractKind::IMAGE  ? "png"
                        : piece.kind == ExtractKind::TEXT ? "po"
                                                          : nullptr;
    const bool asOther = other != nullptr && given->extension == other;
    if (given->extension != own->extension && !asOther) {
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

void warnOfLookalikes(const std::string& folder, const std::vector<Piece>& pieces,
                      Problems& warnings) {
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string meant = meantFile(name, pieces);
    if (!meant.empty()) {
      warnings.push_back({folder + "/" + name, 0,
                          "is no piece's file and is not packed; did you mean " + meant + "?"});
    }
  }
}

bool ForeignSideFiles::has(const std::string& path) const {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

void warnOfForeignSideFiles(const ForeignSideFiles& foreign, Problems& warnings) {
  for (const std::string& path : foreign.paths) {
    warnings.push_back({path, 0,
                        "older than extract.log and not written with it: it belongs to another "
                        "unpacking, and is not packed"});
  }
}

ForeignSideFiles foreignSideFiles(const std::string& folder) {
  ForeignSideFiles foreign;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return foreign;
  }
  const UniqueFd held(fd);
  const std::optional<UnpackRecord> record = readRecord(fd, kLogName);
  if (!record) {
    return foreign;
  }
  const int64_t logTime = record->log.modified;
  const std::unordered_set<std::string> recordedNames(record->files.begin(), record->files.end());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!isSideFileName(name) || name == "strings.pot") {
      continue;
    }
    const bool recorded = recordedNames.contains(name);
    const std::optional<FileFacts> facts = factsAt(fd, name);
    if (!recorded && facts && facts->modified < logTime) {
      foreign.paths.push_back(folder + "/" + name);
    }
  }
  std::sort(foreign.paths.begin(), foreign.paths.end());
  return foreign;
}

}  // namespace kelbo
