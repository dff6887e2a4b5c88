#include "pack/po_reader.h"

#include <gettext-po.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "io/package_reader.h"
#include "pack/problems.h"

namespace kelbo {

namespace {

// gettext's reader reports through functions without a context: the reading under way.
thread_local PoReading* current = nullptr;
thread_local std::jmp_buf* giveUp = nullptr;

constexpr size_t kMaxFindings = kMaxLanguageProblems;

void addProblem(std::vector<LanguageProblem>& list, size_t line, std::string message,
                size_t column = 0) {
  if (list.size() < kMaxFindings) {
    list.push_back({line, std::move(message), column});
  } else if (list.size() == kMaxFindings) {
    list.push_back(
        {0, "more follow: only the first " + std::to_string(kMaxFindings) + " are listed"});
  }
}

void reportGettext(int severity, size_t line, size_t column, const char* text) {
  if (current != nullptr && severity != PO_SEVERITY_WARNING) {
    addProblem(current->problems, line == static_cast<size_t>(-1) ? 0 : line,
               std::string("gettext: ") + (text ? text : "an error"),
               column == static_cast<size_t>(-1) ? 0 : column);
  }
  if (severity == PO_SEVERITY_FATAL_ERROR && giveUp != nullptr) {
    std::longjmp(*giveUp, 1);  // the reader must not go on; only C frames are left
  }
}

void onError(int severity, po_message_t, const char*, size_t line, size_t column, int,
             const char* text) {
  reportGettext(severity, line, column, text);
}

// Two places: the message names the second one where gettext gives its line.
void onError2(int severity, po_message_t, const char*, size_t line1, size_t column1, int,
              const char* text1, po_message_t, const char*, size_t line2, size_t, int,
              const char* text2) {
  std::string text = text1 ? text1 : "";
  if (text2 != nullptr && line2 != 0 && line2 != static_cast<size_t>(-1)) {
    text += " (line " + std::to_string(line2) + ": " + text2 + ")";
  }
  reportGettext(severity, line1, column1, text.c_str());
}

// Reads the PO file `path` ("-": standard input); nothing when gettext gave up on it.
po_file_t readGuarded(const char* path) {
  static po_xerror_handler handler = {onError, onError2};
  std::jmp_buf buffer;
  po_file_t file = nullptr;
  giveUp = &buffer;
  if (setjmp(buffer) == 0) {
    file = po_file_read(path, &handler);
  }
  giveUp = nullptr;
  return file;
}

// Reads the PO file in `text`; nothing when gettext gave up on it. gettext's reader opens a
// named file, or reads standard input for the name "-": standard input is a stream over `text`
// while it reads, so that no file system (nor /proc) is needed. One reading at a time.
po_file_t readInMemory(std::span<const uint8_t> text) {
  static std::mutex readingStandardInput;
  // An empty file reads as a blank line: fmemopen takes no empty buffer.
  static const char kBlank[] = "\n";
  const std::lock_guard<std::mutex> hold(readingStandardInput);
  std::FILE* stream = text.empty()
                          ? ::fmemopen(const_cast<char*>(kBlank), 1, "r")
                          : ::fmemopen(const_cast<uint8_t*>(text.data()), text.size(), "r");
  if (stream == nullptr) {
    return nullptr;
  }
  std::FILE* const standardInput = stdin;
  stdin = stream;
  po_file_t file = readGuarded("-");
  stdin = standardInput;
  std::fclose(stream);
  return file;
}

// The line of each entry's msgstr, where gettext's msgfmt places its findings, in the order of
// the file: the order in which gettext's reader gives the entries. Obsolete entries (#~)
// count too, as the reader gives them.
std::vector<size_t> entryLines(std::span<const uint8_t> file) {
  std::vector<size_t> lines;
  size_t number = 1;
  for (size_t at = 0; at < file.size(); ++number) {
    const void* lf = std::memchr(file.data() + at, '\n', file.size() - at);
    const size_t end =
        lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - file.data()) : file.size();
    std::string_view line(reinterpret_cast<const char*>(file.data()) + at, end - at);
    at = end + 1;
    const auto skipSpace = [&] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
      }
    };
    skipSpace();
    if (line.starts_with("#~")) {
      line.remove_prefix(2);
      skipSpace();
    }
    // msgstr, or msgstr[0] of an entry with plural forms.
    if (line.starts_with("msgstr") && line.size() > 6 &&
        (line[6] == ' ' || line[6] == '\t' || line[6] == '"' || line.substr(6, 3) == "[0]")) {
      lines.push_back(number);
    }
  }
  return lines;
}

