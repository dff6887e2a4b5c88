// kelbo-diff's words for a string: the text form of its line in lang_NNN.txt, cut visibly when
// long, never inside the form of a byte or a UTF-8 character.
#include <gtest/gtest.h>

#include <string>

#include "diff/diff_text.h"

namespace kelbo {
namespace {

std::string shown(const std::string& bytes, std::optional<size_t> limit) {
  return stringText(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), limit);
}

TEST(DiffText, StringsInTheFormOfTheLanguageFile) {
  const struct {
    std::string bytes;
    std::optional<size_t> limit;
    std::string expected;
  } cases[] = {
      {std::string("Videos\0", 7), std::nullopt, "Videos\\0"},
      {std::string("Tab\there\nend\x1B\0", 14), std::nullopt, "Tab\\there\\nend\\x1B\\0"},
      {"Unended", std::nullopt, "Unended"},
      {std::string("Videos\0", 7), 8, "Videos\\0"},
      // The zero byte's form always fits; the other bytes only within the limit.
      {std::string("Videos\0", 7), 6, "Videos\\0"},
      {std::string("Videos\0", 7), 5, "Video... (2 more bytes)"},
      // Never inside an escape: \x1B takes four characters or none.
      {std::string("ab\x1B"
                   "cd\0",
                   6),
       4, "ab... (4 more bytes)"},
      // A character beyond ASCII counts one and is never cut: the text stays UTF-8.
      {std::string("Zdjęcia\0", 9), 4, "Zdję... (4 more bytes)"},
      {std::string("Zdjęcia\0", 9), 3, "Zdj... (6 more bytes)"},
      {std::string(70, 'x') + "ЯЯЯЯЯ", kShownStringLength,
       std::string(70, 'x') + "ЯЯ... (6 more bytes)"},
      {"Ж" + std::string(80, 'x'), 2, "Жx... (79 more bytes)"},
      {std::string(100, 'x') + '\0', kShownStringLength,
       std::string(kShownStringLength, 'x') + "... (29 more bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.bytes, c.limit), c.expected);
  }
  // A string read in part: the bytes past what was read count, and it is always cut.
  const std::string head = "Abc";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(head.data()), 3);
  EXPECT_EQ(stringText(bytes, 10, 5), "Abc... (5 more bytes)");
  EXPECT_EQ(stringText(bytes, 2, 5), "Ab... (6 more bytes)");
}

TEST(DiffText, Summary) {
  EXPECT_EQ(diffSummary({}), "0 differences");
  DiffCounts counts;
  counts.pieces = 1;
  counts.strings = 2;
  counts.fonts = 1;
  EXPECT_EQ(diffSummary(counts), "4 differences: 1 piece, 2 strings, 1 font");
}

}  // namespace
}  // namespace kelbo
