// The sink that keeps the whole layout. Out of line, in a file of its own: where GCC 12 inlines
// its copy of a step into the sinks' shared code, it warns falsely about the step's variant.
#include "package/layout.h"

namespace kelbo {

bool LayoutCollector::step(const LayoutStep& step) {
  layout.steps.push_back(step);
  return true;
}

bool LayoutCollector::candidates(std::span<const int32_t> offsets) {
  for (const int32_t offset : offsets) {
    layout.steps.emplace_back(FontCandidate{offset});
  }
  return true;
}

}  // namespace kelbo
