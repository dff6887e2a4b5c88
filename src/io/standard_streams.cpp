/*
 * Reopens closed descriptors 0 to 2 on /dev/null and ignores SIGXFSZ. Formats the write-error and
 * out-of-memory messages and escapes control characters in names and text. Wraps a descriptor in
 * an fopencookie stream whose write callback keeps the first errno.
 */
#include "io/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace kelbo {

bool standStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF means the descriptor is closed; an open descriptor, or any other error, is left
    // alone.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor is the one that is closed.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // Any other number means this slot was not the lowest free one. That descriptor is closed
    // again and the call fails.
    if (opened != fd) {
      if (opened >= 0) {
        ::close(opened);
      }
      return false;
    }
  }
  return true;
}

void reportFileSizeLimit() {
  // With the signal ignored, a write past the limit returns EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

std::string writeErrorLine(std::string_view program, int error) {
  std::string line(program);
  line += ": write error: ";
  line += std::strerror(error);
  return line + "\n";
}

void sayOutOfMemory(const char* program) {
  // Fixed strings with fputs, so no std::string is built while memory is short.
  std::fputs(program, stderr);
  std::fputs(": out of memory; the run stopped\n", stderr);
  std::fflush(stderr);
}

namespace {

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The C form of a control character.
void appendEscaped(std::string& out, char c) {
  switch (c) {
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default: {
      // For example, the escape byte 0x1B becomes \x1B.
      constexpr char kDigits[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
}

}  // namespace

std::string shownName(std::string_view name) {
  if (std::none_of(name.begin(), name.end(), isControl)) {
    return std::string(name);
  }
  std::string shown = "\"";
  for (const char c : name) {
    if (isControl(c)) {
      appendEscaped(shown, c);
    } else if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

std::string oneLine(std::string_view text) {
  if (std::none_of(text.begin(), text.end(), isControl)) {
    return std::string(text);
  }
  std::string line;
  for (const char c : text) {
    if (isControl(c)) {
      appendEscaped(line, c);
    } else {
      line += c;
    }
  }
  return line;
}

WatchedOutput::WatchedOutput(int fd) : fd_(fd) {
  // Only the write callback is given. stream_ stays null if fopencookie fails, which flush and the
  // destructor check.
  const cookie_io_functions_t functions{nullptr, &WatchedOutput::write, nullptr, nullptr};
  stream_ = ::fopencookie(this, "w", functions);
}

WatchedOutput::~WatchedOutput() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  }
}

int WatchedOutput::flush() {
  if (stream_ != nullptr && std::fflush(stream_) != 0 && error_ == 0) {
    // Fall back to errno, or EIO, when fflush failed without the callback having recorded a
    // reason.
    error_ = errno != 0 ? errno : EIO;
  }
  return error_;
}

ssize_t WatchedOutput::write(void* self, const char* data, size_t size) {
  auto* out = static_cast<WatchedOutput*>(self);
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(out->fd_, data + done, size - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      // A zero-byte write would repeat forever, so it counts as an EIO failure.
      if (wrote == 0) {
        errno = EIO;
      }
      if (out->error_ == 0) {
        out->error_ = errno;
      }
      return -1;  // the stream's error flag is set: ferror() tells the program
    }
    done += static_cast<size_t>(wrote);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace kelbo
