// One run of kelbo over the command line's package, from the usage check to the exit status.
#pragma once

#include <string>
#include <vector>

#include "io/console.h"

namespace kelbo {

// What the run gives when writing or closing extract.log failed; the process ends with 255.
inline constexpr int kLogFailureStatus = -1;

// `args` are the command-line arguments after the program's name. Returns the exit status:
// 0, 2 after a failed positioning, or kLogFailureStatus (-1, the process ends with 255) when
// writing or closing extract.log reports an error.
int run(const std::vector<std::string>& args, Console& console);

}  // namespace kelbo
