// Reading a language file back: the escaped text that kelbo writes for a language's string
// segment (see io/escaped_text.h), as the user may have edited it, turned into the bytes that
// stand in the segment's range of the package.
//
// The file is cut into lines after every \0 (backslash, digit zero) that is followed by a line
// end (CR LF, or LF alone) or by the end of the file. Each such line is one string and its \0
// the string's zero byte; the last line may lack the \0 (a segment that ends inside a string)
// and may then be followed by one line end at the very end of the file. A CR or LF anywhere
// else is an error. Within a line, \t, \n, \r and \xHH (two hex digits, either case) stand for
// their bytes; every other byte stands for itself, and so does a backslash that starts none of
// these (\0 inside a line included).
//
// The form is not one to one (a string that holds a backslash and a `t` is written like a tab),
// so the original segment decides where the text is ambiguous: a file that is byte for byte
// what kelbo writes for the original segment is the original segment, and every line that
// equals (without its line end) the form of the original's string of the same number stands
// for that string's original bytes.
//
// A segment's strings are its zero-terminated strings up to its last non-empty one (the last
// may lack its zero byte when the segment ends inside it); the zero bytes after it are room.
// The decoded file must hold the original's number of strings: at least that many, and no
// non-empty one after them (trailing empty lines are room). Each line is one string, and a
// \x00 inside a line ends one more. An emptied string within the original's number stays a
// string: it keeps its line and its zero byte. Every string that the original
// ended with a zero byte still ends with one, added where its line lacks the \0. The strings
// must fit the logged count; the rest of the segment is filled with zero bytes. A count of 0 or
// less stands for a segment of no bytes, whose file kelbo wrote empty: an empty file (or one
// of empty lines only) leaves it unchanged, and anything else is too long.
//
// The bytes are the firmware's own, copied unconverted: the file holds whatever encoding the
// language uses (the demo's are UTF-8). Before decoding, a UTF-8 byte order mark at the start of
// a file whose original segment begins with none is dropped (a warning says so), and a file
// that is UTF-16 or UTF-32 (by its byte order mark, or by its pattern of zero bytes, which
// kelbo never writes) is one problem that names its encoding. In every line that is decoded
// (one that differs from the original's form):
//   - where the original's strings are valid UTF-8 and hold characters beyond ASCII, text that
//     is not valid UTF-8 is a problem at its first faulty byte;
//   - a backslash that starts none of the escapes (\q, \x4k, \0 before the line's end) is a
//     warning; it stands for itself all the same;
//   - printf directives (io/printf_format.h) judged against those of the original's string of
//     the same number, whose values the firmware passes: fewer of the same is a warning; more,
//     or another type or order, is a problem (a warning where the rules allow a format change);
//     both show the two lists.
// A changed line whose original string holds a backslash is a problem and is not decoded: the
// string's own backslashes cannot be told from escapes (the PO file carries such a string
// unambiguously).
//
// Problems, each with the 1-based line of the file where one line is to blame (the line as an
// editor counts them, by LF), or line 0 where none is, and the 1-based column (in bytes) where
// one byte is:
//   line N  "a line ends without \0: every string ends in \0, and a line break inside a string
//            is written \n"                       (a LF, or CR LF, that ends no string; one a line)
//   line N  "a carriage return inside a string: write it as \r"   (a CR not followed by LF)
//   line N  "the file holds 12 strings, the original 11: each line is one string, so a line
//            added or removed shifts every later string"   (N: the line of the first string
//                                                 with text past the original's number)
//   line 0  the same message with fewer strings than the original
//   line N  "longer than the language by 12 bytes: the strings need 1234 bytes, the language
//            holds 1222; the strings that grew most: 7 (+10 bytes), 2 (+3 bytes)"
//                                   (N: the line of the string that grew most; up to three
//                                    strings are named by number, or, where no string grew,
//                                    "(this line passes its end)")
//   line N  "string 7 holds a backslash, which this text form cannot tell from an escape: edit
//            the string in lang_002.po (kelbo --po writes it), where a backslash is \\"
//   line N  "longer than the language by 3 bytes: the language holds no bytes (its logged
//            count is 0)"          (a count of 0 or less, the count shown; N: the first line
//                                   with text)
//   line 0  "the original segment holds 10 bytes, the log gives 12"
//                                            (the caller passed a segment of the wrong length)
//   line 0  "52 more problems follow: only the first 100 are listed"
//                                            (behind the first 100 problems: how many more)
// Numbers of 1 take the singular ("1 string", "1 byte").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelbo {

