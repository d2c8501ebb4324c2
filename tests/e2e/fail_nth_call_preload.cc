// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Preloaded by kroveve_fail_nth_call into the program: once the dynamic
// loader is done, hands every counted call of the program (all its threads)
// to the launcher, which lets it run or fails it (seccomp user notification).
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "fail_nth_call.h"

namespace {

constexpr std::size_t kMostCalls = sizeof kCountedCalls / sizeof kCountedCalls[0];

__attribute__((constructor)) void HandCallsToTheLauncher() {
  const char* socket_text = std::getenv(kSocketVariable);
  if (socket_text == nullptr) return;
  const int socket_fd = std::atoi(socket_text);
  sock_filter filter[4 + 2 * kMostCalls + 1];
  std::size_t size = 0;
  filter[size++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  filter[size++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArch, 1, 0);
  filter[size++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  filter[size++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (const CountedCall& call : kCountedCalls) {
    filter[size++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call.number), 0, 1);
    filter[size++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
  }
  filter[size++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  sock_fprog program = {static_cast<unsigned short>(size), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(125);
  const long listener =
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
  if (listener < 0) _exit(125);
  // The listener goes to the launcher, with the two numbers whose closing
  // here it is not to count.
  ListenerMessage handed;
  handed.numbers[0] = static_cast<int>(listener);
  handed.numbers[1] = socket_fd;
  cmsghdr* header = CMSG_FIRSTHDR(&handed.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  const int listener_fd = static_cast<int>(listener);
  std::memcpy(CMSG_DATA(header), &listener_fd, sizeof listener_fd);
  if (sendmsg(socket_fd, &handed.message, 0) < 0) _exit(125);
  close(listener_fd);
  close(socket_fd);
  unsetenv(kSocketVariable);
}

}  // namespace
