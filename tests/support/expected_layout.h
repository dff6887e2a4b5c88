// What a run of kelbo prints and logs for a layout, when every file it writes can be created:
// the layout's messages and font candidates in order, with what the writer adds at each piece
// ("CRC corrected" for a corrected fw_all.bin, "Q" after an image whose BODY is short), up to
// the first piece whose positioning fails, where the run ends with status 2.
#pragma once

#include <string>

#include "package/layout.h"

namespace kelbo::test {

// Standard output, byte for byte.
std::string expectedStdout(const Layout& layout);

// extract.log, byte for byte: the header line and a CR LF line per piece written.
std::string expectedLog(const Layout& layout);

// The exit status: 2 when a piece's positioning fails, otherwise 1 when the header rejected the
// package, otherwise 0.
int expectedStatus(const Layout& layout);

// A step as one line of text, for reports of where two layouts part.
std::string describeStep(const LayoutEntry& step);

}  // namespace kelbo::test
