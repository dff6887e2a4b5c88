#include "io/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelbo {

bool standStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor is the one that is closed.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) {
        ::close(opened);
      }
      return false;
    }
  }
  return true;
}

std::string writeErrorLine(std::string_view program, int error) {
  std::string line(program);
  line += ": write error: ";
  line += std::strerror(error);
  return line + "\n";
}

std::string shownName(std::string_view name) {
  const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (plain) {
    return std::string(name);
  }
  std::string shown = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '"':
        shown += "\\\"";
        break;
      case '\\':
        shown += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          constexpr char kDigits[] = "0123456789ABCDEF";
          shown += "\\x";
          shown += kDigits[byte >> 4];
          shown += kDigits[byte & 0xF];
        } else {
          shown += c;
        }
    }
  }
  return shown + "\"";
}

WatchedOutput::WatchedOutput(int fd) : fd_(fd) {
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
