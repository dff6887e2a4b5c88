// Files in the unpacked folder whose names look like a piece's but are none, and translations
// that name no language of the package: another width of
// number (image10.png), another case (image011.PNG), a doubled extension (image010.png.png).
// kelbo-pack takes a piece's file by its exact name only, so such a file would be left out
// without a word.
#pragma once

#include <string>
#include <vector>

#include "pack/piece_edit.h"
#include "pack/problems.h"
#include "package/layout.h"

namespace kelbo {

// Adds a problem for every language file in `folder` (lang_NNN.txt or lang_NNN.po, the number
// read leniently) whose number is none of the package's languages, and for every other PO file
// that is no language's: a translation takes the place of one of the package's languages, and
// the problem says how many it has. Adds a warning for every other file that is no piece's file
// (nor extract.log, nor an image's PNG, nor a language's PO file) but whose name, read
// leniently, names one: the warning says which file it probably meant.
void checkFolderNames(const std::string& folder, const std::vector<Piece>& pieces,
                      Problems& problems, Problems& warnings);

// The PNG and PO files of `folder` that kelbo did not write: its record does not name them (a
// teammate's translation, a PO made by msginit, a picture copied in). They are packed by their
// bytes as any edit is, where they fit the package; the warning says so. None where the folder
// holds no record of its unpacking.
struct ForeignSideFiles {
  std::vector<std::string> paths;  // FOLDER/NAME, as problems name files, sorted
};
ForeignSideFiles foreignSideFiles(const std::string& folder);
// A warning for each of them that an edit of `edits` comes from.
void warnOfForeignSideFiles(const ForeignSideFiles& foreign, const std::vector<PieceEdit>& edits,
                            Problems& warnings);

}  // namespace kelbo
