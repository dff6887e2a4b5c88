// What kelbo would find in the new package, against what it finds in the original: the same
// pieces (names, kinds, offsets, counts, image descriptors, font headers, language table
// entries), the same package header and the same address map. Messages and font candidates
// that become no piece are not compared: they follow from the rest, and a changed picture or
// string can hold a font sign that fails the header test without changing what kelbo writes.
#pragma once

#include <string>
#include <vector>

#include "io/package_reader.h"
#include "pack/piece_edit.h"
#include "pack/problems.h"
#include "package/layout.h"

namespace kelbo {

// At most this many differences are printed; one more line says how many follow.
inline constexpr size_t kMaxLayoutDifferences = 20;

// Every difference between `before` (ORIGINAL's layout) and `after` (the layout of `rebuilt`,
// the new package), each as a problem that says what kelbo would no longer find or would find
// anew; the languages and images that follow from a lost string sign or a changed address map
// are not named one by one. Where an edit changed the bytes that decide a difference, the problem
// names its file (and, for a language file, the line); otherwise it names `folder`. `original` is
// ORIGINAL.
Problems compareLayouts(const Layout& before, const Layout& after, const PackageReader& original,
                        const PackageReader& rebuilt, const std::vector<PieceEdit>& edits,
                        const std::string& folder);

// Runs kelbo's discovery on `rebuilt` in the font mode of `before` and compares the layouts.
Problems checkNewLayout(const Layout& before, bool oldFontMode, const PackageReader& original,
                        const PackageReader& rebuilt, const std::vector<PieceEdit>& edits,
                        const std::string& folder);

}  // namespace kelbo
