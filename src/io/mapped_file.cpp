#include "io/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

namespace kelbo {

namespace {

// The guarded mapping, and the two pipes between the SIGBUS handler and the helper thread.
// Everything the handler reads is a lock-free atomic set before the handler can run.
std::atomic<uintptr_t> guardedBegin{0};
std::atomic<uintptr_t> guardedEnd{0};
std::atomic<uintptr_t> pageSize{4096};
std::atomic<int> requestFd{-1};  // the handler writes a page address here
std::atomic<int> replyFd{-1};    // and reads one byte from here: 1 when the page was replaced
struct sigaction previousBusAction {};

// Reads exactly `size` bytes, or fewer at the end of the pipe; only async-signal-safe calls.
bool readFully(int fd, void* data, size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// The helper thread: puts a zero page in the place of each page the handler asks for.
void replacePages(int requests, int replies) {
  uintptr_t page = 0;
  while (readFully(requests, &page, sizeof page)) {
    const bool replaced = ::mmap(reinterpret_cast<void*>(page), pageSize.load(), PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
    const char answer = replaced ? 1 : 0;
    while (::write(replies, &answer, 1) < 0 && errno == EINTR) {
    }
  }
}

// Async-signal-safe: atomics, write, read, signal, raise and the earlier handler.
void onBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (address >= guardedBegin.load() && address < guardedEnd.load()) {
    const uintptr_t page = address & ~(pageSize.load() - 1);
    char answer = 0;
    if (::write(requestFd.load(), &page, sizeof page) == static_cast<ssize_t>(sizeof page) &&
        readFully(replyFd.load(), &answer, 1) && answer == 1) {
      errno = savedErrno;
      return;  // the load is made again and reads the zero page
    }
  }
  // Not the package's fault: whatever handled it before does.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN &&
      previousBusAction.sa_handler != nullptr) {
    previousBusAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

// Starts the helper thread and installs the handler, once per process. False when either
// cannot be done; mappings are then not guarded.
bool installGuard() {
  static const bool installed = [] {
    pageSize.store(static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)));
    int requests[2];
    int replies[2];
    if (::pipe2(requests, O_CLOEXEC) != 0) {
      return false;
    }
    if (::pipe2(replies, O_CLOEXEC) != 0) {
      ::close(requests[0]);
      ::close(requests[1]);
      return false;
    }
    // The thread lives as long as the process; it only ever waits on its pipe.
    std::thread(replacePages, requests[0], replies[1]).detach();
    requestFd.store(requests[1]);
    replyFd.store(replies[0]);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previousBusAction) == 0;
  }();
  return installed;
}

}  // namespace

std::optional<MappedFile> MappedFile::map(int fd, size_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    return std::nullopt;
  }
  const auto begin = reinterpret_cast<uintptr_t>(mapped);
  if (installGuard()) {
    guardedEnd.store(0);
    guardedBegin.store(begin);
    guardedEnd.store(begin + size);
  }
  return MappedFile(static_cast<const uint8_t*>(mapped), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : begin_(std::exchange(other.begin_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    begin_ = std::exchange(other.begin_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  release();
}

void MappedFile::release() {
  if (begin_ == nullptr) {
    return;
  }
  if (guardedBegin.load() == reinterpret_cast<uintptr_t>(begin_)) {
    guardedEnd.store(0);
    guardedBegin.store(0);
  }
  ::munmap(const_cast<uint8_t*>(begin_), size_);
  begin_ = nullptr;
  size_ = 0;
}

void MappedFile::populate(int64_t from, int64_t to) const {
#if defined(MADV_POPULATE_READ)
  from = std::max<int64_t>(from, 0);
  to = std::min(to, static_cast<int64_t>(size_));
  if (begin_ == nullptr || from >= to) {
    return;
  }
  const auto page = static_cast<int64_t>(pageSize.load());
  const int64_t first = from / page * page;
  // Failure only means the pages are faulted in one by one.
  ::madvise(const_cast<uint8_t*>(begin_) + first, static_cast<size_t>(to - first),
            MADV_POPULATE_READ);
#else
  (void)from;
  (void)to;
#endif
}

}  // namespace kelbo
