/*
 * Scans a byte string for printf directives (flags, width, precision, length modifier, conversion)
 * and records each directive's span and the types of the arguments it takes. Two directive lists
 * can then be listed as text, or compared by their argument types taken in order, not by how many
 * directives there are.
 */
#include "io/printf_format.h"

#include <string_view>

namespace kelbo {

namespace {

bool in(uint8_t c, std::string_view set) {
  return c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// The size an integer conversion takes from its length modifier, as a prefix of its type.
std::string integerSize(std::string_view length) {
  // With no modifier, or an unknown one, there is no prefix. For example, "ll" gives "long long ",
  // so %llu becomes "unsigned long long int".
  if (length == "hh") {
    return "char ";
  }
  if (length == "h") {
    return "short ";
  }
  if (length == "l") {
    return "long ";
  }
  if (length == "ll" || length == "L" || length == "q") {
    return "long long ";
  }
  if (length == "j") {
    return "intmax ";
  }
  if (length == "z") {
    return "size ";
  }
  if (length == "t") {
    return "ptrdiff ";
  }
  return "";
}

// The type of the value that `conversion` takes with `length`.
std::string valueType(char conversion, std::string_view length) {
  switch (conversion) {
    case 'd':
    case 'i':
      return integerSize(length) + "int";
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      return "unsigned " + integerSize(length) + "int";
    case 'c':
      return length == "l" ? "wide character" : "character";
    case 'C':
      return "wide character";
    case 's':
      return length == "l" ? "wide string" : "string";
    case 'S':
      return "wide string";
    case 'p':
      return "pointer";
    case 'n':
      return "pointer to " + integerSize(length) + "int";
    // printfDirectives passes only conversions from its set, so this case covers just the floating
    // ones.
    default:  // e E f F g G a A
      return length == "L" ? "long double" : "double";
  }
}

}  // namespace

std::vector<PrintfDirective> printfDirectives(std::span<const uint8_t> text) {
  std::vector<PrintfDirective> found;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      continue;
    }
    // Skipping both characters keeps the second '%' from starting a directive.
    if (at + 1 < text.size() && text[at + 1] == '%') {
      ++at;  // %% stands for the character itself
      continue;
    }
    PrintfDirective directive;
    size_t end = at + 1;
    while (end < text.size() && in(text[end], "-+ #0'I")) {
      ++end;
    }
    // A '*' adds an int before the value's own type, so "%*.*f" takes int, int, double. Written
    // digits take no argument.
    const auto field = [&] {
      if (end < text.size() && text[end] == '*') {
        directive.arguments.emplace_back("int");
        ++end;
        return;
      }
      while (end < text.size() && isDigit(text[end])) {
        ++end;
      }
    };
    field();  // the width
    if (end < text.size() && text[end] == '.') {
      ++end;
      field();  // the precision
    }
    const size_t lengthStart = end;
    // The two-letter modifiers are tested first. Otherwise "%lld" would read the modifier "l",
    // find 'l' where the conversion should be, and drop the directive.
    if (end + 1 < text.size() && ((text[end] == 'h' && text[end + 1] == 'h') ||
                                  (text[end] == 'l' && text[end + 1] == 'l'))) {
      end += 2;
    } else if (end < text.size() && in(text[end], "hlLqjzt")) {
      ++end;
    }
    // The loop goes on one byte after this '%', so in "%y%d" the "%d" is still found.
    if (end >= text.size() || !in(text[end], "diouxXcsCSpneEfFgGaA")) {
      continue;  // no directive: a % of the text, such as "50 %"
    }
    // For "%5lu", the modifier runs from lengthStart to the conversion, which gives "l" and so
    // "unsigned long int".
    const std::string_view length(reinterpret_cast<const char*>(text.data()) + lengthStart,
                                  end - lengthStart);
    directive.arguments.push_back(valueType(static_cast<char>(text[end]), length));
    directive.offset = at;
    directive.size = end + 1 - at;
    found.push_back(std::move(directive));
    // The loop's increment then moves past the conversion character.
    at = end;
  }
  return found;
}

std::string printfListed(std::span<const uint8_t> text,
                         const std::vector<PrintfDirective>& directives) {
  if (directives.empty()) {
    return "none";
  }
  std::string listed;
  for (const PrintfDirective& directive : directives) {
    listed += listed.empty() ? "" : " ";
    listed.append(reinterpret_cast<const char*>(text.data()) + directive.offset, directive.size);
  }
  return listed;
}

// The source's types are flattened into one sequence. Then each type of the translation is checked
// against the next one in that sequence. A type that differs, or one past the end, gives kDiffer
// at that translation directive. Source "%s %d" against translation "%s" gives kFewer with 1;
// against "%d %s" it gives kDiffer at 0; "%*d" and "%d %d" count as the same.
PrintfComparison comparePrintf(const std::vector<PrintfDirective>& source,
                               const std::vector<PrintfDirective>& translation) {
  std::vector<std::string> wanted;
  for (const PrintfDirective& directive : source) {
    wanted.insert(wanted.end(), directive.arguments.begin(), directive.arguments.end());
  }
  size_t argument = 0;
  for (size_t i = 0; i < translation.size(); ++i) {
    for (const std::string& type : translation[i].arguments) {
      if (argument >= wanted.size() || wanted[argument] != type) {
        return {PrintfMatch::kDiffer, i};
      }
      ++argument;
    }
  }
  return {argument == wanted.size() ? PrintfMatch::kSame : PrintfMatch::kFewer, translation.size()};
}

}  // namespace kelbo
