// libFuzzer target: the PO path of kelbo-pack. The first byte chooses what the rest is:
//   even: a PO file, read against a fixed source language (gettext's reader, the entries, the
//         problems) and made into a segment with the rules of a language file;
//   odd:  a language's segment, written as a PO file by the export and read back, which must
//         give every non-empty string back unchanged and every empty one as untranslated (but
//         those with a byte 04, which a PO file cannot carry), those the export marks fuzzy (as
//         gettext would refuse them as the source's translation) marked so, with no problem and
//         no warning of the reader's own.
// Crashes, leaks, out-of-bounds access and undefined behaviour are the sanitizers' part.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "forms/po_export.h"
#include "pack/language_file.h"
#include "pack/po_reader.h"

namespace {

using kelbo::PoString;

PoString bytesOf(const char* text) {
  return PoString(text, text + std::char_traits<char>::length(text));
}

void readArbitrary(std::span<const uint8_t> file) {
  static const std::vector<PoString> source{bytesOf("English"), bytesOf("JAN"), bytesOf(""),
                                            bytesOf("%d files"),
                                            bytesOf("Gr\xC3\xB6\xC3\x9F"
                                                    "e")};
  static const char kSegment[] =
      "Deutsch\0JAN\0\0%d Dateien\0Gr\xC3\xB6\xC3\x9F"
      "e\0\0\0";
  static const std::string segment(kSegment, sizeof kSegment - 1);  // two bytes of room
  const std::vector<uint8_t> original(segment.begin(), segment.end());
  const kelbo::PoReading read = kelbo::readPoFile(file, source, 5);
  if (read.translations.size() != 5) {
    std::abort();
  }
  if (read.ok()) {
    const kelbo::LanguageDecoding decoded =
        kelbo::applyStringEdits(original, static_cast<int32_t>(original.size()), read.translations);
    if (decoded.ok() && decoded.segment.bytes.size() != original.size()) {
      std::abort();
    }
  }
}

void roundTrip(std::span<const uint8_t> data) {
  const kelbo::SegmentStrings language = kelbo::splitSegment(data);
  const kelbo::SegmentStrings source = kelbo::splitSegment(
      std::vector<uint8_t>{'E', 'n', 'g', 'l', 'i', 's', 'h', 0, 'J', 'A', 'N'});
  const std::string text =
      kelbo::writePoText(source, language, {"fuzz.bin", "2026-12-16 14:00+0000", "lang_002.txt"});
  bool entriesExpected = false;
  for (size_t i = 0; i < language.strings.size(); ++i) {
    entriesExpected =
        entriesExpected ||
        kelbo::poCarries(i < source.strings.size() ? source.strings[i] : language.strings[i],
                         language.strings[i]);
  }
  const kelbo::PoReading read =
      kelbo::readPoFile(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                        source.strings, language.strings.size(), entriesExpected);
  if (!read.ok()) {
    std::abort();
  }
  for (size_t i = 0; i < language.strings.size(); ++i) {
    const PoString& string = language.strings[i];
    const PoString& id = i < source.strings.size() ? source.strings[i] : string;
    // A string that a PO file cannot carry (byte 04) has no entry.
    const bool carried = kelbo::poCarries(id, string);
    // An empty one is untranslated: it stands for its msgid, and an empty string stays empty.
    const bool empty = carried && string.empty();
    // One that gettext would refuse as the source's translation is marked fuzzy: read as its
    // msgstr, marked, and the rules of the language decide.
    const bool marked = carried && !empty && !kelbo::gettextRefusal(id, string).empty();
    const auto& translation = read.translations[i];
    if (carried != translation.has_value() || (translation && translation->untranslated != empty) ||
        (translation && translation->fuzzy != marked) ||
        (translation && translation->text != (empty ? id : string))) {
      std::abort();
    }
  }
  if (!read.warnings.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    readArbitrary(rest);
  } else {
    roundTrip(rest);
  }
  return 0;
}
