// The console's line writer for scan candidates against printf, across its batch borders and
// the stream's block borders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "io/console.h"

namespace kelbo {
namespace {

std::string printfLines(const char* format, const std::vector<int32_t>& values) {
  std::string text;
  char line[128];
  for (const int32_t value : values) {
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(value));
    text += line;
  }
  return text;
}

std::vector<int32_t> someValues(size_t count) {
  std::mt19937 random(static_cast<unsigned>(count));
  std::vector<int32_t> values(count);
  for (size_t i = 0; i < count; ++i) {
    values[i] = static_cast<int32_t>(random());
  }
  if (count > 2) {
    values[0] = 0;
    values[1] = -1;  // FFFFFFFF
    values[2] = INT32_MIN;
  }
  return values;
}

TEST(ConsoleHexLines, AreThoseOfPrintfForEveryCountAndShape) {
  struct Case {
    const char* before;
    const char* after;
    size_t count;
  };
  const std::string longBefore(40, 'x');  // past the line template: one value at a time
  const Case cases[] = {
      {"Found: ", "h\n", 0},
      {"Found: ", "h\n", 1},
      {"Found: ", "h\n", 4095},
      {"Found: ", "h\n", 4096},
      {"Found: ", "h\n", 4097},
      {"Found: ", "h\n", 20000},
      {"", "", 9},
      {longBefore.c_str(), "!\n", 5000},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> values = someValues(c.count);
    const std::string format = std::string(c.before) + "%08X" + c.after;
    Console console;
    console.print("<");
    console.printHex8Lines(c.before, values, c.after);
    console.print(">");
    EXPECT_EQ(console.text(), "<" + printfLines(format.c_str(), values) + ">")
        << c.count << " values after \"" << c.before << "\"";
  }
}

std::string readAll(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string written;
  char block[4096];
  for (size_t got; (got = std::fread(block, 1, sizeof block, stream)) > 0;) {
    written.append(block, got);
  }
  return written;
}

// A console with a printer of its own writes the same bytes in the same order: text, candidate
// lines of every template, text larger than its room and batches of candidates far past the
// size it hands over at. What it printed before a flush is in the stream when flush returns.
TEST(ConsoleBackground, WritesWhatWasPrintedInOrder) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  std::mt19937 random(20261217);
  const std::string longBefore(40, 'y');
  const std::string bigText(300000, 't');
  std::string expected;
  {
    Console console(stream, Console::Background{});
    for (int round = 0; round < 60; ++round) {
      switch (random() % 4) {
        case 0: {
          const std::vector<int32_t> values = someValues(random() % 40000);
          console.printHex8Lines("Found: ", values, "h\n");
          expected += printfLines("Found: %08Xh\n", values);
          break;
        }
        case 1: {
          const std::vector<int32_t> values = someValues(random() % 100);
          console.printHex8Lines(longBefore, values, "!\n");
          expected += printfLines((longBefore + "%08X!\n").c_str(), values);
          break;
        }
        case 2:
          console.printf("line %d\n", round);
          expected += "line " + std::to_string(round) + "\n";
          break;
        default: {
          const std::string text = bigText.substr(0, random() % bigText.size());
          console.print(text);
          expected += text;
          break;
        }
      }
      if (round == 30) {
        console.flush();
        ASSERT_EQ(readAll(stream), expected);
        std::fseek(stream, 0, SEEK_END);
      }
    }
  }
  EXPECT_EQ(readAll(stream), expected);
  std::fclose(stream);
}

TEST(ConsoleHexLines, ReachAStreamWhole) {
  // Far more than the stream's block: written out in pieces, nothing lost or doubled.
  const std::vector<int32_t> values = someValues(50000);
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    Console console(stream);
    console.print("start\n");
    console.printHex8Lines("Found: ", values, "h\n");
    console.print("end\n");
  }
  std::rewind(stream);
  std::string written;
  char block[4096];
  for (size_t got; (got = std::fread(block, 1, sizeof block, stream)) > 0;) {
    written.append(block, got);
  }
  std::fclose(stream);
  EXPECT_EQ(written, "start\n" + printfLines("Found: %08Xh\n", values) + "end\n");
}

}  // namespace
}  // namespace kelbo
