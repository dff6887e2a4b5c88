// kelbo --json: a package's layout as one JSON document, for scripts. Its schema is
// docs/layout.schema.json; what each field means is said there.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "main/run_outcome.h"
#include "package/layout.h"

namespace kelbo {

// The document: the package (size, magic, both segment records, fwStart, the checksum byte),
// the address map, every piece of extract.log in order with its kind's fields, the messages
// on standard output and the exit status of a run that can create every file. `bytes` reads
// the package, for the number of strings in each language.
nlohmann::ordered_json layoutDocument(const Layout& layout, const PackageBytes& bytes);

// The document as printed: indented by two spaces, ending in a line end. Bytes that are not
// UTF-8 (there are none in what kelbo prints) would be replaced, never make it fail.
std::string layoutJson(const Layout& layout, const PackageBytes& bytes);

}  // namespace kelbo
