// Reading a language's PO file back (lang_NNN.po, as kelbo's PO export writes it and a
// translator's tool leaves it), through gettext's own reader, libgettextpo.
//
// Each entry is found by its msgctxt, the number of the string it stands for. What the file
// gives for a number:
//   - a non-empty msgstr of an entry that is not fuzzy: the string's new bytes (the C escapes
//     decoded, the literals joined), with its msgid as the source of its printf directives;
//   - an empty msgstr: an untranslated entry, which stands for its msgid, as gettext shows it
//     (language_file.h: a string that is empty in the language stays empty);
//   - no entry at all: the string as it stands;
//   - a fuzzy entry with a msgstr: its msgstr, marked fuzzy (a tool marks an entry fuzzy when
//     it guessed the translation, so it still waits for a translator; gettext takes it as
//     untranslated, and so does kelbo-pack unless told --use-fuzzy: see StringEdit).
// Obsolete entries (#~) are passed over, as msgfmt passes over them.
// Problems, each at the line of its entry's msgstr (where msgfmt places its own):
//   - an entry without msgctxt, or one whose msgctxt is no number of the language's strings;
//   - two entries of one number;
//   - a msgid that is not the source's string of that number (the file belongs to another
//     package, or the entry was moved);
//   - an entry with plural forms (the firmware has none);
//   - a file without any entry (empty, or a header alone) for a language that has strings a PO
//     file can carry, at no line;
//   - a charset other than UTF-8, ISO-8859-1 or ASCII, and a file saved as UTF-16 or UTF-32;
//   - whatever gettext's reader reports (a syntax error, an unknown escape), at the line and
//     column it names.
// A UTF-8 byte order mark at the start is dropped (gettext's reader takes none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pack/language_file.h"

namespace kelbo {

// A string that the PO file changes: its new bytes and the line of its entry.
using PoTranslation = StringEdit;

struct PoReading {
  // The problems and warnings, with the line (and column, where gettext names one) of the file.
  std::vector<LanguageProblem> problems;
  std::vector<LanguageProblem> warnings;
  // For every string number from 1 to `strings`: the new string, or nothing to keep it.
  std::vector<std::optional<PoTranslation>> translations;
  // The line of each number's entry, 0 where it has none.
  std::vector<size_t> lines;
  bool ok() const { return problems.empty(); }
};

// Reads `file`, the bytes of a PO file. `source` are the first language's strings (the msgids
// of their numbers); `strings` is the number of the language's strings. Costs time and memory
// in proportion to the file's size.
// `entriesExpected` is false where the language's every string is one that a PO file cannot
// carry: a file without entries is then what kelbo writes, and no problem.
PoReading readPoFile(std::span<const uint8_t> file, std::span<const std::vector<uint8_t>> source,
                     size_t strings, bool entriesExpected = true);

}  // namespace kelbo
