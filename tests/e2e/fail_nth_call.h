// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The system calls that kroveve_fail_nth_call counts and fails, and how its
// preloaded library hands them over, shared by the launcher and the
// library; the seccomp architecture, with kroveve_fail_system_calls too.
#ifndef KROVEVE_TESTS_E2E_FAIL_NTH_CALL_H_
#define KROVEVE_TESTS_E2E_FAIL_NTH_CALL_H_

#include <linux/audit.h>
#include <sys/socket.h>
#include <sys/syscall.h>

// The architecture a seccomp filter checks a call's numbers against.
#if defined(__x86_64__)
inline constexpr unsigned kSeccompArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kSeccompArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

// The message that hands the launcher the listener: the two numbers in
// `numbers`, the descriptor in `control`.
struct ListenerMessage {
  int numbers[2] = {-1, -1};
  iovec data = {numbers, sizeof numbers};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message = {};
  ListenerMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  ListenerMessage(const ListenerMessage&) = delete;
  ListenerMessage& operator=(const ListenerMessage&) = delete;
};

// What of a call's arguments names its file, for the launcher's log.
enum class Names { kNothing, kFd, kPath, kDirectoryAndPath, kTwoPaths, kMappedFd };

struct CountedCall {
  const char* name;
  long number;
  Names names;
  bool allocates;  // takes memory or a thread
};

// brk, whose failure the kernel gives as the break left where it was.
inline constexpr long kBreak = SYS_brk;

// Every call of a run that can fail and that the program or its C library
// acts on; not the ones that cannot fail (getpid, umask), nor the futexes,
// signal masks and thread bookkeeping that the C library's own locks and
// threads stand on.
inline constexpr CountedCall kCountedCalls[] = {
#ifdef SYS_open
    {"open", SYS_open, Names::kPath, false},
    {"stat", SYS_stat, Names::kPath, false},
    {"lstat", SYS_lstat, Names::kPath, false},
    {"rename", SYS_rename, Names::kTwoPaths, false},
    {"link", SYS_link, Names::kTwoPaths, false},
    {"unlink", SYS_unlink, Names::kPath, false},
    {"mkdir", SYS_mkdir, Names::kPath, false},
    {"rmdir", SYS_rmdir, Names::kPath, false},
    {"readlink", SYS_readlink, Names::kPath, false},
    {"access", SYS_access, Names::kPath, false},
    {"symlink", SYS_symlink, Names::kTwoPaths, false},
    {"chmod", SYS_chmod, Names::kPath, false},
#endif
    {"openat", SYS_openat, Names::kDirectoryAndPath, false},
    {"read", SYS_read, Names::kFd, false},
    {"pread64", SYS_pread64, Names::kFd, false},
    {"readv", SYS_readv, Names::kFd, false},
    {"write", SYS_write, Names::kFd, false},
    {"pwrite64", SYS_pwrite64, Names::kFd, false},
    {"writev", SYS_writev, Names::kFd, false},
    {"close", SYS_close, Names::kFd, false},
    {"fstat", SYS_fstat, Names::kFd, false},
    {"newfstatat", SYS_newfstatat, Names::kDirectoryAndPath, false},
    {"statx", SYS_statx, Names::kDirectoryAndPath, false},
    {"statfs", SYS_statfs, Names::kPath, false},
    {"fstatfs", SYS_fstatfs, Names::kFd, false},
    {"getdents64", SYS_getdents64, Names::kFd, false},
    {"lseek", SYS_lseek, Names::kFd, false},
    {"renameat", SYS_renameat, Names::kDirectoryAndPath, false},
    {"renameat2", SYS_renameat2, Names::kDirectoryAndPath, false},
    {"linkat", SYS_linkat, Names::kDirectoryAndPath, false},
    {"unlinkat", SYS_unlinkat, Names::kDirectoryAndPath, false},
    {"mkdirat", SYS_mkdirat, Names::kDirectoryAndPath, false},
    {"readlinkat", SYS_readlinkat, Names::kDirectoryAndPath, false},
    {"faccessat", SYS_faccessat, Names::kDirectoryAndPath, false},
    {"fsync", SYS_fsync, Names::kFd, false},
    {"fdatasync", SYS_fdatasync, Names::kFd, false},
    {"syncfs", SYS_syncfs, Names::kFd, false},
    {"flock", SYS_flock, Names::kFd, false},
    {"fcntl", SYS_fcntl, Names::kFd, false},
    {"dup", SYS_dup, Names::kFd, false},
    {"dup3", SYS_dup3, Names::kFd, false},
    {"ioctl", SYS_ioctl, Names::kFd, false},
    {"ftruncate", SYS_ftruncate, Names::kFd, false},
    {"fallocate", SYS_fallocate, Names::kFd, false},
    {"fchmod", SYS_fchmod, Names::kFd, false},
    {"fchmodat", SYS_fchmodat, Names::kDirectoryAndPath, false},
    {"fchown", SYS_fchown, Names::kFd, false},
    {"fchownat", SYS_fchownat, Names::kDirectoryAndPath, false},
    {"fgetxattr", SYS_fgetxattr, Names::kFd, false},
    {"fsetxattr", SYS_fsetxattr, Names::kFd, false},
    {"fremovexattr", SYS_fremovexattr, Names::kFd, false},
    {"flistxattr", SYS_flistxattr, Names::kFd, false},
    {"lgetxattr", SYS_lgetxattr, Names::kPath, false},
    {"getxattr", SYS_getxattr, Names::kPath, false},
    {"getcwd", SYS_getcwd, Names::kNothing, false},
    {"chdir", SYS_chdir, Names::kPath, false},
    {"fchdir", SYS_fchdir, Names::kFd, false},
    {"getrandom", SYS_getrandom, Names::kNothing, false},
    {"pipe2", SYS_pipe2, Names::kNothing, false},
    {"prlimit64", SYS_prlimit64, Names::kNothing, false},
    {"sched_getaffinity", SYS_sched_getaffinity, Names::kNothing, false},
    {"setpriority", SYS_setpriority, Names::kNothing, false},
    {"getpriority", SYS_getpriority, Names::kNothing, false},
    {"mmap", SYS_mmap, Names::kMappedFd, true},
    {"mremap", SYS_mremap, Names::kNothing, true},
    {"mprotect", SYS_mprotect, Names::kNothing, true},
    {"brk", SYS_brk, Names::kNothing, true},
    {"clone", SYS_clone, Names::kNothing, true},
    {"clone3", SYS_clone3, Names::kNothing, true},
};

// The variable that gives the preloaded library the launcher's socket.
inline constexpr char kSocketVariable[] = "KROVEVE_FAIL_NTH_CALL_SOCKET";
// Set when the console's own calls are counted too.
inline constexpr char kConsoleVariable[] = "KROVEVE_FAIL_NTH_CALL_CONSOLE";

#endif  // KROVEVE_TESTS_E2E_FAIL_NTH_CALL_H_
