// Runs the built kelbo binary in a folder, as a user would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelbo::test {

struct ProcessResult {
  int status = -1;     // exit status, or -1 when the process did not exit normally
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs kelbo with `args` in `dir`; standard output goes to a file (so it is fully buffered, as
// in a pipe) and is read back. With `fileSizeLimit`, no file the process writes (standard
// output included) can grow past that many bytes: writes beyond it fail.
ProcessResult runKelbo(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       std::optional<uint64_t> fileSizeLimit = std::nullopt);

// Runs any program the same way; its standard error is kept too.
ProcessResult runProgram(const std::filesystem::path& dir, const std::string& program,
                         const std::vector<std::string>& args,
                         std::optional<uint64_t> fileSizeLimit = std::nullopt);

// Runs any program the same way, with `inChild` called in the child once its standard streams
// are set and before the program starts: to close or replace a stream, ignore a signal, set a
// limit.
ProcessResult runProgramWith(const std::filesystem::path& dir, const std::string& program,
                             const std::vector<std::string>& args,
                             const std::function<void()>& inChild);

// Waits, at most 30 seconds, until the pipe whose reading end is `fd` holds all it can: the
// program writing into it then waits in a write. False when the time ran out first.
bool waitUntilPipeIsFull(int fd);

}  // namespace kelbo::test
