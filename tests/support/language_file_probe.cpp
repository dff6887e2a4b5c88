/*
 * Feeds fuzz input to decodeLanguageFile and aborts on any broken rule. probeLanguageFile cuts the
 * input into segment, count and file. It first checks that kelbo's own rendering of the segment
 * decodes back unchanged. It then decodes the file and checks the bounds of every warning and
 * problem, or, on success, the shape of the new segment, which must round-trip as well.
 */
#include "support/language_file_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "io/escaped_text.h"
#include "pack/language_file.h"

namespace kelbo {

namespace {

using Bytes = std::span<const uint8_t>;

void require(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "language file decoder: %s\n", rule);
    std::abort();
  }
}

bool same(Bytes a, const std::vector<uint8_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// What kelbo writes for a segment must decode to that segment, unchanged.
void requireRoundTrip(Bytes segment, int32_t count) {
  const std::string text = renderText(segment);
  const LanguageDecoding back = decodeLanguageFile(
      segment, count, Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  require(back.ok(), "kelbo's own rendering has a problem");
  require(same(segment, back.segment.bytes), "kelbo's own rendering decodes to other bytes");
  require(back.segment.stringsChanged == 0, "kelbo's own rendering changes strings");
}

}  // namespace

void probeLanguageFile(Bytes input) {
  Bytes segment;
  int32_t count = 0;
  Bytes file = input;
  if (input.size() >= 3) {
    const uint8_t mode = input[0];
    // The length is clamped to the bytes behind the 3-byte prefix. The file is whatever follows
    // the segment, even when the mode then drops the segment: mode 0x0B with length 5 gives count
    // -3, no segment, and a file that starts at byte 8.
    const size_t length = std::min<size_t>(input[1] | (input[2] << 8), input.size() - 3);
    segment = input.subspan(3, length);
    file = input.subspan(3 + length);
    switch (mode & 3) {
      case 2:
        segment = {};
        count = 0;
        break;
      case 3:
        segment = {};
        // The six higher bits n give -1 - n, so 0 gives -1 and 62 gives -63, while 63 stands for
        // the lowest int32_t.
        count = (mode >> 2) == 63 ? std::numeric_limits<int32_t>::min() : -1 - (mode >> 2);
        break;
      default:
        count = static_cast<int32_t>(segment.size());
        break;
    }
  }

  requireRoundTrip(segment, count);
  const LanguageDecoding decoded = decodeLanguageFile(segment, count, file);
  // A file with k newlines has k + 1 lines, so a warning may name the line after the last newline.
  const size_t lines = static_cast<size_t>(std::count(file.begin(), file.end(), '\n')) + 1;
  // Both lists may hold one entry more than kMaxLanguageProblems.
  require(decoded.warnings.size() <= kMaxLanguageProblems + 1, "too many warnings listed");
  for (const LanguageProblem& warning : decoded.warnings) {
    require(!warning.message.empty(), "a warning without a message");
    require(warning.line <= lines, "a warning on a line past the end of the file");
    // A warning of what a string lacks at its end points just past its last byte.
    require(warning.column <= file.size() + 1, "a warning in a column past the end of the file");
  }
  if (!decoded.ok()) {
    require(decoded.problems.size() <= kMaxLanguageProblems + 1, "too many problems listed");
    for (const LanguageProblem& problem : decoded.problems) {
      require(!problem.message.empty(), "a problem without a message");
      require(problem.line <= lines, "a problem on a line past the end of the file");
      require(problem.column <= file.size(), "a problem in a column past the end of the file");
    }
    return;
  }
  const LanguageSegment& result = decoded.segment;
  require(result.bytes.size() == segment.size(), "the new segment has another length");
  require(result.room <= segment.size(), "more room than the segment");
  require((result.stringsChanged == 0) == same(segment, result.bytes),
          "strings changed, but not the bytes, or the other way round");
  // room counts the trailing bytes of the new segment that are left free, and each of them must be
  // zero.
  require(std::all_of(result.bytes.end() - static_cast<std::ptrdiff_t>(result.room),
                      result.bytes.end(), [](uint8_t byte) { return byte == 0; }),
          "the room is not zero bytes");
  // The decoded segment, under the same count, must also survive kelbo's rendering and decoding
  // unchanged.
  requireRoundTrip(result.bytes, count);
}

}  // namespace kelbo
