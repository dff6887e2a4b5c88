#include "package/discover_layout.h"

#include "package/address_map.h"
#include "package/split_package.h"
#include "resources/font_scan.h"
#include "resources/image_walk.h"
#include "resources/languages.h"

namespace kelbo {

// The run's phases, in order: the split (with the one pass over the firmware image), the
// address map, the languages when the map is complete, the images, the fonts.
void discoverLayout(const PackageReader& package, bool oldFontMode, LayoutSink& sink,
                    size_t fontSignLog) {
  const std::optional<PackageSplit> split = splitPackage(package, sink, fontSignLog);
  if (!split) {
    return;
  }
  const std::optional<AddressMap> map =
      buildAddressMap(package, split->fwStart, split->survey, sink);
  if (!map) {
    return;
  }
  sink.addressMap(map->values());
  const int32_t fileSize = package.size();
  if (map->outcome == AddressMapOutcome::Complete &&
      !extractLanguages(package, *map, split->fwStart, fileSize, sink)) {
    return;
  }
  if (!extractImages(package, split->survey, fileSize, map->addrDelta, sink)) {
    return;
  }
  scanFonts(package, split->survey, map->addrDelta, oldFontMode, sink);
}

Layout discoverLayout(const PackageReader& package, bool oldFontMode, Keep keep) {
  LayoutCollector collector(keep);
  discoverLayout(package, oldFontMode, collector);
  return std::move(collector.layout);
}

}  // namespace kelbo
