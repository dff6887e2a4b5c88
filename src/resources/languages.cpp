#include "resources/languages.h"

#include "io/wrap32.h"

namespace kelbo {

bool extractLanguages(const PackageReader& package, const AddressMap& map, int32_t fwStart,
                      int32_t fileSize, LayoutSink& sink) {
  int32_t segStart = map.strSegOffset;
  int64_t cursor = map.strRefOffset;
  for (int n = 1; n <= kMaxLanguages; ++n) {
    cursor += 8;
    const std::optional<uint32_t> word = package.le32At(cursor);
    if (!word) {
      return true;
    }
    const int32_t nextStart = add32(static_cast<int32_t>(*word), map.addrDelta);
    if (nextStart < fwStart || nextStart > fileSize) {
      return true;
    }
    Piece language = Piece::at(numberedName("lang_%03d.txt", n), ExtractKind::TEXT, segStart,
                               sub32(nextStart, segStart));
    language.detail = LanguageDetail{static_cast<int32_t>(cursor), *word};
    if (!sink.step(language)) {
      return false;
    }
    segStart = nextStart;
  }
  return true;
}

}  // namespace kelbo
