/*
 * Turns language segments into gettext PO text and writes the files. splitSegment copies a
 * segment's strings, literals and entryText format one entry, and writePoText and writePotText
 * join a header with the entries. PoFileWriter takes layout steps in discovery order: the first
 * TEXT piece becomes the source, kept for every later language and for strings.pot in finish. Each
 * language file is written as its piece arrives, unless its strings or the source's are not all
 * valid UTF-8. A piece whose seek failed stops every later language file.
 */
#include "forms/po_export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>

#include "io/output_file.h"
#include "io/printf_format.h"
#include "io/utf8.h"
#include "resources/languages.h"

namespace kelbo {

namespace {

bool validUtf8(const PoString& text) {
  // Valid only when the first invalid position is the string's end, for example 5 for a 5-byte
  // string; an empty string passes.
  return firstInvalidUtf8(text) == text.size();
}

// One bad string is enough to make the whole file fall back to ISO-8859-1.
bool allUtf8(const std::vector<PoString>& strings) {
  for (const PoString& string : strings) {
    if (!validUtf8(string)) {
      return false;
    }
  }
  return true;
}

// `text` as one or more PO string literals after `keyword`: one literal on the keyword's line,
// or, where the text holds a line feed before its end, an empty one there and one literal per
// line of the text on the lines that follow.
std::string literals(std::string_view keyword, const PoString& text) {
  // Starts with one part; a new part begins only after a line feed that is not the last byte, so
  // "a\nb" gives the parts "a\n" and "b", while "a\n" stays one part.
  std::vector<std::string> parts(1);
  for (size_t at = 0; at < text.size(); ++at) {
    // Read as unsigned, so bytes above 0x7F reach the default case unchanged.
    const uint8_t c = text[at];
    std::string& part = parts.back();
    switch (c) {
      case '\\':
        part += "\\\\";
        break;
      case '"':
        part += "\\\"";
        break;
      case '\t':
        part += "\\t";
        break;
      case '\r':
        part += "\\r";
        break;
      case '\a':
        part += "\\a";
        break;
      case '\b':
        part += "\\b";
        break;
      case '\f':
        part += "\\f";
        break;
      case '\v':
        part += "\\v";
        break;
      case '\n':
        part += "\\n";
        if (at + 1 < text.size()) {
          parts.emplace_back();
        }
        break;
      default:
        part += static_cast<char>(c);  // as msgcat writes it, a control byte too
    }
  }
  std::string out(keyword);
  // A single part stays on the keyword's line, as msgid "text".
  if (parts.size() == 1) {
    return out + " \"" + parts.front() + "\"\n";
  }
  // Several parts: an empty literal on the keyword's line, then one literal per line, the form
  // msgcat uses for text that spans lines.
  out += " \"\"\n";
  for (const std::string& part : parts) {
    out += "\"" + part + "\"\n";
  }
  return out;
}

std::string plural(size_t count, const char* one, const char* many) {
  // For example, 1 gives "1 byte", while 0 and 3 give "0 bytes" and "3 bytes".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string headerText(const PoHeader& header, const std::string& language, bool utf8,
                       bool templateFile) {
  std::string text;
  text += templateFile ? "# The strings of " + header.package +
                             ", to start a translation from (msginit, or any PO editor).\n"
                       : "# " + header.languageFile + " of " + header.package +
                             ": the strings of the first language (msgid) and of this one "
                             "(msgstr).\n";
  text +=
      "# msgctxt is the string's number, its line in the language file; keep it and the msgid as "
      "they are.\n"
      "# An empty msgstr packs the msgid, as gettext shows an untranslated entry (where the "
      "language's\n# string is empty, it stays empty); a fuzzy entry leaves the language's string "
      "as it stands.\n";
  if (!utf8) {
    text +=
        "# The language's bytes are not all UTF-8: each byte is written as the ISO-8859-1 "
        "character of its value.\n";
  }
  // The header entry has an empty msgid and msgstr, followed by its fields as continued literals,
  // each ending in an escaped \n.
  text += "msgid \"\"\nmsgstr \"\"\n";
  text += "\"Project-Id-Version: " + header.package + "\\n\"\n";
  text += "\"Report-Msgid-Bugs-To: \\n\"\n";
  text += "\"POT-Creation-Date: " + header.date + "\\n\"\n";
  text += "\"PO-Revision-Date: " + header.date + "\\n\"\n";
  text += "\"Last-Translator: \\n\"\n";
  text += "\"Language-Team: \\n\"\n";
  text += "\"Language: " + language + "\\n\"\n";
  text += "\"MIME-Version: 1.0\\n\"\n";
  text += std::string("\"Content-Type: text/plain; charset=") + (utf8 ? "UTF-8" : "ISO-8859-1") +
          "\\n\"\n";
  text += "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  return text;
}

// gettext takes no byte 04 in a string (its context separator): a string that holds one is
// left out of the file, with a comment that says where to edit it.
constexpr uint8_t kContextSeparator = 0x04;

bool carriesContextSeparator(const PoString& text) {
  return std::find(text.begin(), text.end(), kContextSeparator) != text.end();
}

std::string entryText(size_t number, const PoString& id, const PoString& str, size_t room,
                      const std::string& file) {
  // If either string holds byte 04, only a comment is written; the string's number doubles as its
  // line, since strings are numbered from 1.
  if (!poCarries(id, str)) {
    return "\n# String " + std::to_string(number) +
           " holds the byte 04, which a PO file cannot carry: edit it in " + file + ", line " +
           std::to_string(number) + ".\n";
  }
  std::string text = "\n";
  // For example, a 5-byte string with 7 bytes of room reads "5 bytes; the language has 7 bytes of
  // room: this string can take 12 bytes"; writePotText rewrites this line.
  text += "#. " + plural(str.size(), "byte", "bytes") + "; the language has " +
          plural(room, "byte", "bytes") + " of room: this string can take " +
          plural(str.size() + room, "byte", "bytes") + "\n";
  text += "#: " + file + ":" + std::to_string(number) + "\n";
  // c-format is decided from the source string alone.
  const bool cFormat = !printfDirectives(id).empty();
  // The firmware's own string, where gettext would refuse it, is marked fuzzy: msgfmt --check
  // passes over it, and kelbo-pack keeps the string as it stands until it is unmarked.
  const std::string refusal = gettextRefusal(id, str);
  if (!refusal.empty()) {
    text += "#. marked fuzzy, as the firmware holds it: " + refusal + "\n";
  }
  if (cFormat || !refusal.empty()) {
    // The flags combine as "#, fuzzy", "#, c-format" or "#, fuzzy, c-format".
    text += std::string("#, ") + (refusal.empty() ? "" : "fuzzy") +
            (cFormat && !refusal.empty() ? ", " : "") + (cFormat ? "c-format" : "") + "\n";
  }
  // msgctxt keeps entries with equal msgids apart, so repeated source strings still get one entry
  // each.
  text += "msgctxt \"" + std::to_string(number) + "\"\n";
  text += literals("msgid", id);
  text += literals("msgstr", str);
  return text;
}

}  // namespace

bool poCarries(const PoString& id, const PoString& str) {
  return !carriesContextSeparator(id) && !carriesContextSeparator(str);
}

std::string gettextRefusal(const PoString& id, const PoString& str) {
  const auto startsWithLineFeed = [](const PoString& t) { return !t.empty() && t.front() == '\n'; };
  const auto endsWithLineFeed = [](const PoString& t) { return !t.empty() && t.back() == '\n'; };
  // An empty string on either side is never refused here.
  if (id.empty() || str.empty()) {
    return {};
  }
  // For example, an id of "\nHi" with a str of "Hallo" differs at the start, so it is refused.
  if (startsWithLineFeed(id) != startsWithLineFeed(str) ||
      endsWithLineFeed(id) != endsWithLineFeed(str)) {
    return "the strings do not both begin and end with a line break";
  }
  // Only a c-format entry (a source string with a printf directive) has its directives checked.
  const std::vector<PrintfDirective> directives = printfDirectives(id);
  // The translation's directives are read only when the source has some, and any result other than
  // kSame refuses it.
  if (!directives.empty() &&
      comparePrintf(directives, printfDirectives(str)).match != PrintfMatch::kSame) {
    return "their printf directives differ";
  }
  return {};
}

SegmentStrings splitSegment(std::span<const uint8_t> segment) {
  // The strings are copied out of the segment's spans, so they outlive the bytes they were split
  // from.
  const LanguageStrings split = splitLanguageSegment(segment);
  SegmentStrings result;
  result.bytes = segment.size();
  result.used = split.used;
  result.strings.reserve(split.strings.size());
  for (const std::span<const uint8_t> string : split.strings) {
    result.strings.emplace_back(string.begin(), string.end());
  }
  return result;
}

std::string poDate(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r gives UTC, matching the fixed +0000 in the format; 32 bytes hold "YYYY-MM-DD
  // HH:MM+0000" for a four-digit year.
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &parts);
  return text;
}

