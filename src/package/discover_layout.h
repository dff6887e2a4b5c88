// Discovery: reads the package and reports its layout, step by step, in the order of the run.
// It writes no file and prints nothing.
#pragma once

#include "io/package_reader.h"
#include "package/firmware_pass.h"
#include "package/layout.h"

namespace kelbo {

// Reports every step to `sink`, until the sink asks to stop or the run would end. The pass over
// the firmware image keeps a log of `fontSignLog` bytes of each font sign's matches.
void discoverLayout(const PackageReader& package, bool oldFontMode, LayoutSink& sink,
                    size_t fontSignLog = kFontSignLogBytes);

// The whole layout as one value, or what `keep` says of it.
Layout discoverLayout(const PackageReader& package, bool oldFontMode, Keep keep = Keep::Everything);

}  // namespace kelbo