// Each zero byte inside a string of the file, as a problem at its line and column: an escape of
// it (\0, \000, \x00) or the byte itself. gettext's reader gives every string as C text, which
// would end there without a word. Comments (#) hold no strings.
void findZeroBytes(std::span<const uint8_t> file, PoReading& result) {
  const auto isOctal = [](uint8_t c) { return c >= '0' && c <= '7'; };
  size_t line = 1;
  size_t lineStart = 0;
  bool comment = false;  // from a # at the start of a line to its end
  bool quoted = false;
  for (size_t at = 0; at < file.size(); ++at) {
    const uint8_t c = file[at];
    if (c == '\n') {
      ++line;
      lineStart = at + 1;
      comment = quoted = false;
      continue;
    }
    if (comment) {
      continue;
    }
    const size_t column = at - lineStart + 1;
    if (c == 0) {
      addProblem(result.problems, line, kZeroByteInString, column);
    } else if (!quoted && c == '#' &&
               std::all_of(file.begin() + static_cast<std::ptrdiff_t>(lineStart),
                           file.begin() + static_cast<std::ptrdiff_t>(at),
                           [](uint8_t b) { return b == ' ' || b == '\t'; })) {
      comment = true;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && at + 1 < file.size()) {
      const uint8_t next = file[at + 1];
      size_t end = at + 1;
      bool zero = false;
      if (isOctal(next)) {
        zero = true;
        for (; end < file.size() && end < at + 4 && isOctal(file[end]); ++end) {
          zero = zero && file[end] == '0';
        }
      } else if (next == 'x') {
        for (end = at + 2; end < file.size() && std::isxdigit(file[end]) != 0; ++end) {
          zero = file[end] == '0' && (end == at + 2 || zero);
        }
      } else {
        end = next == '\n' ? at + 1 : at + 2;  // any other escape: two bytes
      }
      if (zero) {
        addProblem(result.problems, line, kZeroByteInString, column);
      }
      at = end - 1;
    }
  }
}

