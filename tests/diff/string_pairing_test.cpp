// How kelbo-diff pairs the strings of a language: by content, so that an insertion or a removal
// is one string and not a shift of every later one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/package_diff.h"

namespace kelbo {
namespace {

// The spans point into the caller's strings and are valid only while that vector lives unchanged.
std::vector<std::span<const uint8_t>> spans(const std::vector<std::string>& strings) {
  std::vector<std::span<const uint8_t>> out;
  for (const std::string& s : strings) {
    out.emplace_back(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  return out;
}

// The pairs as text: "~1>1" changed, "-2" removed, "+3" added (indices from 0).
std::string pairing(const std::vector<std::string>& old, const std::vector<std::string>& now) {
  std::string out;
  // Each pair sets only the indices its change needs: both for Changed, old for Removed, now for
  // Added. Dereferencing any other index is not allowed.
  for (const StringPairing& p : pairStrings(spans(old), spans(now))) {
    if (!out.empty()) {
      out += " ";
    }
    switch (p.change) {
      case StringChange::Changed:
        out += "~" + std::to_string(*p.old) + ">" + std::to_string(*p.now);
        break;
      case StringChange::Removed:
        out += "-" + std::to_string(*p.old);
        break;
      case StringChange::Added:
        out += "+" + std::to_string(*p.now);
        break;
    }
  }
  return out;
}

// Worked case: in "repeated strings", old {"OK","OK","Cancel"} against {"OK","Cancel"} keeps the
// first "OK" and "Cancel", so only old index 1 is removed. In "one moved to the end", a move shows
// as a removal plus an addition ("-0 +2"), not as changes.
TEST(StringPairing, MatchesByContent) {
  const struct {
    const char* what;
    std::vector<std::string> old;
    std::vector<std::string> now;
    std::string expected;
  } cases[] = {
      {"the same", {"a", "b", "c"}, {"a", "b", "c"}, ""},
      {"none before", {}, {"a", "b"}, "+0 +1"},
      {"none after", {"a", "b"}, {}, "-0 -1"},
      {"one changed", {"a", "b", "c"}, {"a", "B", "c"}, "~1>1"},
      {"one inserted first", {"a", "b", "c"}, {"x", "a", "b", "c"}, "+0"},
      {"one inserted inside", {"a", "b", "c", "d"}, {"a", "b", "x", "c", "d"}, "+2"},
      {"one removed last", {"a", "b", "c"}, {"a", "b"}, "-2"},
      {"an insertion and a change behind it",
       {"a", "b", "c", "d"},
       {"a", "x", "b", "c", "D"},
       "+1 ~3>4"},
      {"two changed in a row", {"a", "b", "c", "d"}, {"a", "B", "C", "d"}, "~1>1 ~2>2"},
      {"two replaced by three", {"a", "b", "c", "d"}, {"a", "x", "y", "z", "d"}, "~1>1 ~2>2 +3"},
      {"repeated strings", {"OK", "OK", "Cancel"}, {"OK", "Cancel"}, "-1"},
      {"one moved to the end", {"a", "b", "c"}, {"b", "c", "a"}, "-0 +2"},
  };
  // The case's name in `what` tells which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(pairing(c.old, c.now), c.expected) << c.what;
  }
}

// A long run of strings with nothing in common is paired by place, without a table of every
// pair.
TEST(StringPairing, LongStretchesArePairedByPlace) {
  std::vector<std::string> old;
  std::vector<std::string> now;
  // 3000 strings on each side with none equal, then one more on the new side.
  for (int i = 0; i < 3000; ++i) {
    old.push_back("old " + std::to_string(i));
    now.push_back("new " + std::to_string(i));
  }
  now.push_back("one more");
  const std::vector<StringPairing> pairs = pairStrings(spans(old), spans(now));
  // This must stop the test before pairs[3000] is read if fewer pairs came back. 3001 is 3000
  // pairs by place and one Added.
  ASSERT_EQ(pairs.size(), 3001u);
  EXPECT_EQ(pairs[2999].change, StringChange::Changed);
  EXPECT_EQ(*pairs[2999].old, 2999u);
  EXPECT_EQ(pairs[3000].change, StringChange::Added);
}

TEST(StringPairing, TheRoomAfterTheLastStringIsNoString) {
  // The 11 bytes are "Yes", a zero, a lone zero, "No", then four zeros. Each string keeps its zero
  // byte, so "Yes" is 4 bytes, the empty one 1 and "No" 3.
  const std::string segment("Yes\0\0No\0\0\0\0", 11);
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(segment.data()), segment.size());
  const std::vector<std::span<const uint8_t>> strings = splitStrings(bytes);
  ASSERT_EQ(strings.size(), 3u);  // "Yes", the empty string between, "No"; the rest is room
  EXPECT_EQ(strings[1].size(), 1u);
  EXPECT_EQ(strings[2].size(), 3u);
  // A last string with no zero byte after it keeps its bytes: "Unended" is 7.
  const std::string cut("Yes\0Unended", 11);
  EXPECT_EQ(splitStrings(std::span(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()))
                .back()
                .size(),
            7u);
  // Zeros alone are all room, so no string at all.
  const std::string zeros(5, '\0');
  EXPECT_TRUE(splitStrings(std::span(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size()))
                  .empty());
}

}  // namespace
}  // namespace kelbo
