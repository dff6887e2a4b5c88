// kelbo --json's document built the plain way: the whole layout collected first, the document
// made as one tree and printed at once. kelbo prints it while discovery goes on, in parts; the
// tests hold the two to the same bytes.
#pragma once

#include <string>

#include "main/run_outcome.h"
#include "package/layout.h"

namespace kelbo::test {

std::string plainLayoutJson(const Layout& layout, const PackageBytes& bytes);

}  // namespace kelbo::test
