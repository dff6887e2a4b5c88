// One run of kelbo over the command line's package, from the usage check to the exit status.
#pragma once

#include <string>
#include <vector>

#include "io/console.h"

namespace kelbo {

// `args` are the command-line arguments after the program's name. Returns the exit status:
// 0, kSeekFailureStatus (2) after a failed seek, or kLogFailureStatus (-1, the process ends
// with 255) when writing or closing extract.log reports an error.
int run(const std::vector<std::string>& args, Console& console);

}  // namespace kelbo
