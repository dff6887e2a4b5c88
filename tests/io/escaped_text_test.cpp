/*
 * Tests the byte-to-text rendering, in which bytes from 0x20 up stand as they are, tab, line feed
 * and carriage return become \t, \n and \r, zero becomes \0 and then CR LF, and every other
 * control byte becomes \x with two upper-case hex digits. renderTextBlock fills a fixed buffer and
 * moves the span past what it used, so blocks joined in order must equal renderText of the whole.
 * isRenderingOf must accept only that exact text.
 */
#include "io/escaped_text.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace kelbo {
namespace {

using namespace std::string_literals;

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<uint8_t> everyByte() {
  std::vector<uint8_t> all(256);
  for (unsigned byte = 0; byte < 256; ++byte) {
    all[byte] = static_cast<uint8_t>(byte);
  }
  return all;
}

TEST(EscapedText, RendersEveryByteValue) {
  std::string expected =
      "\\0\r\n\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t\\n\\x0B\\x0C\\r"
      "\\x0E\\x0F\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\x1B"
      "\\x1C\\x1D\\x1E\\x1F";
  for (unsigned byte = 0x20; byte < 256; ++byte) {
    expected += static_cast<char>(byte);
  }
  EXPECT_EQ(renderText(everyByte()), expected);
  EXPECT_EQ(renderText({}), "");
  EXPECT_EQ(renderText(bytesOf("AB\0C\tD\0"s)), "AB\\0\r\nC\\tD\\0\r\n");
}

TEST(EscapedText, BlocksOfAnySizeGiveTheSameText) {
  std::vector<uint8_t> bytes;
  for (int round = 0; round < 5; ++round) {
    // Five reversed runs of all 256 values, 1280 bytes, so that each form meets the block borders
    // at many offsets.
    const std::vector<uint8_t> all = everyByte();
    bytes.insert(bytes.end(), all.rbegin(), all.rend());
  }
  const std::string whole = renderText(bytes);
  // The smallest size is 4, the length of the longest forms: \0 with its CR LF, and \x with two
  // digits.
  for (size_t blockSize : {4, 5, 6, 7, 9, 64, 1000}) {
    SCOPED_TRACE(blockSize);
    std::vector<uint8_t> block(blockSize);
    std::string joined;
    // The loop ends only because renderTextBlock shortens rest by the bytes it rendered.
    for (std::span<const uint8_t> rest = bytes; !rest.empty();) {
      const size_t written = renderTextBlock(rest, block);
      ASSERT_GT(written, 0u);
      ASSERT_LE(written, blockSize);
      // A block is passed on only when the next byte's form no longer fits.
      if (!rest.empty()) {
        EXPECT_GT(textEscapes()[rest[0]].size, blockSize - written);
      }
      joined.append(reinterpret_cast<const char*>(block.data()), written);
    }
    EXPECT_EQ(joined, whole);
  }
}

TEST(EscapedText, RecognisesOnlyTheExactRendering) {
  const std::string segment = "a\\tb\0\x1B\0"s;
  const std::string text = renderText(bytesOf(segment));
  ASSERT_EQ(text, "a\\tb\\0\r\n\\x1B\\0\r\n");
  EXPECT_TRUE(isRenderingOf(bytesOf(text), bytesOf(segment)));
  EXPECT_TRUE(isRenderingOf({}, {}));
  const struct {
    const char* label;
    std::string text;
  } others[] = {
      {"a line end missing", text.substr(0, text.size() - 2)},
      {"one byte more", text + "x"},
      {"LF line ends", "a\\tb\\0\n\\x1B\\0\n"},
      {"lower-case hex", "a\\tb\\0\r\n\\x1b\\0\r\n"},
      {"empty", ""},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.label);
    EXPECT_FALSE(isRenderingOf(bytesOf(other.text), bytesOf(segment)));
  }
  // Text that is not empty is no rendering of nothing.
  EXPECT_FALSE(isRenderingOf(bytesOf("x"s), {}));
}

}  // namespace
}  // namespace kelbo
