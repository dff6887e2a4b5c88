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

#include <optional>

#include "io/output_folder.h"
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

// What the PO files of a run are.
struct PoFileOptions {
  bool languages = true;     // lang_NNN.po beside each lang_NNN.txt
  bool templateFile = true;  // strings.pot
  std::string packageName;   // the package's file name, for the headers
  std::string date;          // for the headers, as poDate gives it
  std::string folderName;    // the folder as the user named it ("" for the current one)
};

// Writes the PO files of a run's languages as discovery reports them, into the run's folder:
// lang_NNN.po for each language as it comes, against the first language, which comes before
// the others and is kept; strings.pot from it at the end. Nothing after a piece whose
// positioning fails (the run ends there). A language whose bytes, or the first language's, are
// not valid UTF-8 is left without a PO file (and without strings.pot, for the first), with a
// line naming it and its first string that is not; a file that cannot be written gets a line
// "FOLDER/FILE: reason", and no PO file is written after it.
class PoFileWriter : public LayoutSink {
 public:
  PoFileWriter(const PackageReader& package, const OutputFolder& folder, PoFileOptions options);
  bool step(const LayoutStep& step) override;
  bool candidates(std::span<const int32_t> offsets) override {
    (void)offsets;
    return true;
  }
  bool wantsCandidates() const override { return false; }
  // After discovery: strings.pot.
  void finish();

  // The names of the files written, in order.
  const std::vector<std::string>& written() const { return written_; }
  // What was not written and why, one line each, without "kelbo: " and line end.
  const std::vector<std::string>& notWritten() const { return notWritten_; }
  // The files that could not be created or written (not those left out by rule).
  int failed() const { return failed_; }

 private:
  static std::optional<size_t> firstNotUtf8(const SegmentStrings& strings);
  void skip(const std::string& name, const SegmentStrings& strings, size_t at,
            const std::string& what);
  void writeLanguage(const std::string& name, const SegmentStrings& strings);
  void write(const std::string& name, const std::string& text);

  const PackageReader& package_;
  const OutputFolder& folder_;
  PoFileOptions options_;
  std::optional<SegmentStrings> source_;  // the first language's strings
  std::string sourceName_;
  std::optional<size_t> sourceBad_;  // its first string that is not UTF-8
  std::vector<std::string> written_;
  std::vector<std::string> notWritten_;
  bool ended_ = false;
  int failed_ = 0;
};

}  // namespace kelbo
