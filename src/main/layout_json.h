// kelbo --json: a package's layout as one JSON document, for scripts. Its schema is
// docs/layout.schema.json; what each field means is said there.
//
// The document is printed while discovery goes on, in memory that does not grow with the
// package: the package, the address map and the pieces from one discovery, standard output's
// messages (millions of font candidates among them) from a second, then the status.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "io/console.h"
#include "io/package_reader.h"
#include "main/run_outcome.h"
#include "package/layout.h"

namespace kelbo {

using Json = nlohmann::ordered_json;

// Prints the document of `package` on `console`, indented by two spaces and ending in a line
// end: the package (size, magic, both segment records, fwStart, the checksum byte), the address
// map, every piece of extract.log in order with its kind's fields, the messages on standard
// output and the exit status of a run that can create every file, which it gives. Bytes that
// are not UTF-8 (there are none in what kelbo prints) would be replaced, never make it fail.
int printLayoutJson(const PackageReader& package, bool oldFontMode, Console& console);

// The document of a collected layout, as printLayoutJson prints it. `bytes` reads the
// package, for the number of strings in each language.
std::string layoutJson(const Layout& layout, const PackageBytes& bytes);

// The document's parts. "package": its facts, with the checksum byte of `firmware` (fw_all.bin,
// when a run that can create every file writes it).
Json packageJson(const PackageFacts& facts, const Piece* firmware);
// "addressMap": null when the header rejected the package.
Json addressMapJson(const std::optional<AddressMapValues>& values);
// An element of "pieces".
Json pieceJson(const Piece& piece, const std::optional<AddressMapValues>& map, int64_t packageSize,
               const PackageBytes& bytes);

}  // namespace kelbo
