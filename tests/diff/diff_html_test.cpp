// kelbo-diff --html: how a string's characters are shown and marked.
#include "diff/diff_html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelbo {
namespace {

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(DiffHtml, StringsAreShownACharacterAtATimeAndMarkedWhereTheyDiffer) {
  struct Case {
    std::string old;
    std::string now;
    std::string oldHtml;
    std::string newHtml;
  };
  const std::vector<Case> cases{
      {"Same", std::string("Same\0", 5), "Same", "Same"},
      {"Menu", "Menus", "Menu", "Menu<ins>s</ins>"},
      {"a<b>&\"'", "a<b>", "a&lt;b&gt;<del>&amp;&quot;&#39;</del>", "a&lt;b&gt;"},
      // A tab and DEL in the text form of lang_NNN.txt; an overlong form, a cut character and a
      // lone continuation byte as \xHH, byte by byte.
      {"a\tb\x7F", "a\tc\x7F",
       "a<span class=\"byte\">\\t</span><del>b</del><span class=\"byte\">\\x7F</span>",
       "a<span class=\"byte\">\\t</span><ins>c</ins><span class=\"byte\">\\x7F</span>"},
      {"\xC0\x80", "\xC0\x81",
       "<span class=\"byte\">\\xC0</span><del><span class=\"byte\">\\x80</span></del>",
       "<span class=\"byte\">\\xC0</span><ins><span class=\"byte\">\\x81</span></ins>"},
      {"\xE2\x82", "\xE2\x82\xAC",
       "<del><span class=\"byte\">\\xE2</span><span class=\"byte\">\\x82</span></del>",
       "<ins>\xE2\x82\xAC</ins>"},
      {"\x80", "x", "<del><span class=\"byte\">\\x80</span></del>", "<ins>x</ins>"},
      // Characters of four bytes differ whole, never in part.
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x81!", "<del>\xF0\x9F\x98\x80</del>!",
       "<ins>\xF0\x9F\x98\x81</ins>!"},
      // The common beginning and end never overlap.
      {"aa", "aaa", "aa", "aa<ins>a</ins>"},
  };
  for (const Case& c : cases) {
    const auto [oldHtml, newHtml] = markedStrings(bytesOf(c.old), bytesOf(c.now));
    EXPECT_EQ(oldHtml, c.oldHtml) << c.old;
    EXPECT_EQ(newHtml, c.newHtml) << c.now;
  }
}

}  // namespace
}  // namespace kelbo
