#include "support/plain_json.h"

#include "main/layout_json.h"

namespace kelbo::test {

std::string plainLayoutJson(const Layout& layout, const PackageBytes& bytes) {
  const RunOutcome outcome = runOutcome(layout);
  const Piece* firmware = nullptr;
  for (const Piece* piece : outcome.pieces) {
    if (piece->checksum && !piece->seekFailure) {
      firmware = piece;
      break;
    }
  }
  Json pieces = Json::array();
  for (const Piece* piece : outcome.pieces) {
    pieces.push_back(pieceJson(*piece, layout.addressMap, layout.package.size, bytes));
  }
  const Json document{{"package", packageJson(layout.package, firmware)},
                      {"addressMap", addressMapJson(layout.addressMap)},
                      {"pieces", std::move(pieces)},
                      {"messages", outcome.messages},
                      {"status", outcome.status}};
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kelbo::test
