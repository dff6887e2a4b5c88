// kelbo-pack --room: how much of each language's segment its strings take, before anything is
// packed, so that a translator knows the budget.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "pack/language_file.h"
#include "package/layout.h"

namespace kelbo {

// For every language piece of `pieces`: its strings, the bytes they take of those its segment
// holds, the room left and its longest strings, from FOLDER's files as they stand (lang_NNN.txt,
// lang_NNN.po, or the original segment where neither is there), one line each on `report`. Problems
// and warnings of the files go to `err`. Writes no file. Gives the exit status: 0, or 1 when a file
// has a problem, and so does a language file that names no language of the package.
int printRoom(const std::string& folder, const std::vector<Piece>& pieces,
              std::span<const uint8_t> package, std::FILE* report, std::FILE* err,
              const LanguageRules& rules = {});

}  // namespace kelbo
