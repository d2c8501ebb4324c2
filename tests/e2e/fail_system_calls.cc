// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Runs a program with chosen system calls failing, for the tests of what the
// program does when the host refuses a call that cannot be made to fail from
// outside (a mode change on its own new file, a rename in its directory):
//
//   kroveve_fail_system_calls ERRNO NAME[,NAME...] PROGRAM [ARGUMENT...]
//
// Every call of the named system calls returns -1 with errno ERRNO, in the
// program and in whatever it starts; ERRNO "kill" kills the program at the
// call instead, as a kill -9 would at that moment. Linux only (seccomp).
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fail_nth_call.h"

namespace {

struct Call {
  const char* name;
  long number;
};

// The calls the tests fail; a name stands for each of its forms.
const std::vector<Call> kCalls = {
    {"fchmod", SYS_fchmod},
#ifdef SYS_rename
    {"rename", SYS_rename},
#endif
    {"rename", SYS_renameat}, {"renameat2", SYS_renameat2}, {"fsetxattr", SYS_fsetxattr},
    {"syncfs", SYS_syncfs},   {"fsync", SYS_fsync},         {"unlink", SYS_unlinkat},
#ifdef SYS_unlink
    {"unlink", SYS_unlink},
#endif
#ifdef SYS_link
    {"link", SYS_link},
#endif
    {"link", SYS_linkat},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ERRNO NAME[,NAME...] PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const unsigned error_number = static_cast<unsigned>(std::atoi(argv[1]));
  const unsigned action = std::strcmp(argv[1], "kill") == 0
                              ? SECCOMP_RET_KILL_PROCESS
                              : SECCOMP_RET_ERRNO | (error_number & SECCOMP_RET_DATA);
  std::vector<long> numbers;
  std::string names = argv[2];
  for (std::size_t start = 0; start <= names.size();) {
    std::size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    bool known = false;
    for (const Call& call : kCalls) {
      if (name == call.name) {
        numbers.push_back(call.number);
        known = true;
      }
    }
    if (!known) {
      std::fprintf(stderr, "%s: no system call %s here\n", argv[0], name.c_str());
      return 2;
    }
    start = end + 1;
  }

  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (long number : numbers) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "%s: cannot install the filter: %s\n", argv[0], std::strerror(errno));
    return 2;
  }
  execv(argv[3], argv + 3);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[3], std::strerror(errno));
  return 127;
}
