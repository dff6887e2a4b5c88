/*
 * Builds the closing line of a cut list, worded in the singular only when exactly one entry is
 * left out.
 */
#include "io/capped_list.h"

namespace kelbo {

std::string moreFollow(size_t more, std::string_view one, std::string_view many, size_t shown) {
  return std::to_string(more) + " more " + std::string(more == 1 ? one : many) +
         (more == 1 ? " follows" : " follow") + ": only the first " + std::to_string(shown) +
         " are listed";
}

}  // namespace kelbo
