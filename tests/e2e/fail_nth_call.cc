// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Runs a program with the Nth of its counted system calls failing, for the
// sweep of a failure into every call of a run:
//
//   kroveve_fail_nth_call PRELOAD ERRNO N[+|*] LOG PROGRAM [ARGUMENT...]
//
// PRELOAD is the library that hands the program's calls over once its
// libraries are loaded; the calls of every thread are counted in the order
// the kernel hands them over, and the Nth (from 1; 0 for none) returns -1
// with errno ERRNO (a brk keeps the break where it was, as the kernel does);
// with "+", when that call takes memory or a thread, so does every later
// one that does, as on a machine out of memory; with "*", every later call
// that takes no memory fails too, as on a disk that is gone.
// The console's own calls (about descriptors 0 to 2) are counted only with
// KROVEVE_FAIL_NTH_CALL_CONSOLE set. LOG gets one line per counted call, its
// number, name and file, the failed ones marked. The status is the
// program's (128 + a signal), or 124 when it hangs and is killed. Linux only
// (seccomp).
#include "fail_nth_call.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr auto kLongestRun = std::chrono::seconds(60);

const CountedCall* CallOf(long number) {
  for (const CountedCall& call : kCountedCalls) {
    if (call.number == number) return &call;
  }
  return nullptr;
}

// The NUL-ended string at `address` in thread `tid`.
std::string StringAt(pid_t tid, std::uint64_t address) {
  std::string text;
  while (address != 0 && text.size() < 4096) {
    char chunk[256];
    // Up to the page's end at most: the next page may not be mapped.
    const std::size_t in_page = 4096 - (address % 4096);
    iovec local = {chunk, in_page < sizeof chunk ? in_page : sizeof chunk};
    iovec remote = {reinterpret_cast<void*>(address), local.iov_len};
    const ssize_t got = process_vm_readv(tid, &local, 1, &remote, 1, 0);
    if (got <= 0) return text + "<unreadable>";
    const void* end = std::memchr(chunk, '\0', static_cast<std::size_t>(got));
    if (end != nullptr) return text.append(chunk, static_cast<const char*>(end) - chunk);
    text.append(chunk, static_cast<std::size_t>(got));
    address += static_cast<std::uint64_t>(got);
  }
  return text;
}

std::string FileOf(pid_t tid, std::int64_t fd) {
  if (static_cast<int>(fd) == AT_FDCWD) return ".";
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%d", tid, static_cast<int>(fd));
  const ssize_t size = readlink(link, target, sizeof target - 1);
  if (size < 0) return "fd " + std::to_string(fd);
  return std::string(target, static_cast<std::size_t>(size));
}

std::string Describe(const CountedCall& call, const seccomp_data& data, pid_t tid) {
  const auto* args = data.args;
  switch (call.names) {
    case Names::kNothing:
      return "";
    case Names::kFd:
      return FileOf(tid, static_cast<std::int64_t>(args[0]));
    case Names::kMappedFd:
      return static_cast<int>(args[4]) < 0 ? "anonymous" : FileOf(tid, static_cast<int>(args[4]));
    case Names::kPath:
      return StringAt(tid, args[0]);
    case Names::kTwoPaths:
      return StringAt(tid, args[0]) + " -> " + StringAt(tid, args[1]);
    case Names::kDirectoryAndPath: {
      const std::string first =
          FileOf(tid, static_cast<std::int64_t>(args[0])) + " " + StringAt(tid, args[1]);
      if (call.number == SYS_renameat || call.number == SYS_renameat2 ||
          call.number == SYS_linkat) {
        return first + " -> " + FileOf(tid, static_cast<std::int64_t>(args[2])) + " " +
               StringAt(tid, args[3]);
      }
      return first;
    }
  }
  return "";
}

// True for a call about the console's descriptors, which the sweep leaves
// to the tests of the console.
bool AboutTheConsole(const CountedCall& call, const seccomp_data& data) {
  const auto fd = static_cast<std::int64_t>(data.args[0]);
  const bool fd_first = call.names == Names::kFd ||
                        (call.names == Names::kDirectoryAndPath && call.number == SYS_newfstatat);
  return fd_first && fd >= 0 && fd <= 2;
}

