// One run of kelbo over the command line's package, from the usage check to the exit status.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "io/console.h"
#include "io/output_folder.h"
#include "io/progress.h"

namespace kelbo {

// What a caller may set beside the command line; kelbo itself sets none of it.
struct RunSeams {
  // How long a run goes on before its progress line is drawn (the tests draw it at once).
  std::chrono::milliseconds progressDelay = Progress::kDelay;
};

// `args` are the command-line arguments after the program's name. Messages go to `console`,
// what the user must know beyond them to `errors` (standard error). Returns the exit status
// (main/diagnostics.h): 0 unpacked (also no argument, --help, --version), 1 not unpacked (the
// package or extract.log cannot be opened, the header rejected it, a usage error), 2 after a
// failed positioning, 3 when the package changed while it was read, or 255 when writing or
// closing extract.log reports an error. --list and --json give the status of a run that writes.
int run(const std::vector<std::string>& args, Console& console, std::FILE* errors,
        const RunSeams& seams = {});

// The whole program: the standard descriptors stood, the run over argv, standard output
// flushed (a failed write of it is said, and a status of 0 becomes 1). Gives the exit status.
int kelboMain(int argc, char** argv, const RunSeams& seams = {});

// What a run does beside the pieces and extract.log.
struct UnpackOptions {
  bool png = false;       // imageNNN.png beside each imageNNN.lbm
  bool po = false;        // lang_NNN.po beside each lang_NNN.txt
  bool pot = false;       // strings.pot
  bool force = false;     // replace (or remove) the edited files of an earlier unpacking
  bool progress = false;  // the progress line, when standard error is a terminal
  std::chrono::milliseconds progressDelay = Progress::kDelay;  // before it is drawn
  std::string folderName;  // the output folder as the user named it, for messages
};

// The run after the command line: unpacks the package at `packagePath` into `folder`.
int unpack(const std::string& packagePath, bool oldFontMode, const OutputFolder& folder,
           Console& console, std::FILE* errors);
int unpack(const std::string& packagePath, bool oldFontMode, const OutputFolder& folder,
           Console& console, std::FILE* errors, const UnpackOptions& options);

}  // namespace kelbo
