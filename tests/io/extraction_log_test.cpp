/*
 * Tests the log line's columns: the name padded to 20 characters and a space, then the position
 * and the count as eight upper-case hex digits of their 32-bit pattern, then the last argument as
 * two hex digits. A negative count of -0x3F00 shows as FFFFC100. A longer name is kept whole and
 * pushes the later columns right. The log file starts with its header and ends each line in CR LF.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/extraction_log.h"
#include "support/log_header.h"
#include "support/phase_io.h"

namespace kelbo {
namespace {

TEST(LogLine, ColumnsOfTheWorkedExample) {
  EXPECT_EQ(formatLogLine("fw_all.bin", 0x3404B, 0x1F0000, 255),
            "fw_all.bin           0003404B 001F0000 FF");
}

struct LineCase {
  const char* label;
  std::string name;
  int32_t pos;
  int32_t count;
  std::string line;
};

TEST(LogLine, NameColumnAndThe32BitPatternOfEachNumber) {
  const LineCase cases[] = {
      {"header", "header.bin", 0, 0x3C, "header.bin           00000000 0000003C FF"},
      {"loader", "loader.bin", 0x3C, 0x30000, "loader.bin           0000003C 00030000 FF"},
      {"boot segment", "bootseg.bin", 0x3003C, 0x4000, "bootseg.bin          0003003C 00004000 FF"},
      {"negative count", "loader.bin", 0x3C, -0x3F00, "loader.bin           0000003C FFFFC100 FF"},
      {"negative pos", "piece", -16068, 1, "piece                FFFFC13C 00000001 FF"},
      {"largest values", "x", INT32_MAX, INT32_MIN, "x                    7FFFFFFF 80000000 FF"},
      {"empty name", "", 0, 0, "                     00000000 00000000 FF"},
      {"name of 20 characters", "abcdefghijklmnopqrst", 1, 2,
       "abcdefghijklmnopqrst 00000001 00000002 FF"},
      {"longer name shifts the columns", "abcdefghijklmnopqrstuvw", 1, 2,
       "abcdefghijklmnopqrstuvw 00000001 00000002 FF"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(formatLogLine(c.name, c.pos, c.count, 255), c.line);
  }
}

TEST(LogFile, HeaderTitlesStandOverTheirColumnsAndLinesEndInCrLf) {
  test::PhaseIo phase({});
  phase.log().writeLine("fw_all.bin", 0x3404B, 0x1F0000, 255);
  const std::string text = phase.logText();
  EXPECT_EQ(text, test::kLogHeader + "fw_all.bin           0003404B 001F0000 FF\r\n");
  // The header is the text before the first carriage return.
  const std::string header = text.substr(0, text.find('\r'));
  // 21 is the 20-character name column plus its space; MAX_SIZE then sits at 21 + 8 + 1 = 30 and
  // GAP at 30 + 8 + 1 = 39.
  EXPECT_EQ(header.find("OFFSET"), 21u);
  EXPECT_EQ(header.find("MAX_SIZE"), 30u);
  EXPECT_EQ(header.find("GAP"), 39u);
}

}  // namespace
}  // namespace kelbo