// Where the break of thread `tid`'s process ends: the end of its heap.
std::uint64_t BreakOf(pid_t tid) {
  std::ifstream maps("/proc/" + std::to_string(tid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("[heap]") == std::string::npos) continue;
    return std::strtoull(line.c_str() + line.find('-') + 1, nullptr, 16);
  }
  // No heap yet: the break is still where it started.
  std::ifstream stat("/proc/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 47 && fields >> field; ++i) {
    if (i == 47) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

int ReceiveListener(int socket_fd, int numbers[2]) {
  ListenerMessage handed;
  if (recvmsg(socket_fd, &handed.message, 0) <= 0) return -1;
  numbers[0] = handed.numbers[0];
  numbers[1] = handed.numbers[1];
  cmsghdr* header = CMSG_FIRSTHDR(&handed.message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s PRELOAD ERRNO N[+|*] LOG PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const std::string preload = argv[1];
  const int error_number = std::atoi(argv[2]);
  const long fail_at = std::atol(argv[3]);
  const char mode = argv[3][std::strlen(argv[3]) - 1];
  bool memory_gone = false;
  bool disk_gone = false;
  const bool with_console = std::getenv(kConsoleVariable) != nullptr;
  const std::string log_path = argv[4];
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return 2;
  const pid_t child = fork();
  if (child == 0) {
    close(sockets[0]);
    const std::string variable = std::string(kSocketVariable) + "=" + std::to_string(sockets[1]);
    putenv(const_cast<char*>(variable.c_str()));
    const std::string preloading = "LD_PRELOAD=" + preload;
    putenv(const_cast<char*>(preloading.c_str()));
    execv(argv[5], argv + 5);
    _exit(127);
  }
  close(sockets[1]);
  int numbers[2] = {-1, -1};
  const int listener = ReceiveListener(sockets[0], numbers);
  close(sockets[0]);
  std::string log;
  long counted = 0;
  bool killed = false;
  if (listener >= 0) {
    seccomp_notif_sizes sizes = {};
    syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes);
    std::vector<char> request_bytes(sizes.seccomp_notif), response_bytes(sizes.seccomp_notif_resp);
    auto* request = reinterpret_cast<seccomp_notif*>(request_bytes.data());
    auto* response = reinterpret_cast<seccomp_notif_resp*>(response_bytes.data());
    int preamble_closes = 2;
    const auto give_up = std::chrono::steady_clock::now() + kLongestRun;
    for (;;) {
      pollfd waiting = {listener, POLLIN, 0};
      const int ready = poll(&waiting, 1, 1000);
      if (ready < 0 && errno == EINTR) continue;
      if (!killed && std::chrono::steady_clock::now() > give_up) {
        kill(child, SIGKILL);
        killed = true;
      }
      if (ready == 0) continue;
      if (ready < 0 || (waiting.revents & POLLIN) == 0) break;  // every thread is gone
      std::memset(request, 0, sizes.seccomp_notif);
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
        if (errno == EINTR || errno == ENOENT) continue;
        break;
      }
      std::memset(response, 0, sizes.seccomp_notif_resp);
      response->id = request->id;
      response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      const CountedCall* call = CallOf(request->data.nr);
      const auto fd = static_cast<int>(request->data.args[0]);
      const bool preamble = preamble_closes > 0 && call != nullptr && call->number == SYS_close &&
                            (fd == numbers[0] || fd == numbers[1]);
      if (preamble) --preamble_closes;
      if (call != nullptr && !preamble &&
          (with_console || !AboutTheConsole(*call, request->data))) {
        preamble_closes = 0;
        ++counted;
        const bool failing_now = counted == fail_at;
        if (failing_now && mode == '+' && call->allocates) memory_gone = true;
        if (failing_now && mode == '*') disk_gone = true;
        const bool fail =
            failing_now || (memory_gone && call->allocates) || (disk_gone && !call->allocates);
        log += std::to_string(counted) + " " + call->name + " " +
               Describe(*call, request->data, static_cast<pid_t>(request->pid)) +
               (fail ? " FAILED\n" : "\n");
        if (fail && call->number == kBreak) {
          response->flags = 0;
          response->val = static_cast<std::int64_t>(BreakOf(static_cast<pid_t>(request->pid)));
        } else if (fail) {
          response->flags = 0;
          response->error = -error_number;
        }
      }
      ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);  // fails when the thread is gone
    }
    close(listener);
  }
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  log +=
      "calls " + std::to_string(counted) + (listener < 0 ? " (no calls handed over)" : "") + "\n";
  std::ofstream(log_path, std::ios::binary) << log;
  if (killed) return 124;
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}
