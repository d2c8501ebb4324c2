// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>

#include "platform/posix/platform_posix.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/ascii.h"
#include "base/dos_name_parts.h"
#include "base/dos_pattern.h"
#include "platform/host_platform.h"
#include "platform/posix/host_path_posix.h"
#include "platform/posix/interrupts_posix.h"
#include "platform/posix/open_input_posix.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/terminal_posix.h"
#include "publish/temp_name.h"

DosError PosixPlatform::FindFirst(const DosName& pattern, SearchRecord* record) {
  record->search = -1;
  // A device is no directory entry: the search finds nothing.
  if (SearchesDosDevice(pattern.view())) return kDosNoMoreFiles;
  std::string_view directory_part, name_part;
  SplitDosPattern(pattern.plain(), &directory_part, &name_part);
  DirectoryStream directory;
  bool below_working = false;
  // The directory's status, when the walk to it has read it.
  struct stat status;
  bool status_read = false;
  DosError error =
      paths_.Resolve(directory_part, PathUse::kDirectory, [&](const std::string& path) {
        // A search that may lead through the run's own directory walks to
        // it taking no link there; any other is opened as it stands, one
        // call for each of the many file areas.
        status_read = MayLeadThroughWorkingDirectory(path);
        const int fd = status_read ? OpenInputDirectory(path, paths_.working(), &below_working,
                                                        Verified(), &status)
                                   : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 && directory.Open(fd);
      });
  if (error != kDosOk) return error == kDosFileNotFound ? kDosPathNotFound : error;

  // A directory whose status cannot be read, or a run that could not read
  // its own directory's, cannot tell whether the search shows the run's
  // outputs: the search fails rather than guess.
  int status_error = paths_.working().known ? 0 : paths_.working_error();
  if (status_error == 0 && !status_read && fstat(directory.fd(), &status) != 0) {
    status_error = errno;
  }
  if (status_error != 0) return PosixError(status_error);
  record->directory = DirectoryKeyOf(status);
  int index = searches_.Claim();
  if (index < 0) return kDosTooManyOpenFiles;
  PosixSearch* search = searches_.Find(index);
  *search = PosixSearch{};
  search->directory = std::move(directory);
  search->entries_as_they_stand = below_working;
  if (IsKnownRunsOwnDirectory(record->directory, paths_.working())) {
    // The run's own directory as the run sees it: its outputs with their
    // sizes, and none of its temporaries.
    // Sized by the writer's own descriptor, open while it is listed: never
    // by the temporary's name, where the owner may have put something else.
    search->overlay = ledger_.Overlay(name_part, [](int fd) {
      struct stat written;
      return fstat(fd, &written) == 0 ? static_cast<std::uint64_t>(written.st_size) : 0;
    });
  }
  search->pattern.assign(name_part);
  // The pattern of every directory summary takes every name: decided once
  // here rather than for each entry.
  search->match_all = MatchesEveryName(name_part);
  record->search = index;
  return NextPosixMatch(search, record);
}

std::vector<std::string> PosixPlatform::LinksAtOutputNames() {
  std::vector<std::string> links;
  if (is_output_ == nullptr) return links;
  DIR* directory = opendir(".");
  if (directory == nullptr) return links;
  while (const dirent* entry = readdir(directory)) {
    std::string upper = entry->d_name;
    for (char& c : upper) c = UpperAscii(c);
    struct stat status;
    if (is_output_(upper) &&
        fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
      links.push_back(upper);
    }
  }
  closedir(directory);
  return links;
}

DosError PosixPlatform::FindNext(SearchRecord* record) {
  PosixSearch* search = searches_.Find(record->search);
  if (search == nullptr) return kDosNoMoreFiles;
  return NextPosixMatch(search, record);
}

void PosixPlatform::FindClose(SearchRecord* record) {
  if (PosixSearch* search = searches_.Find(record->search)) {
    search->directory.Close();
    searches_.Release(record->search);
  }
  record->search = -1;
}

namespace {
// How much nicer than the writer the reading threads run.
[[maybe_unused]] constexpr int kReaderNice = 10;

// A reader's stack: a read (a look-up through nested directories, a
// summary, a listing's first line) was measured at 18 KiB on the
// benchmark's largest board; the rest is margin, for a crash handler too.
constexpr std::size_t kReaderStackBytes = 256 * 1024;

// Under a memory limit the writer keeps this much address space for itself
// (a run on one thread of the benchmark's largest board peaks at 20 MiB,
// the program and its libraries included) ...
constexpr rlim_t kWriterAddressSpace = 64 * 1024 * 1024;
// ... and each reader takes this much of the rest: its stack and guard page,
// and what its reads allocate at once (30 readers there add 9 MiB).
constexpr rlim_t kReaderAddressSpace = 1024 * 1024;

// The lower of the limits on address space and on data (which counts the
// stacks and heaps since Linux 4.7); RLIM_INFINITY when neither is set.
rlim_t MemoryLimit() {
  rlim_t lowest = RLIM_INFINITY;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      lowest = std::min(lowest, limit.rlim_cur);
    }
  }
  return lowest;
}

