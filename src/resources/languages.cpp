/*
 * Cuts the string area into one piece per language and counts each segment's strings. The
 * reference table gives each language's end as the next one's start. LanguageCounter keeps only
 * running totals, and splitLanguageSegment runs it over a whole segment to learn where to stop
 * splitting.
 */
#include "resources/languages.h"

#include <algorithm>

#include "io/wrap32.h"

namespace kelbo {

bool extractLanguages(const PackageReader& package, const AddressMap& map, int32_t fwStart,
                      int32_t fileSize, LayoutSink& sink) {
  int32_t segStart = map.strSegOffset;
  int64_t cursor = map.strRefOffset;
  for (int n = 1; n <= kMaxLanguages; ++n) {
    // Entries are 8 bytes apart, so the first word read is at strRefOffset + 8. Each word, shifted
    // by addrDelta, ends this language and starts the next: with strSegOffset 0x2000 and a word
    // leading to 0x2400, lang_001 is 0x400 bytes.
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

void LanguageCounter::add(std::span<const uint8_t> block) {
  size_t end = block.size();
  while (end > 0 && block[end - 1] == 0) {
    --end;
  }
  const auto zerosIn = [](std::span<const uint8_t> bytes) {
    return static_cast<int64_t>(std::count(bytes.begin(), bytes.end(), uint8_t{0}));
  };
  const int64_t before = zerosIn(block.first(end));
  // A block of zeros only leaves the last text where it was, though its zeros still count.
  if (end > 0) {
    lastTextEnd_ = size_ + static_cast<int64_t>(end);
    zerosBeforeLastText_ = zeros_ + before;
  }
  zeros_ += before + static_cast<int64_t>(block.size() - end);
  size_ += static_cast<int64_t>(block.size());
}

LanguageCount LanguageCounter::count() const {
  LanguageCount count;
  count.bytes = size_;
  count.zeroBytes = zeros_;
  if (lastTextEnd_ > 0) {
    // The last non-empty string keeps its zero byte where it has one.
    count.strings = zerosBeforeLastText_ + 1;
    // For the bytes a b 0 c 0 0 the last text ends at 4 with one zero before it, giving 2 strings
    // and 5 bytes used; for a b 0 c, used stays 4.
    count.used = lastTextEnd_ < size_ ? lastTextEnd_ + 1 : lastTextEnd_;
  }
  return count;
}

LanguageStrings splitLanguageSegment(std::span<const uint8_t> segment) {
  LanguageCounter counter;
  counter.add(segment);
  LanguageStrings result;
  result.used = static_cast<size_t>(counter.count().used);
  result.strings.reserve(static_cast<size_t>(counter.count().strings));
  size_t start = 0;
  for (size_t at = 0; at < result.used; ++at) {
    if (segment[at] == 0) {
      result.strings.push_back(segment.subspan(start, at - start));
      start = at + 1;
    }
  }
  if (start < result.used) {
    result.strings.push_back(segment.subspan(start, result.used - start));  // no zero byte
  }
  return result;
}

}  // namespace kelbo
