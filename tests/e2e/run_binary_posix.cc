// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Starts the program under test the POSIX way.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "run_binary.h"
#include "start_posix.h"

// Runs `binary` in `directory` with exactly `environment`, feeding `input`
// on standard input (a pipe that is then closed).
RunResult RunBinary(const char* binary, const std::string& directory,
                    const std::map<std::string, std::string>& environment, const std::string& input,
                    Output output, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& wrapper) {
  // Both capture files lie beside `directory`, not in it, so they never appear among the files of
  // the run itself.
  std::string console_path = directory + "/../console.out";
  std::string errors_path = directory + "/../errors.out";
  int in_pipe[2];
  if (pipe(in_pipe) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    dup2(in_pipe[0], 0);
    close(in_pipe[0]);
    // While any copy of the write end is open a read of standard input waits instead of ending, so
    // the child drops its own.
    close(in_pipe[1]);
    if (output == Output::kCaptured) {
      int fd = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      close(fd);
    } else if (output == Output::kDevFull) {
      int fd = open("/dev/full", O_WRONLY);
      dup2(fd, 1);
      close(fd);
    } else if (output == Output::kBrokenPipe) {
      int out_pipe[2];
      // Exit statuses 120 to 122 tell a failed setup step from the program's own status. `_exit`
      // keeps the child from flushing the test runner's copied stdio buffers.
      if (pipe(out_pipe) != 0) _exit(122);
      close(out_pipe[0]);  // nobody will read
      dup2(out_pipe[1], 1);
      close(out_pipe[1]);
    } else {
      close(1);
    }
    int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, 2);
    close(errors);
    if (chdir(directory.c_str()) != 0) _exit(120);
    // Only the three standard handles: whatever the test runner left open
    // is not the program's (and would count against a descriptor limit).
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<std::string> strings;
    for (const auto& [name, value] : environment) strings.push_back(name + "=" + value);
    const char* jobs = std::getenv("KROVEVE_JOBS");
    if (jobs != nullptr && !environment.count("KROVEVE_JOBS")) {
      strings.push_back(std::string("KROVEVE_JOBS=") + jobs);
    }
    std::vector<char*> env;
    // These pointers reach into `strings`, which must not grow from here on: a reallocation would
    // move the text.
    for (std::string& s : strings) env.push_back(s.data());
    env.push_back(nullptr);
    // `wrapper` runs the binary through another command, e.g. setpriv.
    std::vector<char*> argv;
    for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(binary));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // No PATH search is made, so the first word, of `wrapper` or else `binary`, must be a path. A
    // wrapper of {"/usr/bin/prlimit", "--nofile=64", "--"} gives prlimit --nofile=64 -- BINARY
    // ARGUMENTS.
    execve(argv[0], argv.data(), env.data());
    _exit(121);
  }
  close(in_pipe[0]);
  // Set after the fork, so the child keeps the runner's earlier setting. A program that ends
  // without reading its input then makes the write fail instead of killing the runner.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
  // Closed before the wait: a program that reads to the end of its input would otherwise never
  // finish, nor would `waitpid`.
  close(in_pipe[1]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  RunResult result;
  // A run killed by signal 9 gives 128 + 9 = 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.console = output == Output::kCaptured ? ReadHostFile(console_path) : "";
  result.errors = ReadHostFile(errors_path);
  std::remove(errors_path.c_str());
  return result;
}

pid_t StartKroveve(const std::string& directory, const std::string& drive_c, int input_fd,
                   const std::string& console_path, const std::string& errors_path,
                   const std::map<std::string, std::string>& environment) {
  // Made before the fork: the child of a threaded test may not allocate.
  std::vector<std::string> variables = {"KROVEVE_DRIVE_C=" + drive_c,
                                        "PCBDAT=C:\\PCB\\PCBOARD.DAT"};
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> env;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  // Emptied before the program starts, not in the child: a caller that
  // waits for the console's first words must not find an earlier run's.
  const int console = open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errors = errors_path.empty() ? -1
                                         : open(errors_path.c_str(),
                                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t child = fork();
  if (child != 0) {
    close(console);
    if (errors >= 0) close(errors);
    return child;
  }
  dup2(input_fd, 0);
  dup2(console, 1);
  if (errors >= 0) dup2(errors, 2);
  if (chdir(directory.c_str()) != 0) _exit(120);
  char* argv[] = {const_cast<char*>(KROVEVE_BINARY), nullptr};
  execve(KROVEVE_BINARY, argv, env.data());
  _exit(121);
}

bool AwaitConsole(pid_t child, const std::string& console_path, const std::string& beginning) {
  // Only a hang is cut short: a slow start on a loaded machine is waited for.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < give_up) {
    if (ReadHostFile(console_path).rfind(beginning, 0) == 0) return true;
    siginfo_t info{};
    // WNOWAIT leaves the ended child to the caller's waitpid.
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == child) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

const bool kUnmappedDrivesAreInvalid = true;

std::string Explained(const std::string& text) { return " (" + text + ")"; }

// POSIX separates with '/' as the tails are written.
std::string HostPath(std::string dos_tail) { return dos_tail; }
