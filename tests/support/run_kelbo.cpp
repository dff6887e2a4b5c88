/*
 * Runs a program in a forked child inside a given folder, with standard input from /dev/null and
 * standard output and error sent to temporary files named after the parent's process id. The
 * parent waits for the child, then reads both files back into a ProcessResult and deletes them.
 * runProgram and runKelbo are thin layers: the first adds a file-size limit through the child
 * hook, the second fixes the program to KELBO_BINARY. waitUntilPipeIsFull polls a pipe until the
 * bytes queued in it reach its capacity.
 */
#include "support/run_kelbo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelbo::test {

ProcessResult runProgram(const std::filesystem::path& dir, const std::string& program,
                         const std::vector<std::string>& args,
                         std::optional<uint64_t> fileSizeLimit) {
  return runProgramWith(dir, program, args, [&] {
    if (fileSizeLimit) {
      // Writes past the limit fail with EFBIG instead of ending the process.
      ::signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limits are both set, and they survive the exec into the program.
      const struct rlimit limit { *fileSizeLimit, *fileSizeLimit };
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
  });
}

ProcessResult runProgramWith(const std::filesystem::path& dir, const std::string& program,
                             const std::vector<std::string>& args,
                             const std::function<void()>& inChild) {
  const std::filesystem::path outputPath =
      std::filesystem::temp_directory_path() / ("kelbo-stdout-" + std::to_string(::getpid()));
  const std::filesystem::path errorPath =
      std::filesystem::temp_directory_path() / ("kelbo-stderr-" + std::to_string(::getpid()));
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // Every failure in the child before exec ends it with status 127, so the parent always gets a
    // status to report.
    if (out < 0 || err < 0 || in < 0) {
      ::_exit(127);
    }
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::dup2(in, STDIN_FILENO);
    // Only descriptors above 2 are closed: if a standard stream was closed, open can return 0 to
    // 2, and closing that number would undo the dup2 just made.
    for (const int fd : {out, err, in}) {
      if (fd > STDERR_FILENO) {
        ::close(fd);
      }
    }
    // Runs after the redirection, so the hook can still close or replace any standard stream.
    inChild();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  ProcessResult result;
  // A child killed by a signal gives -1.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // A missing file yields an empty string; removing it cleans up before the next run reuses the
  // same name.
  const auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return text;
  };
  result.output = slurp(outputPath);
  result.errors = slurp(errorPath);
  return result;
}

ProcessResult runKelbo(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       std::optional<uint64_t> fileSizeLimit) {
  return runProgram(dir, KELBO_BINARY, args, fileSizeLimit);
}

bool waitUntilPipeIsFull(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int queued = 0;
  // A failing ioctl counts as not full yet; the loop checks every millisecond until the deadline.
  while ((::ioctl(fd, FIONREAD, &queued) != 0 || queued < capacity) &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);
  }
  // True only when the queued count equals the pipe's capacity exactly.
  return queued == capacity;
}

}  // namespace kelbo::test
