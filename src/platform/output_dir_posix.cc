// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/output_dir_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/temp_name.h"

namespace {

void Say(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

}  // namespace

std::string TemporaryNameFor(const std::string& final_path) {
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
    std::string name = TemporaryName(final_path, pool + pool_left);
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
  return TemporaryName(final_path, bytes);
}

OutputDirectories::~OutputDirectories() {
  for (const Held& held : held_) close(held.fd);
}

void OutputDirectories::Take(const std::string& file_path) {
  std::size_t cut = file_path.find_last_of('/');
  std::string directory = cut == std::string::npos ? "." : file_path.substr(0, cut ? cut : 1);
  // The working directory cannot be swapped under the run: once held, it
  // needs no second look for each of the thousands of files made in it.
  if (directory == "." && working_held_) return;
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the creation itself will report what is wrong
  struct stat status;
  if (fstat(fd, &status) != 0) {
    close(fd);
    return;
  }
  for (const Held& held : held_) {
    if (held.device == status.st_dev && held.inode == status.st_ino) {
      close(fd);
      working_held_ = working_held_ || directory == ".";
      return;
    }
  }
  working_held_ = working_held_ || directory == ".";
  held_.push_back({status.st_dev, status.st_ino, fd});
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EWOULDBLOCK) {
    Say("kroveve: another run is writing in this directory; waiting for it to end\n");
    // Interrupts stay deliverable while waiting: nothing of this run's is
    // there to remove yet.
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
  }
  if (locked != 0) return;

  int listing_fd = dup(fd);
  if (listing_fd < 0) return;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return;
  }
  while (dirent* entry = readdir(listing)) {
    if (IsTemporaryName(entry->d_name)) unlinkat(fd, entry->d_name, 0);
  }
  closedir(listing);
}