void* RunReaderBody(void* body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  // Readers are helpers: on a warm board there are more of them than
  // processors, and the writer, which every result waits for, must not
  // queue behind them. Linux keeps a nice value per thread.
  errno = 0;
  int nice_now = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice_now + kReaderNice);
  (*owned)();
  return nullptr;
}
}  // namespace

unsigned PosixPlatform::ConcurrentSearchLimit(unsigned run_handles) {
  // Each search holds a directory, and a look-up may open one more. Under a
  // tight limit the searches stay on the one thread rather than take a
  // handle the run needs.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // The verified directories held open take their share first.
  if (hold_verified_) run_handles += VerifiedDirectories::kMaxHeld;
  if (limit.rlim_cur <= run_handles) return 0;
  rlim_t searches = limit.rlim_cur == RLIM_INFINITY ? 1024 : (limit.rlim_cur - run_handles) / 2;
  // Under a memory limit the readers are as many as fit beside the writer:
  // a thread started into the writer's memory fails the run, fewer do not.
  const rlim_t memory = MemoryLimit();
  if (memory != RLIM_INFINITY) {
    searches = std::min(searches, memory <= kWriterAddressSpace
                                      ? 0
                                      : (memory - kWriterAddressSpace) / kReaderAddressSpace);
  }
  return static_cast<unsigned>(std::min<rlim_t>(searches, 1024));
}

unsigned PosixPlatform::OnlineProcessors() {
  // The processors this process may run on: a board's run pinned by
  // taskset or held to a few processors by its container counts those.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool PosixPlatform::InWorkingDirectory(const DosName& name) {
  std::string real;
  DosError error =
      paths_.Resolve(name.view(), PathUse::kExisting, [&real](const std::string& path) {
        char buffer[PATH_MAX];
        if (realpath(path.c_str(), buffer) == nullptr) return false;
        real = buffer;
        return true;
      });
  // What cannot be told apart is taken as the run's own.
  if (error != kDosOk) return true;
  std::size_t cut = real.find_last_of('/');
  std::string directory = cut == 0 || cut == std::string::npos ? "/" : real.substr(0, cut);
  struct stat status;
  if (stat(directory.c_str(), &status) != 0) return true;
  return IsRunsOwnDirectory(DirectoryKeyOf(status), paths_.working());
}

ReaderThread PosixPlatform::StartReader(std::function<void()> body) {
  // std::thread gives a reader the default stack (8 MiB under the usual
  // `ulimit -s`), which a memory limit counts: a pthread of its own size.
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category());
  error = pthread_attr_setstacksize(&attributes, kReaderStackBytes);
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  if (error == 0) {
    // The thread inherits the blocked interrupts: they always reach the main
    // thread, whose signal guards keep each file swap whole.
    BlockedInterrupts blocked;
    error = pthread_create(&thread, &attributes, RunReaderBody, owned.get());
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category());
  owned.release();  // the thread's own now
  return ReaderThread([thread] { pthread_join(thread, nullptr); });
}

namespace {
PosixPlatform& HostPlatform() {
  static PosixPlatform platform;
  return platform;
}
}  // namespace

Platform* StartHostPlatform(OutputNameTest is_output, unsigned outputs,
                            ReadAheadHost** read_ahead) {
#ifdef __GLIBC__
  // glibc gives threads arenas of their own, 64 MiB of address space each
  // (twice that while one is made), and each reader's arena keeps some tens
  // of KiB resident: 30 readers took 2.2 MiB, and under a memory limit the
  // address space is what the writer then lacks. One arena for all; each
  // thread's cache keeps the readers off its lock for small blocks.
  mallopt(M_ARENA_MAX, 1);
#endif
  HostPlatform().Start();
  HostPlatform().SetOutputNames(is_output);
  HostPlatform().ReserveOutputs(static_cast<int>(outputs));
  InstallInterruptHandlers();
  if (read_ahead != nullptr) *read_ahead = &HostPlatform();
  return &HostPlatform();
}

DosError EnterHostDirectory(const char* host_path) {
  return HostPlatform().EnterDirectory(host_path);
}
