// The sink that keeps the whole layout. Out of line, in a file of its own: where GCC 12 inlines
// its copy of a step into the sinks' shared code, it warns falsely about the step's variant.
#include "package/layout.h"

namespace kelbo {

void Layout::add(const LayoutStep& step) {
  if (const auto* candidate = std::get_if<FontCandidate>(&step)) {
    addCandidates(std::span(&candidate->offset, 1));
  } else if (const auto* message = std::get_if<Message>(&step)) {
    steps.emplace_back(*message);
  } else {
    steps.emplace_back(std::get<Piece>(step));
  }
}

void Layout::addCandidates(std::span<const int32_t> offsets) {
  if (offsets.empty()) {
    return;
  }
  if (steps.empty() || !std::holds_alternative<FontCandidates>(steps.back())) {
    steps.emplace_back(FontCandidates{});
  }
  std::vector<int32_t>& run = std::get<FontCandidates>(steps.back()).offsets;
  run.insert(run.end(), offsets.begin(), offsets.end());
}

void replayLayout(const Layout& layout, LayoutSink& sink) {
  sink.package(layout.package);
  if (layout.addressMap) {
    sink.addressMap(*layout.addressMap);
  }
  for (const LayoutEntry& entry : layout.steps) {
    bool goOn = true;
    if (const auto* run = std::get_if<FontCandidates>(&entry)) {
      goOn = sink.candidates(run->offsets);
    } else if (const auto* message = std::get_if<Message>(&entry)) {
      goOn = sink.step(*message);
    } else {
      goOn = sink.step(std::get<Piece>(entry));
    }
    if (!goOn) {
      return;
    }
  }
}

bool LayoutCollector::step(const LayoutStep& step) {
  // Past the header's check (the address map comes once it passed), only the pieces.
  if (keep_ == Keep::Pieces && !std::holds_alternative<Piece>(step) &&
      (layout.addressMap || std::holds_alternative<FontCandidate>(step))) {
    return true;
  }
  layout.add(step);
  return true;
}

bool LayoutCollector::candidates(std::span<const int32_t> offsets) {
  if (keep_ == Keep::Everything) {
    layout.addCandidates(offsets);
  }
  return true;
}

}  // namespace kelbo
