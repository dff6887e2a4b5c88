/*
 * Drives the phase writer through PhaseIo: each case builds a package in memory and calls
 * writePiece for one piece as RAW or TEXT. It then compares the created file, the printed text and
 * the log. RAW copies the range and, for a piece named exactly fw_all.bin, sets the final byte so
 * the written bytes sum to zero modulo 256; TEXT escapes the range. A negative position ends the
 * run with writePiece returning false, while a file that cannot be created is reported and passed
 * over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "package/layout.h"
#include "support/phase_io.h"

namespace kelbo {
namespace {

using build::Bytes;
using test::logWith;
using test::PhaseIo;

// head is taken by value, so callers can pass a braced list and get a fresh vector with tail
// appended.
Bytes joined(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes textBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Concatenates times copies of text; it builds the expected TEXT output for 40000 zero bytes.
Bytes repeated(const std::string& text, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) {
    all += text;
  }
  return textBytes(all);
}

// Describes one RAW extraction: the package bytes, the piece name and range, the expected file,
// the printed text, and the log line. In that line the name is padded to 21 columns, and pos and
// count are 8-digit hex, a negative count in two's complement.
struct RawCase {
  const char* label;
  Bytes package;
  std::string name;
  int32_t pos;
  int32_t count;
  Bytes file;
  std::string printed;
  std::string logLine;
};

TEST(ExtractRaw, CopiesWithChecksumTestOfTheFinalByte) {
  // Traced: 01 + 02 + 03 = 06, so the last byte becomes FA. With padding, 02 + 03 + FF + FF =
  // 203h, so it becomes FD. A single byte has nothing before it and becomes 00. A count of zero or
  // less still writes the one byte at pos, or FF past the end.
  const RawCase cases[] = {
      {"wrong checksum of the firmware image is corrected",
       {0x01, 0x02, 0x03, 0x9C},
       "fw_all.bin",
       0,
       4,
       {0x01, 0x02, 0x03, 0xFA},
       "CRC corrected from 9C to FA\n",
       "fw_all.bin           00000000 00000004 FF"},
      {"firmware image inside the package",
       {0xAA, 0x01, 0x02, 0x03, 0x9C, 0xBB},
       "fw_all.bin",
       1,
       4,
       {0x01, 0x02, 0x03, 0xFA},
       "CRC corrected from 9C to FA\n",
       "fw_all.bin           00000001 00000004 FF"},
      {"right checksum is copied silently",
       {0x01, 0x02, 0x03, 0xFA},
       "fw_all.bin",
       0,
       4,
       {0x01, 0x02, 0x03, 0xFA},
       "",
       "fw_all.bin           00000000 00000004 FF"},
      {"header is never corrected",
       {0x01, 0x02, 0x03, 0x9C},
       "header.bin",
       0,
       4,
       {0x01, 0x02, 0x03, 0x9C},
       "",
       "header.bin           00000000 00000004 FF"},
      {"font is never corrected",
       {0x01, 0x02, 0x03, 0x9C},
       "font001.bin",
       0,
       4,
       {0x01, 0x02, 0x03, 0x9C},
       "",
       "font001.bin          00000000 00000004 FF"},
      {"the name is compared case-sensitively",
       {0x01, 0x02, 0x03, 0x9C},
       "FW_ALL.BIN",
       0,
       4,
       {0x01, 0x02, 0x03, 0x9C},
       "",
       "FW_ALL.BIN           00000000 00000004 FF"},
      {"count 1: the byte alone is the checksum",
       {0x05},
       "fw_all.bin",
       0,
       1,
       {0x00},
       "CRC corrected from 05 to 00\n",
       "fw_all.bin           00000000 00000001 FF"},
      {"count 1 with a zero byte",
       {0x00},
       "fw_all.bin",
       0,
       1,
       {0x00},
       "",
       "fw_all.bin           00000000 00000001 FF"},
      {"count 0 writes the byte at pos",
       {0x0A, 0x0B, 0x0C},
       "loader.bin",
       2,
       0,
       {0x0C},
       "",
       "loader.bin           00000002 00000000 FF"},
      {"count 0 tests that byte against 0",
       {0x0A, 0x0B, 0x0C},
       "fw_all.bin",
       1,
       0,
       {0x00},
       "CRC corrected from 0B to 00\n",
       "fw_all.bin           00000001 00000000 FF"},
      {"negative count writes the byte at pos",
       {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
       "loader.bin",
       5,
       -3,
       {0x0F},
       "",
       "loader.bin           00000005 FFFFFFFD FF"},
      {"count 0 past the end",
       {0x01},
       "loader.bin",
       4,
       0,
       {0xFF},
       "",
       "loader.bin           00000004 00000000 FF"},
      {"range past the end is padded with FF",
       {0x01, 0x02, 0x03},
       "font001.bin",
       1,
       5,
       {0x02, 0x03, 0xFF, 0xFF, 0xFF},
       "",
       "font001.bin          00000001 00000005 FF"},
      {"padding counts in the checksum",
       {0x01, 0x02, 0x03},
       "fw_all.bin",
       1,
       5,
       {0x02, 0x03, 0xFF, 0xFF, 0xFD},
       "CRC corrected from FF to FD\n",
       "fw_all.bin           00000001 00000005 FF"},
      {"range wholly past the end",
       {0x01, 0x02, 0x03},
       "font001.bin",
       10,
       3,
       {0xFF, 0xFF, 0xFF},
       "",
       "font001.bin          0000000A 00000003 FF"},
      {"long padding",
       {0x01, 0x02},
       "bootseg.bin",
       0,
       200000,
       joined({0x01, 0x02}, Bytes(199998, 0xFF)),
       "",
       "bootseg.bin          00000000 00030D40 FF"},
  };
  // SCOPED_TRACE tags failures with the case label, and each case gets a fresh PhaseIo so files
  // and logs do not carry over.
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.label);
    PhaseIo phase(c.package);
    EXPECT_TRUE(phase.writePiece(c.name, c.pos, c.count, ExtractKind::RAW));
    EXPECT_EQ(phase.dir().read(c.name), c.file);
    EXPECT_EQ(phase.printed(), c.printed);
    EXPECT_EQ(phase.logText(), logWith({c.logLine}));
  }
}

// Describes one TEXT extraction; the piece name is fixed and nothing is ever printed.
struct TextCase {
  const char* label;
  Bytes package;
  int32_t pos;
  int32_t count;
  Bytes file;
  std::string logLine;
};

TEST(ExtractText, EscapesNulTerminatedStrings) {
  // Each zero byte becomes \0 then CR LF, and tab, LF and CR become \t, \n and \r. Other bytes
  // below 20h become \xNN in upper-case hex. Bytes from 20h up, backslash and 7Fh–FFh included,
  // are copied unchanged. Unlike RAW, a count of zero or less writes nothing.
  const TextCase cases[] = {
      {"two strings",
       {0x41, 0x42, 0x00, 0x43, 0x09, 0x44, 0x00},
       0,
       7,
       {0x41, 0x42, 0x5C, 0x30, 0x0D, 0x0A, 0x43, 0x5C, 0x74, 0x44, 0x5C, 0x30, 0x0D, 0x0A},
       "lang_001.txt         00000000 00000007 FF"},
      {"every escape class",
       {0x00, 0x09, 0x0A, 0x0D, 0x01, 0x08, 0x0B, 0x0C, 0x0E, 0x1B, 0x1F, 0x20, 0x41, 0x5C, 0x7E,
        0x7F, 0x80, 0xFF},
       0,
       18,
       joined(textBytes("\\0\r\n\\t\\n\\r\\x01\\x08\\x0B\\x0C\\x0E\\x1B\\x1F A\\~"),
              {0x7F, 0x80, 0xFF}),
       "lang_001.txt         00000000 00000012 FF"},
      {"a range inside the package",
       {0x41, 0x42, 0x00, 0x43, 0x44, 0x00},
       3,
       2,
       textBytes("CD"),
       "lang_001.txt         00000003 00000002 FF"},
      {"count 0 gives an empty file",
       {0x41, 0x42, 0x00},
       1,
       0,
       {},
       "lang_001.txt         00000001 00000000 FF"},
      {"negative count gives an empty file",
       {0x41, 0x42, 0x00, 0x43, 0x44, 0x00},
       4,
       -2,
       {},
       "lang_001.txt         00000004 FFFFFFFE FF"},
      {"output longer than one write block", Bytes(40000, 0x00), 0, 40000,
       repeated("\\0\r\n", 40000), "lang_001.txt         00000000 00009C40 FF"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    PhaseIo phase(c.package);
    EXPECT_TRUE(phase.writePiece("lang_001.txt", c.pos, c.count, ExtractKind::TEXT));
    EXPECT_EQ(phase.dir().read("lang_001.txt"), c.file);
    EXPECT_EQ(phase.printed(), "");
    EXPECT_EQ(phase.logText(), logWith({c.logLine}));
  }
}

// failedAt is the position writePiece reports as its seek failure; logColumns are the pos, count
// and last columns of the log line.
struct SeekCase {
  const char* label;
  int32_t pos;
  int32_t count;
  int32_t failedAt;
  std::string logColumns;
};

TEST(ExtractSeek, NegativePositionEndsTheRunAfterLogLineAndEmptyFile) {
  // Traced from the cases: a negative pos fails at pos itself, −5, though −5 + 10 is positive.
  // Otherwise the end pos + count fails when it is negative in 32 bits, as in 3 − 4 = −1 and
  // 7FFFFFF0h + 20h = 80000010h.
  const SeekCase cases[] = {
      {"end of range before the start", 0, -1, -1, "00000000 FFFFFFFF FF"},
      {"end of range just negative", 3, -4, -1, "00000003 FFFFFFFC FF"},
      {"negative pos", -5, 10, -5, "FFFFFFFB 0000000A FF"},
      {"end of range wraps past 2^31", 0x7FFFFFF0, 0x20, static_cast<int32_t>(0x80000010u),
       "7FFFFFF0 00000020 FF"},
  };
  for (const SeekCase& c : cases) {
    // Both kinds fail the same way: false is returned, the file exists and is empty, and the
    // message prints the position as unsigned upper-case hex.
    for (ExtractKind kind : {ExtractKind::RAW, ExtractKind::TEXT}) {
      SCOPED_TRACE(std::string(c.label) + (kind == ExtractKind::RAW ? " RAW" : " TEXT"));
      PhaseIo phase(Bytes(16, 0x11));
      EXPECT_FALSE(phase.writePiece("piece.bin", c.pos, c.count, kind));
      EXPECT_EQ(phase.writer().seekFailure(), c.failedAt);
      EXPECT_TRUE(phase.dir().exists("piece.bin"));
      EXPECT_EQ(phase.dir().read("piece.bin"), Bytes{});
      char printed[64];
      std::snprintf(printed, sizeof printed, "fseek Error at pos %Xh\n",
                    static_cast<unsigned>(c.failedAt));
      EXPECT_EQ(phase.printed(), printed);
      EXPECT_EQ(phase.logText(), logWith({"piece.bin            " + c.logColumns}));
    }
  }
}

TEST(ExtractOpenError, LogsThePieceReportsAndGoesOn) {
  for (ExtractKind kind : {ExtractKind::RAW, ExtractKind::TEXT}) {
    PhaseIo phase({0x41, 0x42, 0x00});
    // A directory under the piece's name makes creating that file fail.
    std::filesystem::create_directory(phase.dir() / "taken");
    // No positioning is made for a piece whose file cannot be created, so even a negative pos
    // does not end the run.
    EXPECT_TRUE(phase.writePiece("taken", -1, 2, kind));
    EXPECT_TRUE(phase.writePiece("next.bin", 0, 2, kind));
    // The open error is printed, yet the piece is still logged with its pos and count, and the
    // next piece is written normally.
    EXPECT_EQ(phase.printed(), "File [taken] open error\n");
    EXPECT_EQ(phase.dir().read("next.bin"), (Bytes{0x41, 0x42}));
    EXPECT_EQ(phase.logText(), logWith({"taken                FFFFFFFF 00000002 FF",
                                        "next.bin             00000000 00000002 FF"}));
  }
}

TEST(ExtractName, NumberedNames) {
  // numberedName fills %03d like printf: it pads to three digits but never cuts, so 1000 stays
  // four digits.
  EXPECT_EQ(numberedName("lang_%03d.txt", 7), "lang_007.txt");
  EXPECT_EQ(numberedName("font%03d.bin", 1000), "font1000.bin");
}

}  // namespace
}  // namespace kelbo
