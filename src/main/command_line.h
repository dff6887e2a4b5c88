// kelbo's command line: options anywhere, the package and, as the operand right after it,
// `/old`. Parsing prints nothing; it gives what to do, the lines for standard error about
// arguments that are ignored, and, for a usage error, the message and its hint.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelbo {

enum class CommandAction {
  Usage,       // no argument: the two usage lines on standard output, status 0
  Help,        // -h, --help: helpText() on standard output, status 0
  Version,     // --version: versionText() on standard output, status 0
  Run,         // unpack (or list) `package`
  UsageError,  // `error` on standard error, status 1
};

struct CommandLine {
  CommandAction action = CommandAction::Usage;
  std::string package;
  bool oldFontMode = false;              // `/old` right after the package, or --old
  std::optional<std::string> directory;  // -C DIR, --directory DIR
  bool list = false;                     // --list: the layout as aligned text, no file
  bool json = false;                     // --json: the layout as JSON, no file
  bool png = false;                      // --png: imageNNN.png beside each imageNNN.lbm
  bool po = false;                       // --po: lang_NNN.po beside each lang_NNN.txt
  bool pot = false;                      // --pot: strings.pot, the template of a language
  bool force = false;                    // --force: replace edits of an earlier unpacking
  std::optional<std::string> sheet;      // --sheet FILE: every image into FILE, no other file
  // Lines for standard error (each with its line end): the arguments that are ignored.
  std::vector<std::string> warnings;
  // For UsageError: the message and the hint to --help, two lines with their line ends.
  std::string error;

  // True when the run writes no file: --list or --json.
  bool writesNothing() const { return list || json; }
};

// `args` are the arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The two lines printed when kelbo is given no argument, as they have always been.
const char* usageText();
// Every option, the exit statuses and an example.
const char* helpText();
// "kelbo VERSION\n".
std::string versionText();

}  // namespace kelbo
