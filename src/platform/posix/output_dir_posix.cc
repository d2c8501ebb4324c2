// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/output_dir_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/lock_wait.h"
#include "platform/posix/moves_posix.h"
#include "platform/posix/posix_error.h"
#include "publish/step_journal.h"
#include "publish/temp_name.h"

namespace {

constexpr long long kNanosecondsPerSecond = 1000LL * 1000 * 1000;

// Tells the notices, where the run installed some, of a lock's wait.
void Tell(HostNotices* notices, HostNoticeKind kind, long seconds = 0) {
  if (notices == nullptr) return;
  HostNotice notice;
  notice.kind = kind;
  notice.seconds = seconds;
  notices->Tell(notice);
}

// KROVEVE_LOCK_WAIT: whole seconds, 0 for no wait at all.
long LockWaitSeconds(HostNotices* notices) {
  const char* value = std::getenv("KROVEVE_LOCK_WAIT");
  if (value == nullptr || *value == '\0') return kDefaultLockWaitSeconds;
  long seconds = 0;
  if (ParseLockWait(value, &seconds)) return seconds;
  Tell(notices, HostNoticeKind::kLockWaitUnreadable, kDefaultLockWaitSeconds);
  return kDefaultLockWaitSeconds;
}

// Nanoseconds on the monotonic clock, at its own resolution: a wait is not
// cut or stretched when the time of day is set, nor cut by a rounded reading.
long long MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

// Waits for the lock on `fd` for at most `seconds`, and never less: measured
// in the clock's own nanoseconds (whole seconds compared gave up anywhere in
// the last second, readings cut to the millisecond up to 1 ms short);
// 0 once held, else -1 with errno set (EWOULDBLOCK when the wait ran out).
int WaitForLock(int fd, long seconds) {
  const long long start = MonotonicNanoseconds();
  const long long limit = static_cast<long long>(seconds) * kNanosecondsPerSecond;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    const long long waited = MonotonicNanoseconds() - start;
    if (waited >= limit) {
      errno = EWOULDBLOCK;
      return -1;
    }
    // Interrupts stay deliverable while waiting: nothing of this run's is
    // there to remove yet. The last pause ends when the wait does.
    const long long pause_ns = std::min<long long>(50 * 1000 * 1000, limit - waited);
    timespec pause{0, static_cast<long>(pause_ns)};
    nanosleep(&pause, nullptr);
  }
}

// The host path of `directory` from the root, for the sysop.
std::string ShownDirectory(const std::string& directory) {
  if (!directory.empty() && directory[0] == '/') return directory;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return directory;
  return directory == "." ? std::string(here) : std::string(here) + "/" + directory;
}

}  // namespace

std::string TemporaryNameFor(const std::string& final_path, std::string_view mark) {
  // The kernel's random bytes are fetched for many names at once: one
  // system call less for each of the thousands of files of a run.
  static thread_local std::uint8_t pool[kTemporaryRandomSize * 64];
  static thread_local std::size_t pool_left = 0;
  if (pool_left < kTemporaryRandomSize) {
    ssize_t n = getrandom(pool, sizeof pool, GRND_NONBLOCK);
    pool_left = n == static_cast<ssize_t>(sizeof pool) ? sizeof pool : 0;
  }
  if (pool_left >= kTemporaryRandomSize) {
    pool_left -= kTemporaryRandomSize;
    std::string name = TemporaryName(final_path, pool + pool_left, mark);
    // Used bytes are not kept where a later look at memory would find them.
    std::memset(pool + pool_left, 0, kTemporaryRandomSize);
    return name;
  }
  std::uint8_t bytes[kTemporaryRandomSize];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel randomness: the clock and the pid still make a name that
      // O_EXCL keeps safe, if easier to guess.
      timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                           (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                           static_cast<std::uint64_t>(getpid());
      for (std::size_t i = got; i < sizeof bytes; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        bytes[i] = static_cast<unsigned char>(seed >> 56);
      }
      got = sizeof bytes;
    }
  }
  return TemporaryName(final_path, bytes, mark);
}

OutputDirectories::~OutputDirectories() {
  for (const Held& held : held_) close(held.fd);
}

DosError OutputDirectories::Take(const std::string& file_path, std::vector<std::string>* cleared,
                                 DirectoryKey* cleared_in) {
  std::size_t cut = file_path.find_last_of('/');
  std::string directory = cut == std::string::npos ? "." : file_path.substr(0, cut ? cut : 1);
  // The working directory cannot be swapped under the run: once held, it
  // needs no second look for each of the thousands of files made in it.
  if (directory == "." && working_held_) return kDosOk;
  // A directory the run cannot open here may still take its files (one it
  // may not list), and the creation reports what else is wrong with it. A
  // failure of the machine ends the run now: a directory left unheld would
  // be taken at the next output and cleared, as a killed run's, of this
  // run's own temporaries.
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IsUnavailable(PosixError(errno)) ? kDosOk : PosixError(errno);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error_number = errno;
    close(fd);
    return PosixError(error_number);
  }
  for (const Held& held : held_) {
    if (held.device == status.st_dev && held.inode == status.st_ino) {
      close(fd);
      working_held_ = working_held_ || directory == ".";
      return kDosOk;
    }
  }
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EWOULDBLOCK) {
    Tell(notices_, HostNoticeKind::kWaitingForLock);
    const long seconds = LockWaitSeconds(notices_);
    locked = WaitForLock(fd, seconds);
    if (locked != 0 && errno == EWOULDBLOCK) {
      close(fd);
      Tell(notices_, HostNoticeKind::kStillLocked, seconds);
      return kDosLockViolation;
    }
  }
  working_held_ = working_held_ || directory == ".";
  held_.push_back({status.st_dev, status.st_ino, fd});
  if (locked != 0) return kDosOk;

  if (cleared_in != nullptr) *cleared_in = DirectoryKeyOf(status);
  PosixMoves moves;
  std::vector<std::string> removed;
  ClearDirectory(&moves, fd, ShownDirectory(directory), is_output_, notices_, &removed);
  if (cleared != nullptr) *cleared = std::move(removed);
  return kDosOk;
}
