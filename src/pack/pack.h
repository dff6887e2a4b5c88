// kelbo-pack: a new package from ORIGINAL and the files that kelbo unpacked from it into
// FOLDER, after they were edited.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kelbo {

struct PackOptions {
  bool force = false;  // replace an existing OUT
  bool check = false;  // every step and the report, but nothing written
  bool room = false;   // only the languages' room, from ORIGINAL and FOLDER; no OUT
  // Pack even where kelbo would find another layout in OUT than in ORIGINAL; each difference
  // is a warning.
  bool allowLayoutChange = false;
  // Pack a string whose printf directives differ from its source's; each is a warning.
  bool allowFormatChange = false;
  std::string original;
  std::string folder;
  std::string out;
};

inline constexpr int kPackDone = 0;
inline constexpr int kPackProblems = 1;  // the edits cannot be packed; nothing written
inline constexpr int kPackUnusable = 2;  // usage, or ORIGINAL, the log or OUT cannot be used

// The whole pack; the report goes to `report`, problems to `problems`. Gives the exit status.
int pack(const PackOptions& options, std::FILE* report, std::FILE* problems);

// The command line after the program's name: the status of a run of kelbo-pack.
int packMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace kelbo
