// The first line of every extract.log, as the tests expect it byte for byte.
#pragma once

#include <string>

namespace kelbo::test {

inline const std::string kLogHeader = "; FILE NAME          OFFSET   MAX_SIZE GAP\r\n";

}  // namespace kelbo::test
