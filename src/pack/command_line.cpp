/*
 * Turns the argument list into PackOptions and operands and returns the status of pack. --help and
 * --version print to out and return kPackDone at once, while an unknown option or a wrong count of
 * operands is reported on err with kPackUnusable. Two forms are accepted: --room with ORIGINAL and
 * FOLDER, and packing with ORIGINAL, FOLDER and OUT.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "kelbo_version.h"
#include "pack/pack.h"

namespace kelbo {

namespace {

// Printed to out for --help, and to err when --room is misused; the other usage errors get only
// kHint.
constexpr const char* kUsage =
    "Usage: kelbo-pack [--force] [--check] [--allow-layout-change] [--allow-format-change]\n"
    "                  [--use-fuzzy] ORIGINAL FOLDER OUT\n"
    "       kelbo-pack --room [--allow-format-change] [--use-fuzzy] ORIGINAL FOLDER\n"
    "Builds OUT from ORIGINAL and the files that kelbo unpacked from it into FOLDER, after\n"
    "they were edited.\n"
    "  --force     replace OUT when it exists (never ORIGINAL itself)\n"
    "  --check     every step and the report, but write nothing\n"
    "  --allow-layout-change\n"
    "              pack even when kelbo would find other pieces in OUT than in ORIGINAL\n"
    "  --allow-format-change\n"
    "              pack strings whose printf directives differ from their source's\n"
    "  --use-fuzzy pack the msgstr of fuzzy PO entries (without it, a fuzzy entry packs its\n"
    "              msgid, as gettext shows it)\n"
    "  --room      show each language's strings, bytes, room and longest strings; write nothing\n"
    "  -h, --help  this text\n"
    "  --version   the version\n"
    "Exit status: 0 done; 1 the edits cannot be packed (nothing written), kelbo is writing\n"
    "FOLDER, or standard output could not be written; 2 a usage error, or ORIGINAL,\n"
    "FOLDER/extract.log or OUT cannot be used, or ORIGINAL changed while it was read.\n";

constexpr const char* kHint = "Try 'kelbo-pack --help' for more information.\n";

}  // namespace

int packMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
             const PackSeams& seams) {
  PackOptions options;
  options.seams = seams;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  // Arguments are read in order, so --help or --version returns as soon as it is met and later
  // arguments go unchecked: "--help --bogus" prints the usage. After "--", every argument is an
  // operand, even one that starts with a dash.
  for (const std::string& arg : args) {
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, out);
      return kPackDone;
    }
    if (!optionsEnded && arg == "--version") {
      std::fprintf(out, "kelbo-pack %s\n", kKelboVersion);
      return kPackDone;
    }
    if (!optionsEnded && arg == "--force") {
      options.force = true;
    } else if (!optionsEnded && arg == "--check") {
      options.check = true;
    } else if (!optionsEnded && arg == "--allow-layout-change") {
      options.allowLayoutChange = true;
    } else if (!optionsEnded && arg == "--allow-format-change") {
      options.allowFormatChange = true;
    } else if (!optionsEnded && arg == "--use-fuzzy") {
      options.useFuzzy = true;
    } else if (!optionsEnded && arg == "--room") {
      options.room = true;
    } else if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(err, "kelbo-pack: unknown option '%s'\n%s", arg.c_str(), kHint);
      return kPackUnusable;
    } else {
      operands.push_back(arg);
    }
  }
  // --room refuses --force, --check and --allow-layout-change but lets --allow-format-change and
  // --use-fuzzy through. One operand with --check reports "got 1 operand and another option",
  // followed by the full usage.
  if (options.room) {
    if (operands.size() != 2 || options.force || options.check || options.allowLayoutChange) {
      std::fprintf(
          err, "kelbo-pack: --room takes ORIGINAL and FOLDER alone, got %zu operand%s%s\n",
          operands.size(), operands.size() == 1 ? "" : "s",
          options.force || options.check || options.allowLayoutChange ? " and another option" : "");
      std::fputs(kUsage, err);
      return kPackUnusable;
    }
    options.original = operands[0];
    options.folder = operands[1];
    return pack(options, out, err);
  }
  // Without --room exactly three operands are needed, and OUT is set only here.
  if (operands.size() != 3) {
    std::fprintf(err, "kelbo-pack: expected ORIGINAL, FOLDER and OUT, got %zu operand%s\n%s",
                 operands.size(), operands.size() == 1 ? "" : "s", kHint);
    return kPackUnusable;
  }
  options.original = operands[0];
  options.folder = operands[1];
  options.out = operands[2];
  return pack(options, out, err);
}

}  // namespace kelbo
