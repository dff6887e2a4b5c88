// The one wording of a list cut at a limit, wherever kelbo, kelbo-pack or kelbo-diff lists
// only the first entries: "51 more problems follow: only the first 100 are listed".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelbo {

// The line that ends a list of which `shown` entries are listed and `more` are left out;
// `one` and `many` name an entry in the singular and the plural ("problem", "problems").
std::string moreFollow(size_t more, std::string_view one, std::string_view many, size_t shown);

}  // namespace kelbo
