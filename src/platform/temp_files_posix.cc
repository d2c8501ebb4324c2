// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/temp_files_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The signals that end a run as an interrupt does: every signal whose
// default is to end the process, but for the crash signals below and
// SIGPIPE and SIGXFSZ, which become write errors. The real-time signals
// join them at run time (their numbers are the C library's to tell).
constexpr int kInterruptSignals[] = {
    SIGINT,    SIGQUIT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals of a fault in the program itself (or sent as one): the
// temporaries are removed, and the process then dies of the signal as it
// would have, core dump and all.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Calls `use` for every interrupt signal.
template <typename Use>
void ForEachInterruptSignal(Use use) {
  for (int s : kInterruptSignals) use(s);
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) use(s);
#endif
}

// A stack of its own for the crash handler, so that a run whose stack
// overflowed still removes its temporaries.
alignas(16) char g_crash_stack[64 * 1024];

// As many slots as the run may have outputs open at once, made before the
// handlers are installed and never freed: a handler reads them at any time.
// Outputs are made in the run's own directory, under short relative paths;
// a run may have thousands finished at once.
constexpr std::size_t kTempPathMax = 256;
using TempPath = char[kTempPathMax];
TempPath* g_temp_paths = nullptr;
volatile sig_atomic_t* g_temp_active = nullptr;
int g_temp_slots = 0;

// Inside a SignalGuard (a count, as guards may nest) a signal is held back
// until the guard ends.
volatile sig_atomic_t g_guarded = 0;
volatile sig_atomic_t g_held_back = 0;

void RemoveTemporaries() {
  for (int i = 0; i < g_temp_slots; ++i) {
    if (g_temp_active[i]) unlink(g_temp_paths[i]);
  }
}

void EndOnInterrupt() {
  RemoveTemporaries();
  _exit(255);
}

void OnCrash(int signal_number) {
  RemoveTemporaries();
  // The handler was reset to the default as it was entered: the signal,
  // held until the handler returns (or met again at the faulting
  // instruction), ends the process as it would have.
  raise(signal_number);
}

void OnInterrupt(int) {
  if (g_guarded > 0) {
    g_held_back = 1;
    return;
  }
  EndOnInterrupt();
}

// A file already at the real name is swapped out atomically and then
// removed: renaming over it would make ext4 write the new data out at once
// (its guard for renames over old files), about a quarter of the time of a
// large run.
int ReplaceWhole(const char* temp_path, const char* final_path, bool replaces) {
#ifdef __linux__
  if (replaces) {
    if (renameat2(AT_FDCWD, temp_path, AT_FDCWD, final_path, RENAME_EXCHANGE) == 0) {
      if (unlink(temp_path) == 0) return 0;
      // Swapped with a directory put there meanwhile: undo, as a rename
      // over it would have been refused.
      int error_number = errno;
      if (renameat2(AT_FDCWD, temp_path, AT_FDCWD, final_path, RENAME_EXCHANGE) == 0) {
        unlink(temp_path);
        errno = error_number;
        return -1;
      }
      return 0;
    }
    // Gone meanwhile, or a file system without the exchange: a plain rename
    // then. Any other failure leaves the old file as it was, and the
    // temporary must not stay behind in the lister's directory.
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      int error_number = errno;
      unlink(temp_path);
      errno = error_number;
      return -1;
    }
  }
#else
  (void)replaces;
#endif
  if (rename(temp_path, final_path) == 0) return 0;
  int error_number = errno;
  unlink(temp_path);
  errno = error_number;
  return -1;
}

}  // namespace

SignalGuard::SignalGuard() {
  g_guarded = g_guarded + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

SignalGuard::~SignalGuard() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_guarded = g_guarded - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A signal after this point finds no guard and ends the run itself.
  if (g_guarded == 0 && g_held_back) EndOnInterrupt();
}

BlockedInterrupts::BlockedInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  ForEachInterruptSignal([&set](int s) { sigaddset(&set, s); });
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

BlockedInterrupts::~BlockedInterrupts() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void ReserveTempSlots(int count) {
  if (g_temp_paths != nullptr || count <= 0) return;
  // calloc: pages never written are never touched.
  g_temp_paths =
      static_cast<TempPath*>(std::calloc(static_cast<std::size_t>(count), sizeof(TempPath)));
  g_temp_active = static_cast<volatile sig_atomic_t*>(
      std::calloc(static_cast<std::size_t>(count), sizeof(sig_atomic_t)));
  if (g_temp_paths != nullptr && g_temp_active != nullptr) g_temp_slots = count;
}

int ClaimTempSlot(const std::string& temp_path) {
  if (temp_path.size() >= kTempPathMax) return -1;
  // Slots are taken in turn and mostly freed together at the end of a run:
  // the search starts after the last one taken, not at the first.
  static int next = 0;
  for (int n = 0; n < g_temp_slots; ++n) {
    const int i = (next + n) % g_temp_slots;
    if (!g_temp_active[i]) {
      std::memcpy(g_temp_paths[i], temp_path.c_str(), temp_path.size() + 1);
      g_temp_active[i] = 1;
      next = (i + 1) % g_temp_slots;
      return i;
    }
  }
  return -1;
}

const char* TemporaryPath(int slot) { return g_temp_paths[slot]; }

void DropTemporary(int slot) {
  unlink(g_temp_paths[slot]);
  g_temp_active[slot] = 0;
}

int FinishTemporary(int slot, const char* final_path, bool replaces) {
  int result = ReplaceWhole(g_temp_paths[slot], final_path, replaces);
  g_temp_active[slot] = 0;
  return result;
}

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  // A signal held back by a guard returns to the call it interrupted, which
  // goes on as if nothing had come.
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  ForEachInterruptSignal([&action](int s) { sigaction(s, &action, nullptr); });

  stack_t crash_stack;
  std::memset(&crash_stack, 0, sizeof crash_stack);
  crash_stack.ss_sp = g_crash_stack;
  crash_stack.ss_size = sizeof g_crash_stack;
  const bool on_own_stack = sigaltstack(&crash_stack, nullptr) == 0;
  struct sigaction crash;
  std::memset(&crash, 0, sizeof crash);
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_RESETHAND | (on_own_stack ? SA_ONSTACK : 0);
  sigfillset(&crash.sa_mask);
  for (int s : kCrashSignals) sigaction(s, &crash, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file size limit then fails the write (EFBIG, a full disk) instead of
  // killing the run with its temporaries.
  signal(SIGXFSZ, SIG_IGN);
}
