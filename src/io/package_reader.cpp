#include "io/package_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "io/wrap32.h"

namespace kelbo {

namespace {

// The package is mapped from its file. Should another program shorten the file during the
// run, reading the lost pages would raise SIGBUS; instead, the fault handler puts zero pages in
// their place, so the run reads zeros there and goes on to its normal end.
std::atomic<uintptr_t> mappedBegin{0};
std::atomic<uintptr_t> mappedEnd{0};
uintptr_t pageSize = 4096;
struct sigaction previousBusAction {};

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (address >= mappedBegin.load() && address < mappedEnd.load()) {
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      return;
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

void guardMapping(const uint8_t* begin, size_t length) {
  static const bool installed = [] {
    pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previousBusAction) == 0;
  }();
  (void)installed;
  mappedEnd.store(0);
  mappedBegin.store(reinterpret_cast<uintptr_t>(begin));
  mappedEnd.store(reinterpret_cast<uintptr_t>(begin) + length);
}

void unguardMapping(const uint8_t* begin) {
  if (mappedBegin.load() == reinterpret_cast<uintptr_t>(begin)) {
    mappedEnd.store(0);
    mappedBegin.store(0);
  }
}

}  // namespace

PackageReader::PackageReader(std::vector<uint8_t> bytes, FileIdentity identity)
    : owned_(std::move(bytes)), identity_(identity) {
  if (owned_.size() > static_cast<size_t>(kMaxPackageSize)) {
    owned_.resize(static_cast<size_t>(kMaxPackageSize));
  }
  bytes_ = owned_;
}

PackageReader::PackageReader(MappedBlock block, size_t size, FileIdentity identity, UniqueFd file)
    : mapped_(std::move(block)),
      bytes_(mapped_.get(), size),
      identity_(identity),
      file_(std::move(file)) {}

PackageReader::PackageReader(const PackageReader& other)
    : owned_(other.bytes_.begin(), other.bytes_.end()),
      bytes_(owned_),
      identity_(other.identity_),
      position_(other.position_),
      remembered_(other.remembered_),
      answers_(other.answers_) {}

PackageReader& PackageReader::operator=(const PackageReader& other) {
  if (this != &other) {
    *this = PackageReader(other);
  }
  return *this;
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void PackageReader::Unmap::operator()(uint8_t* block) const {
  unguardMapping(block);
  ::munmap(block, length);
}

std::optional<uint32_t> PackageReader::le32At(int64_t pos) const {
  if (!holds(pos, 4)) {
    return std::nullopt;
  }
  return loadLe32(bytes_.data() + pos);
}

void PackageReader::readChunks(
    int64_t from, int64_t to, size_t lookahead,
    const std::function<bool(int64_t, std::span<const uint8_t>, size_t)>& visit) const {
  constexpr size_t kChunk = size_t{256} << 10;
  const auto size = static_cast<int64_t>(bytes_.size());
  from = std::max<int64_t>(from, 0);
  to = std::min(to, size);
  std::vector<uint8_t> buffer;
  for (int64_t at = from; at < to; at += static_cast<int64_t>(kChunk)) {
    const auto body = static_cast<size_t>(std::min<int64_t>(kChunk, to - at));
    const auto wanted =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(body + lookahead), size - at));
    std::span<const uint8_t> chunk = bytes_.subspan(static_cast<size_t>(at), wanted);
    if (file_.get() >= 0) {
      buffer.resize(wanted);
      size_t got = 0;
      while (got < wanted) {
        const ssize_t n = ::pread(file_.get(), buffer.data() + got, wanted - got,
                                  static_cast<off_t>(at) + static_cast<off_t>(got));
        if (n <= 0) {
          break;
        }
        got += static_cast<size_t>(n);
      }
      if (got < wanted) {
        // The file has been shortened since it was opened: the mapping reads zeros there.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
      }
      chunk = buffer;
    }
    if (!visit(at, chunk, body)) {
      return;
    }
  }
}

void PackageReader::populate(int64_t from, int64_t to) const {
#if defined(MADV_POPULATE_READ)
  const auto size = static_cast<int64_t>(bytes_.size());
  from = std::max<int64_t>(from, 0);
  to = std::min(to, size);
  if (mapped_ == nullptr || from >= to) {
    return;
  }
  const auto page = static_cast<int64_t>(pageSize);
  const int64_t first = from / page * page;
  // Failure only means the pages are faulted in one by one.
  ::madvise(const_cast<uint8_t*>(bytes_.data()) + first, static_cast<size_t>(to - first),
            MADV_POPULATE_READ);
#else
  (void)from;
  (void)to;
#endif
}

void PackageReader::rememberAnswer(std::string_view question, int64_t from, int64_t to,
                                   int64_t answer) {
  answers_.push_back({std::string(question), from, to, answer});
}

std::optional<int64_t> PackageReader::rememberedAnswer(std::string_view question, int64_t from,
                                                       int64_t to) const {
  for (const RememberedAnswer& known : answers_) {
    if (known.question == question && known.from == from && known.to == to) {
      return known.answer;
    }
  }
  return std::nullopt;
}

void PackageReader::rememberMatch(std::span<const uint8_t> pattern, int64_t from, int64_t match) {
  remembered_.push_back({{pattern.begin(), pattern.end()}, from, match});
}

std::optional<int64_t> PackageReader::rememberedMatch(std::span<const uint8_t> pattern,
                                                      int64_t start) const {
  for (const RememberedMatch& known : remembered_) {
    const bool covers = start >= known.from && (known.match < 0 || start <= known.match);
    if (covers &&
        std::equal(pattern.begin(), pattern.end(), known.pattern.begin(), known.pattern.end())) {
      return known.match;
    }
  }
  return std::nullopt;
}

std::optional<PackageReader> openPackage(const std::string& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
      before.st_size > kMaxPackageSize) {
    return std::nullopt;
  }
  // O_NONBLOCK: should the path have been swapped for a FIFO since the check, opening it
  // must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > kMaxPackageSize) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<size_t>(opened.st_size);
  const FileIdentity identity{opened.st_dev, opened.st_ino, true};
  if (size == 0) {
    ::close(fd);
    return PackageReader(std::vector<uint8_t>{}, identity);
  }
  // The file's own pages, mapped: nothing is copied or zero-filled. Most of a large package is
  // only ever read through readChunks, so pages are mapped in as they are touched, or ahead of
  // a long scan by populate(). Where the file cannot be mapped it is read.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped != MAP_FAILED) {
    guardMapping(static_cast<const uint8_t*>(mapped), size);
    return PackageReader(
        PackageReader::MappedBlock(static_cast<uint8_t*>(mapped), PackageReader::Unmap{size}), size,
        identity, UniqueFd(fd));
  }
  std::vector<uint8_t> bytes(size);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, bytes.data() + filled, size - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) {
      break;  // the file shrank since it was measured
    }
    filled += static_cast<size_t>(got);
  }
  ::close(fd);
  bytes.resize(filled);
  return PackageReader(std::move(bytes), identity);
}

}  // namespace kelbo
