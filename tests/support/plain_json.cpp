/*
 * Builds the --json document for a finished layout as one tree. It takes the run's outcome, picks
 * the piece whose checksum feeds the package facts, turns each piece into JSON and adds how many
 * bytes the package lacks. It prints everything at once.
 */
#include "support/plain_json.h"

#include <algorithm>

#include "main/diagnostics.h"
#include "main/layout_json.h"
#include "package/segment_record.h"
#include "package/split_package.h"

namespace kelbo::test {

namespace {

// How many bytes the package lacks: past its end, the farthest of the pieces that reach past it
// and of a segment record that it cuts short, less its size.
int64_t missingBytes(const Layout& layout, const RunOutcome& outcome) {
  const PackageFacts& facts = layout.package;
  const int64_t size = facts.size;
  int64_t end = size;
  // Only pieces that paddedWithFF reports as read past the end push the end out.
  for (const Piece* piece : outcome.pieces) {
    if (paddedWithFF(*piece, size)) {
      // A count of 0 or 1 still reaches one byte: a piece at 100 with count 0 ends at 101.
      end = std::max(end, int64_t{piece->pos} + (piece->count > 1 ? piece->count : 1));
    }
  }
  const auto cutRecord = [&](int64_t at) {
    if (at >= 0 && at + SegmentRecord::kSize > size) {
      end = std::max<int64_t>(end, at + SegmentRecord::kSize);
    }
  };
  // The magic matched but no first record was read, so that record is the one cut short.
  if (facts.magic == kPackageMagic && !facts.firstRecord) {
    cutRecord(kFirstRecordOffset);
  }
  // A second record is sought only behind a consistent first one, after the header region and its
  // payload.
  if (facts.firstRecord && facts.firstRecord->consistent() && !facts.secondRecord) {
    cutRecord(int64_t{kHeaderRegionSize} + facts.firstRecord->payloadSize);
  }
  return end - size;
}

}  // namespace

std::string plainLayoutJson(const Layout& layout, const PackageBytes& bytes) {
  const RunOutcome outcome = runOutcome(layout);
  const Piece* firmware = nullptr;
  for (const Piece* piece : outcome.pieces) {
    // The first piece with a checksum whose seek did not fail gives the firmware facts; without
    // one, firmware stays null.
    if (piece->checksum && !piece->seekFailure) {
      firmware = piece;
      break;
    }
  }
  Json pieces = Json::array();
  for (const Piece* piece : outcome.pieces) {
    pieces.push_back(pieceJson(*piece, layout.addressMap, layout.package.size, bytes));
  }
  const Json document{{"version", 1},
                      {"package", packageJson(layout.package, firmware)},
                      {"addressMap", addressMapJson(layout.addressMap)},
                      {"pieces", std::move(pieces)},
                      {"messages", outcome.messages},
                      {"status", outcome.status},
                      {"missingBytes", missingBytes(layout, outcome)}};
  // Indented by two spaces, with non-ASCII kept as it is; invalid UTF-8 is replaced instead of
  // throwing.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kelbo::test
