// kelbo-pack: a new package from ORIGINAL and the files that kelbo unpacked from it into
// FOLDER, after they were edited.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "io/progress.h"

namespace kelbo {

// Points in a run at which a caller can look in (the tests stop the run there, to change
// ORIGINAL, signal or kill it, then let it go on).
enum class PackStep {
  kListed,    // ORIGINAL opened and its pieces listed, no piece's file compared yet
  kCompared,  // every piece's file compared, nothing written yet
  kWritten,   // OUT written, not yet flushed nor given its name
  kFlushed,   // OUT flushed to disk, not yet given its name
};

// What a caller may set beside the command line's options; kelbo-pack itself sets none of it.
struct PackSeams {
  void (*atStep)(PackStep step) = nullptr;  // called at each of the points above
  // OUT written to a named temporary file even where an unnamed one can be made, as on a file
  // system without unnamed files.
  bool namedTemporary = false;
  // How long a run goes on before its progress line is drawn (the tests draw it at once).
  std::chrono::milliseconds progressDelay = Progress::kDelay;
};

struct PackOptions {
  bool force = false;  // replace an existing OUT
  bool check = false;  // every step and the report, but nothing written
  bool room = false;   // only the languages' room, from ORIGINAL and FOLDER; no OUT
  // Pack even where kelbo would find another layout in OUT than in ORIGINAL; each difference
  // is a warning.
  bool allowLayoutChange = false;
  // Pack a string whose printf directives differ from its source's; each is a warning.
  bool allowFormatChange = false;
  // Fuzzy PO entries pack their msgstr (msgfmt's --use-fuzzy).
  bool useFuzzy = false;
  std::string original;
  std::string folder;
  std::string out;
  PackSeams seams;
};

inline constexpr int kPackDone = 0;
inline constexpr int kPackProblems = 1;  // the edits cannot be packed; nothing written
inline constexpr int kPackUnusable = 2;  // usage, or ORIGINAL, the log or OUT cannot be used

// The whole pack; the report goes to `report`, problems to `problems`. Gives the exit status.
int pack(const PackOptions& options, std::FILE* report, std::FILE* problems);

// The command line after the program's name: the status of a run of kelbo-pack.
int packMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
             const PackSeams& seams = {});

}  // namespace kelbo
