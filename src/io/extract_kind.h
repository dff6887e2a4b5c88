// The forms in which a piece of the package is written to its file.
#pragma once

namespace kelbo {

enum class ExtractKind { RAW = 0, TEXT = 1, IMAGE = 2 };

}  // namespace kelbo
