/*
 * Finds programs on PATH and runs one as a child process with files as its standard streams.
 * runFilter starts `program` with execv, which does no PATH search, so it needs a usable path,
 * such as one from findProgram. The child's standard error goes through a temporary file next to
 * `output` and comes back in the result.
 */
#include "support/filter_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kelbo::test {

std::optional<std::filesystem::path> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Falls back to a fixed search list when PATH is unset.
  std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty PATH entries are skipped rather than taken as the current folder.
    if (dir.empty()) {
      continue;
    }
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

FilterRun runFilter(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& input, const std::filesystem::path& output) {
  // The child's stderr goes to this sibling file, which is read and removed once the child has
  // ended.
  const std::filesystem::path errPath = output.string() + ".err";
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into `words`, which stays alive through fork and execv.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    return {false, "fork failed"};
  }
  if (child == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 127 marks a stream that could not be opened or an execv that failed; the parent
    // reports it like any nonzero exit.
    if (in < 0 || out < 0 || err < 0) {
      ::_exit(127);
    }
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream errFile(errPath, std::ios::binary);
  std::string messages((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove(errPath, ignored);
  // A child ended by a signal is reported with status -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {false, program.filename().string() + " failed (status " +
                       std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                       "): " + messages};
  }
  return {true, messages};
}

}  // namespace kelbo::test
