#include "main/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "io/getopt_args.h"
#include "io/standard_streams.h"
#include "kelbo_version.h"

namespace kelbo {

namespace {

constexpr const char* kOldOption = "/old";
constexpr const char* kHint = "Try 'kelbo --help' for more information.\n";

// Values getopt_long gives for the long options that have no short form.
enum LongOnly : int { kOld = 256, kList, kJson, kPng, kPo, kPot, kSheet, kVersion, kForce };

const option kOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"old", no_argument, nullptr, kOld},
    {"list", no_argument, nullptr, kList},
    {"json", no_argument, nullptr, kJson},
    {"png", no_argument, nullptr, kPng},
    {"po", no_argument, nullptr, kPo},
    {"pot", no_argument, nullptr, kPot},
    {"force", no_argument, nullptr, kForce},
    {"sheet", required_argument, nullptr, kSheet},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// Options stand anywhere, before or after the package, as GNU tools take them (getopt_long
// moves the operands behind them, in their order); "--" ends them. ':': a missing value is told
// apart from an unknown option.
constexpr const char* kShortOptions = ":hC:";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// True when `a` becomes `b` by at most one change: a character replaced, added, dropped, or
// two neighbours swapped.
bool withinOneEdit(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) {
    std::swap(a, b);
  }
  if (b.size() - a.size() > 1) {
    return false;
  }
  size_t first = 0;
  while (first < a.size() && a[first] == b[first]) {
    ++first;
  }
  if (first == a.size()) {
    return true;  // equal, or `b` has one more at the end
  }
  if (a.size() == b.size()) {
    if (a.substr(first + 1) == b.substr(first + 1)) {
      return true;  // one replaced
    }
    return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
           a.substr(first + 2) == b.substr(first + 2);  // two swapped
  }
  return a.substr(first) == b.substr(first + 1);  // one added
}

// An argument meant as /old: the same letters in another case, or one typing slip away.
bool nearOld(std::string_view arg) {
  return withinOneEdit(lower(arg), kOldOption);
}

// An argument as a message quotes it: within single quotes, or, where it holds a control
// character, as shownName() shows it, so that the message stays one line.
std::string quotedArg(std::string_view arg) {
  std::string shown = shownName(arg);
  return shown.size() == arg.size() ? "'" + shown + "'" : shown;
}

// The line for an operand that is ignored: `position` 1 is the operand right after the
// package, where /old counts.
std::string ignoredLine(const std::string& arg, size_t position) {
  std::string line = "kelbo: ignoring argument " + quotedArg(arg);
  if (position == 1 && nearOld(arg)) {
    line += " (did you mean /old?)";
  } else if (position > 1 && (arg == kOldOption || nearOld(arg))) {
    line += " (/old counts only right after the package)";
  }
  return line + "\n";
}

CommandLine usageError(const std::string& message) {
  CommandLine line;
  line.action = CommandAction::UsageError;
  line.error = "kelbo: " + message + "\n" + kHint;
  return line;
}

// The usage error of an option that getopt_long refused: `c` is ':' for a missing value, '?'
// for an unknown option or a value given to one that takes none; `offending` is the argument.
CommandLine refusedOption(int c, const char* offending) {
  const bool isLong = std::strncmp(offending, "--", 2) == 0;
  if (c == ':') {
    return usageError(isLong ? "option " + quotedArg(offending) + " needs a value"
                             : std::string("option '-") + static_cast<char>(optopt) +
                                   "' needs a value");
  }
  if (!isLong) {
    return usageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
  }
  const char* equals = std::strchr(offending, '=');
  if (equals != nullptr && optopt != 0) {
    return usageError("option " + quotedArg(std::string(offending, equals)) + " takes no value");
  }
  return usageError("unknown option " + quotedArg(offending));
}

// Takes the option `c` that getopt_long gave (with its optarg) into `line`. Gives the whole
// command line where the option decides it: --help, --version, or a usage error.
std::optional<CommandLine> takeOption(int c, const char* offending, CommandLine& line) {
  switch (c) {
    case 'C':
      if (optarg[0] == '\0') {
        return usageError("option '-C' needs the name of a folder");
      }
      line.directory = optarg;
      break;
    case kOld:
      line.oldFontMode = true;
      break;
    case kList:
      line.list = true;
      break;
    case kJson:
      line.json = true;
      break;
    case kPo:
      line.po = true;
      break;
    case kPot:
      line.pot = true;
      break;
    case kForce:
      line.force = true;
      break;
    case kSheet:
      if (optarg[0] == '\0') {
        return usageError("option '--sheet' needs the name of a PNG file");
      }
      line.sheet = optarg;
      break;
    case kPng:
      line.png = true;
      break;
    case 'h':
      line.action = CommandAction::Help;
      return line;
    case kVersion:
      line.action = CommandAction::Version;
      return line;
    default:  // ':' or '?'
      return refusedOption(c, offending);
  }
  return std::nullopt;
}

