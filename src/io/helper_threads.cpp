#include "io/helper_threads.h"

#include <cstdlib>
#include <string_view>

namespace kelbo {

bool helperThreadsAllowed() {
  static const bool allowed = [] {
    const char* value = std::getenv("KELBO_HELPER_THREADS");
    return value == nullptr || std::string_view(value) != "0";
  }();
  return allowed;
}

}  // namespace kelbo
