/*
 * Checks one log line: a padded name, position and size as eight hex digits, a hex byte.
 */
#include <gtest/gtest.h>

#include "io/extraction_log.h"

namespace kelbo {
namespace {

TEST(LogLine, ColumnsOfTheWorkedExample) {
  EXPECT_EQ(formatLogLine("fw_all.bin", 0x3404B, 0x1F0000, 255),
            "fw_all.bin           0003404B 001F0000 FF");
}

}  // namespace
}  // namespace kelbo