// The problem of a zero byte inside a string (the byte itself, or in a PO file an escape of
// it), said the same by the text form and the PO file: the firmware's string would end there.
inline constexpr const char* kZeroByteInString =
    "a zero byte inside a string: the firmware's string would end there, and the text after it "
    "be lost or taken for the next string";

struct LanguageProblem {
  size_t line = 0;  // 1-based line of the file; 0 where no single line is to blame
  std::string message;
  size_t column = 0;  // 1-based, in bytes of the line; 0 where no single byte is to blame
};

struct LanguageSegment {
  // The bytes that stand at the segment's range: exactly the logged count of bytes (none for a
  // count of 0 or less), the strings followed by zero bytes.
  std::vector<uint8_t> bytes;
  // Strings whose bytes differ from the original's string of the same number. 0 exactly when
  // `bytes` equal the original segment.
  size_t stringsChanged = 0;
  // Bytes of the segment after the strings, filled with zeros: the count (0 when it is 0 or
  // less) minus the bytes that the strings take.
  size_t room = 0;
  // Bytes that the strings take, zero bytes included.
  size_t used = 0;
};

struct LanguageDecoding {
  // Every problem found: those of single lines in the order of the file, then the number of
  // strings, then the length. Empty when the file can be packed.
  std::vector<LanguageProblem> problems;
  // What may be a mistake but is packed as it stands, in the order of the file; at most
  // kMaxLanguageProblems and a line saying that more follow.
  std::vector<LanguageProblem> warnings;
  // The result when there are no problems.
  LanguageSegment segment;

  bool ok() const { return problems.empty(); }
};

// What the caller allows and names beside the file.
struct LanguageRules {
  // printf directives unlike the source's are a warning instead of a problem.
  bool allowFormatChange = false;
  // The language's PO file, named where a string can be edited only there.
  std::string poName;
};

// At most this many problems are listed for one file, then one line saying that more follow.
inline constexpr size_t kMaxLanguageProblems = 100;

// Decodes `file`, a language file, against `original`, the segment's bytes in the original
// package (the `count` bytes at the piece's offset, as kelbo read them; none when `count` is 0
// or less) and `count`, the piece's logged count. Costs time in proportion to the sizes of the
// file and the segment, and memory of one segment.
LanguageDecoding decodeLanguageFile(std::span<const uint8_t> original, int32_t count,
                                    std::span<const uint8_t> file, const LanguageRules& rules = {});

// A string given anew, from a file other than a language file (a PO file): its bytes, without a
// zero byte, and the line of the file it comes from.
struct StringEdit {
  std::vector<uint8_t> text;
  size_t line = 0;
  // The string it translates (a PO entry's msgid), whose printf directives the firmware
  // passes; nothing where that is the original's string of its number.
  std::optional<std::vector<uint8_t>> source;
  // An entry left untranslated (an empty msgstr): `text` is its source's string, which takes
  // the place of the language's string, as gettext shows an untranslated entry; a string that
  // is empty in the language stays empty.
  bool untranslated = false;
};

// The segment that `edits` make of `original` (the `count` bytes of the piece, as for
// decodeLanguageFile): each string of the original whose number has an edit takes its text,
// ends with a zero byte where the original's did, and is held to the rules of a decoded line
// (UTF-8 where the original is, printf directives against the edit's source); the others stay
// as they are. The untranslated edits that take their source's string are one warning, with
// their count and first lines. Problems and warnings carry the edits' lines and no column; a
// segment that overflows is the same problem as for a language file, naming the strings that
// grew most.
LanguageDecoding applyStringEdits(std::span<const uint8_t> original, int32_t count,
                                  std::span<const std::optional<StringEdit>> edits,
                                  const LanguageRules& rules = {});

}  // namespace kelbo
