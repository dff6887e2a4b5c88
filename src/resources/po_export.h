// The languages as gettext PO files, for translators' own tools: one lang_NNN.po per language,
// whose entries pair each string of the first language (lang_001, the source) with the string
// of the same number in that language, and strings.pot, the source strings alone, to start a
// new translation from.
//
// Each entry stands for one string, found by its number: msgctxt is the number (the line of
// lang_NNN.txt), msgid the source's string of that number (the language's own where the source
// has none), msgstr the language's string. `#.` says the string's length in bytes and the
// room of its language, `#:` the line of lang_NNN.txt, and `#, c-format` marks a source string
// with a printf directive (as io/printf_format.h reads them). Strings are written as msgcat
// writes them, so that every reader of PO files reads them alike: the escapes \\, \", \n, \t,
// \r, \a, \b, \f and \v, every other byte as it is (a control byte too), broken into one
// literal per line after each \n. gettext takes no byte 04 in a string (it separates msgctxt from
// msgid in its compiled files): a string that holds one has no entry, only a comment that says to
// edit it in the language file; kelbo-pack leaves it as it stands.
//
// The strings are the firmware's own bytes. When all of both languages' strings are valid
// UTF-8 the file says charset=UTF-8; otherwise charset=ISO-8859-1, which gives every byte a
// character of its own, so the bytes come back unchanged whatever the language's encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/package_reader.h"
#include "package/layout.h"

namespace kelbo {

using PoString = std::vector<uint8_t>;

// A language segment's strings: its zero-terminated strings up to its last non-empty one (the
// last without its zero byte when the segment ends inside it), each without its zero byte;
// the zero bytes after them are the language's room.
struct SegmentStrings {
  std::vector<PoString> strings;
  size_t bytes = 0;  // the segment's size
  size_t used = 0;   // bytes that the strings take, zero bytes included
  size_t room() const { return bytes - used; }
};

SegmentStrings splitSegment(std::span<const uint8_t> segment);

// What a PO file's header says beside the strings.
struct PoHeader {
  std::string package;       // Project-Id-Version: the package's file name
  std::string date;          // POT-Creation-Date and PO-Revision-Date, "YYYY-MM-DD HH:MM+0000"
  std::string languageFile;  // "lang_002.txt"
};

// The PO file of `language` (its `strings` and room) against `source`, lang_001's strings.
std::string writePoText(const SegmentStrings& source, const SegmentStrings& language,
                        const PoHeader& header);

// strings.pot: `source`'s strings, every msgstr empty.
std::string writePotText(const SegmentStrings& source, const PoHeader& header);

// Whether a PO file can carry the entry of `id` and `str`: neither holds the byte 04.
bool poCarries(const PoString& id, const PoString& str);

// Why gettext's msgfmt --check would refuse `str` as the translation of `id` (line breaks at
// their ends that differ, printf directives unlike the source's); empty when it would not. The
// export marks such an entry fuzzy, with the reason in a comment.
std::string gettextRefusal(const PoString& id, const PoString& str);

// The date as the header writes it, from seconds since 1970 (UTC).
std::string poDate(int64_t seconds);

// Writes lang_NNN.po for every language of `layout` (with `languages`) and strings.pot (with
// `templateFile`) into `folder`, the strings read through `package`. `packageName` and `date`
// go into the headers. A language whose bytes, or the first language's, are not valid UTF-8 is
// left without a PO file (and without strings.pot, for the first): `skipped` gets a line for
// it, naming it and its first string that is not. Gives the names of the files written; on a
// failure, stops and sets `error` to "FILE: reason".
std::vector<std::string> writePoFiles(const Layout& layout, const PackageReader& package,
                                      const std::string& folder, const std::string& packageName,
                                      const std::string& date, std::string& error,
                                      bool languages = true, bool templateFile = true,
                                      std::vector<std::string>* skipped = nullptr);

}  // namespace kelbo
