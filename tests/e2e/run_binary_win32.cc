// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Starts the program under test the Windows way.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "run_binary.h"

namespace {

// A path of the POSIX build tree as wine sees it: through drive Z:.
std::string WindowsPath(std::string path) {
  // "/tmp/a" becomes "Z:\tmp\a"; a path that does not begin with a slash only has its separators
  // turned.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Puts one argument in quotes so that its spaces do not split it, with a backslash before each
// quote inside: say "x" becomes "say \"x\"".
std::string Quote(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

// The unnamed parameters, the kind of output and the wrapper, have no effect here: output is
// captured in a file whatever the caller asks for.
RunResult RunBinary(const char* binary, const std::string& directory,
                    const std::map<std::string, std::string>& environment, const std::string& input,
                    Output, const std::vector<std::string>& arguments,
                    const std::vector<std::string>&) {
  const std::string console_path = directory + "/../console.out";
  const std::string errors_path = directory + "/../errors.out";
  // CreateProcessA gets no separate program name below, so it takes the first quoted word of this
  // line as the program.
  std::string command = Quote(WindowsPath(binary));
  for (const std::string& argument : arguments) command += " " + Quote(argument);

  // The environment block; a Windows process also needs SystemRoot.
  std::map<std::string, std::string> variables = environment;
  if (const char* jobs = std::getenv("KROVEVE_JOBS"); jobs != nullptr) {
    variables.emplace("KROVEVE_JOBS", jobs);  // kept where the test sets its own
  }
  if (!variables.count("SystemRoot")) {
    char root[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("SystemRoot", root, sizeof root);
    // The call gives 0 for a missing variable and the size it needs for a buffer too small, so
    // only a length between the two means that `root` was filled.
    if (length > 0 && length < sizeof root) variables["SystemRoot"] = root;
  }
  std::string block;
  // Each NAME=VALUE ends in a zero byte and one more zero ends the block: A=1 and B=2 give
  // A=1\0B=2\0\0.
  for (const auto& [name, value] : variables) block += name + "=" + value + '\0';
  block += '\0';

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE input_read, input_write;
  CreatePipe(&input_read, &input_write, &inherit, 0);
  // The child must not inherit the write end, or its own copy would keep its standard input from
  // ever ending.
  SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
  HANDLE out = CreateFileA(console_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(errors_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_read;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  RunResult result;
  // wine may refuse a start now and then on a loaded machine: a refused
  // start is no run of the program, so it is tried again.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, block.data(),
                             directory.c_str(), &startup, &process);
  }
  // The error is read before the handles are closed, since those calls may change it.
  // `result.status` then stays -1.
  if (!started) {
    std::fprintf(stderr, "cannot start %s: Windows error %lu\n", binary,
                 static_cast<unsigned long>(GetLastError()));
  }
  CloseHandle(input_read);
  CloseHandle(out);
  CloseHandle(err);
  if (started) {
    DWORD written = 0;
    if (!input.empty())
      WriteFile(input_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    // Closing the write end ends the program's input, so it has to come before the wait without
    // limit.
    CloseHandle(input_write);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // Only the low byte is kept, the range of a POSIX exit status: 0xC0000005 gives 5.
    result.status = static_cast<int>(code & 0xFF);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    CloseHandle(input_write);
  }
  result.console = ReadHostFile(console_path);
  result.errors = ReadHostFile(errors_path);
  std::remove(errors_path.c_str());
  return result;
}

const bool kUnmappedDrivesAreInvalid = false;

std::string Explained(const std::string&) { return ""; }

// "/PCB/CNAMES" becomes "\PCB\CNAMES".
std::string HostPath(std::string dos_tail) {
  for (char& c : dos_tail) {
    if (c == '/') c = '\\';
  }
  return dos_tail;
}
