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

LanguageStrings splitLanguageSegment(std::span<const uint8_t> segment) {
  LanguageStrings result;
  size_t end = segment.size();
  while (end > 0 && segment[end - 1] == 0) {
    --end;
  }
  if (end == 0) {
    return result;  // only zero bytes: no string
  }
  // The last non-empty string keeps its zero byte where it has one.
  result.used = end < segment.size() ? end + 1 : end;
  size_t start = 0;
  for (size_t at = 0; at < end; ++at) {
    if (segment[at] == 0) {
      result.strings.push_back(segment.subspan(start, at - start));
      start = at + 1;
    }
  }
  result.strings.push_back(segment.subspan(start, end - start));
  return result;
}

}  // namespace kelbo
