// The printf directives of a firmware string, read as the C library reads them and compared as
// gettext's c-format check compares them: by the arguments they take, in order. `%d` and `%i`
// take an int, `%o`, `%u`, `%x` and `%X` an unsigned int (with the size their length modifier
// gives), `%c` a character, `%s` a string, the floating conversions a double, a `*` width or
// precision one more int before the value. `%%` takes none. A `%` that starts no directive
// ("50 %", "%y") is text.
//
// One grammar for both directions: kelbo's PO export marks an entry fuzzy where gettext would
// refuse the firmware's own string, and kelbo-pack judges an edited string against its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelbo {

struct PrintfDirective {
  size_t offset = 0;  // of its '%'
  size_t size = 0;    // bytes from the '%' to the conversion, both included
  // The type of each argument it takes, in order: "int", "unsigned long int", "string", ...
  std::vector<std::string> arguments;
};

std::vector<PrintfDirective> printfDirectives(std::span<const uint8_t> text);

// The directives as they are written in `text`, separated by spaces; "none" for none.
std::string printfListed(std::span<const uint8_t> text,
                         const std::vector<PrintfDirective>& directives);

enum class PrintfMatch {
  kSame,    // the same arguments in the same order
  kFewer,   // the first arguments of the source's, and fewer of them
  kDiffer,  // more arguments, or another type or order
};

struct PrintfComparison {
  PrintfMatch match = PrintfMatch::kSame;
  // The first directive of the translation that takes an argument unlike the source's (the
  // number of its directives where none does).
  size_t firstDifferent = 0;
};

// How the directives of `translation` stand to those of `source`.
PrintfComparison comparePrintf(const std::vector<PrintfDirective>& source,
                               const std::vector<PrintfDirective>& translation);

}  // namespace kelbo
