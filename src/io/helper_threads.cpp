#include "io/helper_threads.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

namespace kelbo {

bool helperThreadsAllowed() {
  static const bool allowed = [] {
    const char* value = std::getenv("KELBO_HELPER_THREADS");
    return value == nullptr || std::string_view(value) != "0";
  }();
  return allowed;
}

void runBeside(const std::function<void()>& beside, const std::function<void()>& here) {
  std::exception_ptr failure;
  std::thread helper;
  if (helperThreadsAllowed()) {
    try {
      helper = std::thread([&] {
        try {
          beside();
        } catch (...) {
          failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had (a limit on processes or on memory): `beside` runs here.
    } catch (const std::bad_alloc&) {
      // No memory for the thread's state: the same.
    }
  }
  if (!helper.joinable()) {
    here();
    beside();
    return;
  }
  try {
    here();
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace kelbo
