// The standard streams as a program of this project needs them: descriptors 0, 1 and 2 standing
// before anything else is opened, standard output that remembers why a write to it failed, the
// one line that says so, and names shown in a message so that the message stays one line.
#pragma once

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

namespace kelbo {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened
// later (the package, extract.log, a piece) takes a standard stream's place. False when one
// could not be opened.
bool standStandardDescriptors();

// A write past the process's limit on a file's size then fails with EFBIG, which the program
// reports naming the file, instead of ending the process with SIGXFSZ before it can say a word.
void reportFileSizeLimit();

// "PROGRAM: write error: REASON\n", for a write to standard output that failed with `error`.
std::string writeErrorLine(std::string_view program, int error);

// "PROGRAM: out of memory; the run stopped\n" on standard error, written without allocating.
void sayOutOfMemory(const char* program);

// Runs `body` and gives its status. Where memory cannot be had (std::bad_alloc reaches here),
// writes out standard output (`flushOutput`), says so (sayOutOfMemory) and gives `failure`: the
// run ends as an interruption does, never with an abort.
template <class Body, class Flush>
int runWithinMemory(const char* program, int failure, Body&& body, Flush&& flushOutput) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    flushOutput();
    sayOutOfMemory(program);
    return failure;
  }
}

// `name` as a message on standard error shows it: as it is, unless it holds a control
// character (a line feed, a tab, an escape); then within double quotes, with each control
// character, double quote and backslash escaped as C writes them (\n, \t, \r, \", \\, \xNN).
std::string shownName(std::string_view name);

// `text` with each control character written as C writes it (\n, \t, \r, \xNN), so that a
// message that quotes a file's text or a name stays one line; text without one stays as it is.
std::string oneLine(std::string_view text);

// A stream over a descriptor that keeps the reason of the first write that failed: for a
// program whose report is printed with stdio, so that a full disk or a closed pipe is not lost
// in the stream's buffer. A failed write sets the stream's error flag (ferror) as well.
class WatchedOutput {
 public:
  explicit WatchedOutput(int fd);
  WatchedOutput(const WatchedOutput&) = delete;
  WatchedOutput& operator=(const WatchedOutput&) = delete;
  ~WatchedOutput();

  std::FILE* stream() const { return stream_; }
  // Writes out what the stream holds. The errno of the first write that failed (0 when
  // everything went out so far).
  int flush();

 private:
  static ssize_t write(void* self, const char* data, size_t size);

  int fd_;
  int error_ = 0;
  std::FILE* stream_ = nullptr;
};

}  // namespace kelbo
