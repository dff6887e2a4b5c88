// Files in the unpacked folder whose names look like a piece's but are none: another width of
// number (image10.png), another case (image011.PNG), a doubled extension (image010.png.png).
// kelbo-pack takes a piece's file by its exact name only, so such a file would be left out
// without a word.
#pragma once

#include <string>
#include <vector>

#include "pack/problems.h"
#include "package/layout.h"

namespace kelbo {

// Adds a warning for every file in `folder` that is no piece's file (nor extract.log, nor an
// image's PNG, nor a language's PO file) but whose name, read leniently, names one: the warning
// says which file it probably meant.
void warnOfLookalikes(const std::string& folder, const std::vector<Piece>& pieces,
                      Problems& warnings);

// The PNG and PO files of `folder` that belong to no unpacking recorded there: older than its
// extract.log (written before it), and not written by it (left by an earlier unpacking, or copied
// in with their old times). kelbo-pack does not read them. None where the folder holds no record of
// its unpacking.
struct ForeignSideFiles {
  std::vector<std::string> paths;  // FOLDER/NAME, as problems name files
  bool has(const std::string& path) const;
};
ForeignSideFiles foreignSideFiles(const std::string& folder);
// A warning for each of them: it is not packed.
void warnOfForeignSideFiles(const ForeignSideFiles& foreign, Problems& warnings);

// The piece's file that `name` probably means, read leniently (case, the number's width,
// repeated extensions); empty when it means none, or is exactly a piece's file.
std::string meantFile(const std::string& name, const std::vector<Piece>& pieces);

}  // namespace kelbo