std::string writePoText(const SegmentStrings& source, const SegmentStrings& language,
                        const PoHeader& header) {
  // Both sides must be UTF-8 for charset=UTF-8, because msgid and msgstr share one charset.
  const bool utf8 = allUtf8(source.strings) && allUtf8(language.strings);
  // The language's code is left for the translator to fill in (msginit and PO editors ask).
  std::string text = headerText(header, "", utf8, false);
  for (size_t i = 0; i < language.strings.size(); ++i) {
    // Where the language has more strings than the source, its own string serves as the msgid:
    // with a source of 3 strings and a language of 4, entry 4 pairs the language's string with
    // itself.
    const PoString& id = i < source.strings.size() ? source.strings[i] : language.strings[i];
    // Numbers start at 1 to match the language file's lines, and the room is the language's, not
    // the source's.
    text += entryText(i + 1, id, language.strings[i], language.room(), header.languageFile);
  }
  return text;
}

std::string writePotText(const SegmentStrings& source, const PoHeader& header) {
  const bool utf8 = allUtf8(source.strings);
  std::string text = headerText(header, "", utf8, true);
  for (size_t i = 0; i < source.strings.size(); ++i) {
    // With an empty msgstr, gettextRefusal never marks an entry fuzzy; an id holding byte 04 still
    // gives only the comment.
    std::string entry = entryText(i + 1, source.strings[i], {}, source.room(), header.languageFile);
    // The length and room of the source's string: a translation's own language has its own.
    if (entry.starts_with("\n#.")) {
      const size_t comment = entry.find('\n', 1);
      // Replaces the first comment line after the leading line feed, for example with "#. 5 bytes
      // in lang_001.txt", dropping the room, which belongs to each translation's own language.
      entry.replace(
          1, comment - 1,
          "#. " + plural(source.strings[i].size(), "byte", "bytes") + " in " + header.languageFile);
    }
    text += entry;
  }
  return text;
}

