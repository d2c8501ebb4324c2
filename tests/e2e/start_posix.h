// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_E2E_START_POSIX_H_
#define KROVEVE_TESTS_E2E_START_POSIX_H_

#include <sys/types.h>

#include <map>
#include <string>

// Starts the real kroveve in `directory` without waiting for it, on a board
// whose drive C: is `drive_c` and PCBDAT C:\PCB\PCBOARD.DAT: standard input
// from `input_fd`, standard output to `console_path`, standard error to
// `errors_path` (the test's own when empty), and `environment` beside those
// two variables. For tests that signal the running program.
pid_t StartKroveve(const std::string& directory, const std::string& drive_c, int input_fd,
                   const std::string& console_path, const std::string& errors_path = "",
                   const std::map<std::string, std::string>& environment = {});

// Waits until the console file of the started `child` begins with
// `beginning`: false when the child ended first (or hung for minutes), so
// that a test never signals a program still being loaded.
bool AwaitConsole(pid_t child, const std::string& console_path, const std::string& beginning);

#endif  // KROVEVE_TESTS_E2E_START_POSIX_H_
