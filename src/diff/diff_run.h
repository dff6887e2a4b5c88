// kelbo-diff [--old] [--json] [--sheet FILE.png] A B: discovers both packages as kelbo does and
// reports what changed from A to B.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kelbo {

// The exit statuses, as diff's.
inline constexpr int kDiffSame = 0;
inline constexpr int kDiffDifferent = 1;
inline constexpr int kDiffTrouble = 2;

// Runs kelbo-diff with the arguments after the program's name; the report goes to `out`, what
// went wrong to `err`.
int diffMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace kelbo