PoFileWriter::PoFileWriter(const PackageReader& package, const OutputFolder& folder,
                           PoFileOptions options)
    : package_(package), folder_(folder), options_(std::move(options)) {}

// Returns true in every case, so discovery always carries on.
bool PoFileWriter::step(const LayoutStep& step) {
  const auto* piece = std::get_if<Piece>(&step);
  if (piece == nullptr || ended_) {
    return true;
  }
  // Once set, ended_ drops every later step, but finish can still write strings.pot from a source
  // already kept.
  if (piece->seekFailure) {
    ended_ = true;  // the run ends at this piece: no language after it is written
    return true;
  }
  if (piece->kind != ExtractKind::TEXT) {
    return true;
  }
  // A count of zero or less reads nothing and gives an empty segment.
  const std::vector<uint8_t> bytes =
      piece->count > 0 ? package_.bytesAt(piece->pos, static_cast<size_t>(piece->count))
                       : std::vector<uint8_t>();
  SegmentStrings strings = splitSegment(bytes);
  // The first TEXT piece becomes the source and gets its own PO file, which pairs each string with
  // itself; sourceBad_ is worked out once here and checked for every language after it.
  if (!source_) {
    source_ = std::move(strings);
    sourceName_ = piece->name;
    sourceBad_ = firstNotUtf8(*source_);
    writeLanguage(piece->name, *source_);
  } else {
    writeLanguage(piece->name, strings);
  }
  return true;
}

std::optional<size_t> PoFileWriter::firstNotUtf8(const SegmentStrings& strings) {
  for (size_t i = 0; i < strings.strings.size(); ++i) {
    if (!validUtf8(strings.strings[i])) {
      return i;
    }
  }
  return std::nullopt;
}

void PoFileWriter::skip(const std::string& name, const SegmentStrings& strings, size_t at,
                        const std::string& what) {
  const PoString& bad = strings.strings[at];
  notWritten_.push_back(name + " is not UTF-8 (string " + std::to_string(at + 1) + ": \"" +
                        std::string(bad.begin(), bad.end()) + "\"): " + what);
}

void PoFileWriter::writeLanguage(const std::string& name, const SegmentStrings& strings) {
  if (!options_.languages) {
    return;
  }
  const std::string poName = sideFileName(name, ".po");
  // A bad source blocks every language file, and each one adds its own line naming the source's
  // bad string.
  if (sourceBad_) {
    skip(sourceName_, *source_, *sourceBad_, "no " + poName + " written");
    return;
  }
  if (const std::optional<size_t> bad = firstNotUtf8(strings)) {
    skip(name, strings, *bad, "no " + poName + " written");
    return;
  }
  write(poName, writePoText(*source_, strings, {options_.packageName, options_.date, name}));
}

void PoFileWriter::write(const std::string& name, const std::string& text) {
  std::optional<OutputFile> file = folder_.create(name, package_.identity());
  bool ok = file.has_value();
  if (ok) {
    file->write(text.data(), text.size());
    ok = file->close();
  }
  if (!ok) {
    // The error is the file's own error, or EIO when the file failed without one, or else the
    // create failure that folder_ reports from errno.
    const int error =
        file ? (file->error() != 0 ? file->error() : EIO) : folder_.createFailure(name, errno);
    const std::string folder = options_.folderName.empty() ? "." : options_.folderName;
    notWritten_.push_back(folder + "/" + name + ": " + std::strerror(error));
    ++failed_;  // the next files are written all the same
    return;
  }
  written_.push_back(name);
}

void PoFileWriter::finish() {
  // Nothing is written when the template is turned off or no source language came.
  if (!options_.templateFile || !source_) {
    return;
  }
  if (sourceBad_) {
    skip(sourceName_, *source_, *sourceBad_, "no strings.pot written");
    return;
  }
  // The header's language file is the source's name, which the entries' #: lines also cite.
  write("strings.pot", writePotText(*source_, {options_.packageName, options_.date, sourceName_}));
}

}  // namespace kelbo