// The charset that a header's Content-Type names, lower-cased; empty where it names none.
std::string charsetOf(const char* header) {
  if (header == nullptr) {
    return "";
  }
  char* type = po_header_field(header, "Content-Type");
  if (type == nullptr) {
    return "";
  }
  std::string text(type);
  std::free(type);
  const size_t at = text.find("charset=");
  if (at == std::string::npos) {
    return "";
  }
  std::string charset;
  for (size_t i = at + 8; i < text.size() && text[i] != ';' && text[i] != ' '; ++i) {
    charset += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  return charset;
}

std::string quoted(std::string_view text) {
  std::string shown = "\"";
  for (size_t i = 0; i < text.size() && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      shown += '\\';
    }
    if (c < 0x20) {
      shown += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\x" + hex8(c).substr(6);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown + (text.size() > 40 ? "...\"" : "\"");
}

// The number that a msgctxt gives: decimal digits without a leading zero, from 1.
std::optional<size_t> numberOf(const char* context) {
  const std::string_view text(context);
  if (text.empty() || text.size() > 9 || text.front() == '0' ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return static_cast<size_t>(std::stoul(std::string(text)));
}

void readEntries(po_file_t file, const std::vector<size_t>& lines,
                 std::span<const std::vector<uint8_t>> source, size_t strings, bool entriesExpected,
                 PoReading& result) {
  po_message_iterator_t iterator = po_message_iterator(file, nullptr);
  size_t index = 0;
  size_t entries = 0;  // entries other than the header and the obsolete ones
  for (po_message_t message = po_next_message(iterator); message != nullptr;
       message = po_next_message(iterator), ++index) {
    const size_t line = index < lines.size() ? lines[index] : 0;
    if (po_message_is_obsolete(message)) {
      continue;  // as msgfmt, which compiles none of them
    }
    const char* context = po_message_msgctxt(message);
    const char* id = po_message_msgid(message);
    if (context == nullptr) {
      if (*id == '\0') {
        // The header. (po_file_domain_header gives a copy that the caller cannot know to free.)
        const std::string charset = charsetOf(po_message_msgstr(message));
        if (!charset.empty() && charset != "utf-8" && charset != "utf8" &&
            charset != "iso-8859-1" && charset != "ascii" && charset != "us-ascii") {
          addProblem(result.problems, line,
                     "the header names the charset " + charset +
                         ": the strings must be the language's own bytes, so the file must be "
                         "saved as UTF-8 (or ISO-8859-1, where kelbo wrote it so)");
        }
        continue;
      }
      ++entries;
      addProblem(result.problems, line,
                 "an entry without msgctxt: each entry is found by its string's number in "
                 "msgctxt");
      continue;
    }
    ++entries;
    const std::optional<size_t> number = numberOf(context);
    if (!number || *number > strings) {
      addProblem(result.problems, line,
                 "msgctxt " + quoted(context) + " is no number of the language's strings (1 to " +
                     std::to_string(strings) + ")");
      continue;
    }
    if (po_message_msgid_plural(message) != nullptr) {
      addProblem(result.problems, line,
                 "an entry with plural forms: the firmware has one string for string " +
                     std::to_string(*number));
      continue;
    }
    if (result.lines[*number - 1] != 0) {
      addProblem(result.problems, line,
                 "a second entry of string " + std::to_string(*number) + " (the first is at line " +
                     std::to_string(result.lines[*number - 1]) + ")");
      continue;
    }
    result.lines[*number - 1] = line == 0 ? static_cast<size_t>(-1) : line;
    if (*number <= source.size()) {
      const std::vector<uint8_t>& want = source[*number - 1];
      const std::string_view have(id);
      if (have.size() != want.size() ||
          (!want.empty() && std::memcmp(want.data(), have.data(), want.size()) != 0)) {
        addProblem(
            result.problems, line,
            "the msgid of string " + std::to_string(*number) + " is " + quoted(have) +
                ", but the first language's string " + std::to_string(*number) + " is " +
                quoted(std::string_view(reinterpret_cast<const char*>(want.data()), want.size())) +
                ": the entry belongs to another package, or was moved");
        continue;
      }
    }
    const char* text = po_message_msgstr(message);
    if (po_message_is_fuzzy(message)) {
      if (*text != '\0') {
        addProblem(result.warnings, line,
                   "the entry of string " + std::to_string(*number) +
                       " is fuzzy: its string is kept as it stands (remove the fuzzy flag to "
                       "take the translation)");
      }
      continue;
    }
    PoTranslation translation;
    translation.line = line;
    translation.source.emplace(id, id + std::strlen(id));
    translation.untranslated = *text == '\0';
    // An untranslated entry stands for its msgid, as gettext shows it.
    const char* taken = translation.untranslated ? id : text;
    translation.text.assign(taken, taken + std::strlen(taken));
    result.translations[*number - 1] = std::move(translation);
  }
  if (entries == 0 && strings > 0 && entriesExpected) {
    addProblem(result.problems, 0,
               "holds no entry (an empty file, or a header alone): nothing in it could be "
               "packed; write the translation's entries, or delete the file");
  }
  po_message_iterator_free(iterator);
  for (size_t& entryLine : result.lines) {
    if (entryLine == static_cast<size_t>(-1)) {
      entryLine = 0;
    }
  }
}

}  // namespace

PoReading readPoFile(std::span<const uint8_t> file, std::span<const std::vector<uint8_t>> source,
                     size_t strings, bool entriesExpected) {
  PoReading result;
  result.translations.resize(strings);
  result.lines.resize(strings);
  const auto startsWith = [&](std::initializer_list<uint8_t> mark) {
    return file.size() >= mark.size() && std::equal(mark.begin(), mark.end(), file.begin());
  };
  if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF}) || startsWith({0, 0, 0xFE, 0xFF}) ||
      (file.size() >= 2 && (file[0] == 0 || file[1] == 0))) {
    addProblem(result.problems, 0,
               "the file is UTF-16 or UTF-32: save it as UTF-8, as kelbo wrote it");
    return result;
  }
  if (startsWith({0xEF, 0xBB, 0xBF})) {
    file = file.subspan(3);
  }
  findZeroBytes(file, result);
  current = &result;
  errno = 0;
  po_file_t po = readInMemory(file);
  const int error = errno;
  current = nullptr;
  if (po == nullptr) {
    if (result.problems.empty()) {
      addProblem(result.problems, 0,
                 std::string("gettext's reader cannot read the file") +
                     (error != 0 ? std::string(": ") + std::strerror(error) : ""));
    }
    return result;
  }
  readEntries(po, entryLines(file), source, strings, entriesExpected, result);
  po_file_free(po);
  return result;
}

}  // namespace kelbo

// gettext's reader keeps a few bytes of every file it reads after po_file_free (a plain
// po_file_read and po_file_free lose them too). Builds with AddressSanitizer (the sanitized
// tests, the fuzz targets) leave those to gettext, so that a leak of kelbo's own still fails.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELBO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELBO_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgettextpo\n";
}
// Without the list of suppressions used on standard error at exit, which would stand among
// kelbo-pack's own messages.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
