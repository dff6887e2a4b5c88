// A language file against the string segment kelbo rendered it from: lang_NNN.txt, the escaped
// text kelbo writes, or lang_NNN.po, the language as a gettext PO file, beside it or in its
// place.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pack/folder_names.h"
#include "pack/language_file.h"
#include "pack/piece_edit.h"
#include "pack/piece_file.h"
#include "pack/problems.h"
#include "package/layout.h"

namespace kelbo {

// The segment's bytes in `package`: the piece's count of bytes at its offset, as far as the
// package holds them; none for a count of 0 or less.
std::span<const uint8_t> originalSegment(const Piece& piece, std::span<const uint8_t> package);

// Decodes `file` (a lang_NNN.txt at `path`) into the bytes of `piece`'s segment; adds a problem
// for each fault of the file (and gives nothing when there is one) and a warning for each line
// that may be a mistake.
std::optional<LanguageSegment> readLanguagePiece(PieceFile& file, const std::string& path,
                                                 const Piece& piece,
                                                 std::span<const uint8_t> package,
                                                 Problems& problems, Problems& warnings,
                                                 LanguageRules rules = {});

// The segment that a language's PO file (`path`) gives, against the first language's strings
// (the first language piece of `pieces`), held to the rules of a language file. Adds a problem
// for each fault (and gives nothing when there is one) and a warning for each entry that may be
// a mistake.
std::optional<LanguageSegment> readLanguagePo(PieceFile& file, const std::string& path,
                                              const Piece& piece, const std::vector<Piece>& pieces,
                                              std::span<const uint8_t> package, Problems& problems,
                                              Problems& warnings, const LanguageRules& rules = {});

// The characters that the language pieces of `pieces` hold in `package`.
OriginalCharacters originalCharacters(const std::vector<Piece>& pieces,
                                      std::span<const uint8_t> package);

// What FOLDER's files make of a language's segment, and the file that changes it (empty when
// none does).
struct LanguageFiles {
  LanguageSegment segment;
  std::string changedBy;
};

// Reads lang_NNN.txt and lang_NNN.po of `piece` in `folder`, whichever are there; neither
// leaves the segment as it stands. Changed strings are checked against the characters of
// `rules`, or, where it gives none, those of `pieces`' languages. Where both differ from the
// original and from each other, that is a conflict (a problem); where one differs, it is taken.
std::optional<LanguageFiles> readLanguageFiles(const std::string& folder, const Piece& piece,
                                               const std::vector<Piece>& pieces,
                                               std::span<const uint8_t> package, Problems& problems,
                                               Problems& warnings, const LanguageRules& rules = {});

// The same, as what differs from the package.
PieceEdit packLanguageFiles(const std::string& folder, const Piece& piece,
                            const std::vector<Piece>& pieces, std::span<const uint8_t> package,
                            Problems& problems, Problems& warnings,
                            const LanguageRules& rules = {});

}  // namespace kelbo