// Why the options given cannot go together; nothing when they can.
std::optional<std::string> conflictOf(const CommandLine& line) {
  if (line.list && line.json) {
    return "--list and --json cannot be given together";
  }
  if ((line.po || line.pot) && line.writesNothing()) {
    return "--po and --pot write PO files, --list and --json write no file";
  }
  if (line.png && line.writesNothing()) {
    return "--png writes pictures, --list and --json write no file";
  }
  if (line.sheet && (line.writesNothing() || line.png || line.po || line.pot || line.directory)) {
    return "--sheet draws the sheet alone: no -C, --list, --json, --png, --po or --pot";
  }
  return std::nullopt;
}

// The operands from argv[first]: the package, then /old right after it; every other operand is
// ignored, with a line for standard error.
void takeOperands(int first, int argc, char** argv, CommandLine& line) {
  line.package = argv[first];
  for (int i = first + 1; i < argc; ++i) {
    const auto position = static_cast<size_t>(i - first);
    if (position == 1 && std::strcmp(argv[i], kOldOption) == 0) {
      line.oldFontMode = true;
    } else {
      line.warnings.push_back(ignoredLine(argv[i], position));
    }
  }
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  if (args.empty()) {
    result.action = CommandAction::Usage;
    return result;
  }

  GetoptArgs command("kelbo", args);
  const int argc = command.argc();
  char** const argv = command.argv();
  optind = 0;  // GNU getopt: start afresh, also after an earlier parse
  opterr = 0;  // the messages are made here
  for (int c = getopt_long(argc, argv, kShortOptions, kOptions, nullptr); c != -1;
       c = getopt_long(argc, argv, kShortOptions, kOptions, nullptr)) {
    const char* offending = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    if (std::optional<CommandLine> decided = takeOption(c, offending, result)) {
      return std::move(*decided);
    }
  }

  if (optind >= argc) {
    return usageError("no package given");
  }
  if (const std::optional<std::string> conflict = conflictOf(result)) {
    return usageError(*conflict);
  }
  takeOperands(optind, argc, argv, result);
  result.action = CommandAction::Run;
  return result;
}

const char* usageText() {
  return "Usage: kelbo in_file [/old]\n"
         "/old option - for search old style font.\n";
}

const char* helpText() {
  return "Usage: kelbo [OPTION]... PACKAGE [/old]\n"
         "Unpacks a device firmware package: its regions, language tables, images and\n"
         "fonts, each into a file of its own, and extract.log, the list of the files\n"
         "written with their package offsets and sizes. The package is only read.\n"
         "\n"
         "  -C, --directory DIR  write the files into DIR (created, with missing parents,\n"
         "                       when it does not exist) instead of the current folder\n"
         "      --old, /old      also look for fonts of the old header layout (/old\n"
         "                       exactly so, right after PACKAGE)\n"
         "      --list           write no file; print one line per piece, then the\n"
         "                       address map\n"
         "      --json           write no file; print the layout as one JSON document\n"
         "      --png            also write imageNNN.png, indexed with the image's\n"
         "                       greys, beside each imageNNN.lbm\n"
         "      --po             also write lang_NNN.po, a gettext PO file, beside each\n"
         "                       lang_NNN.txt\n"
         "      --pot            also write strings.pot, the template of a new language\n"
         "      --force          unpack even where files of an earlier unpacking in the\n"
         "                       folder were edited since (they are replaced or removed)\n"
         "      --sheet FILE     write no other file; draw every image of the package,\n"
         "                       enlarged and numbered, into the PNG file FILE\n"
         "  -h, --help           print this text\n"
         "      --version        print the version\n"
         "  --                   end of the options, for a PACKAGE named -...\n"
         "Options may stand before or after PACKAGE.\n"
         "\n"
         "Exit status:\n"
         "  0    the package was unpacked (a kind of resource that is not found is no\n"
         "       failure); also no argument, --help, --version\n"
         "  1    it was not unpacked: the package or extract.log cannot be opened,\n"
         "       DIR cannot be created, \"Invalid magic\", \"Size's Mismatch\", a usage\n"
         "       error, files of an earlier unpacking were edited (without --force),\n"
         "       another kelbo or kelbo-pack is using the folder; or standard output\n"
         "       could not be written\n"
         "  2    a piece lies before the start of the package (\"fseek Error at pos\")\n"
         "  3    the package changed while it was read\n"
         "  255  extract.log could not be written or closed\n"
         "\n"
         "Example: kelbo -C out --png firmware.bin\n";
}

std::string versionText() {
  return std::string("kelbo ") + kKelboVersion + "\n";
}

}  // namespace kelbo
