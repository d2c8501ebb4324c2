// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The text kroveve-levels gives the sysop's editor: made where nobody else
// can reach it, the editor run on it, and read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/output_dir_posix.h"
#include "platform/posix/platform_posix.h"
#include "platform/posix/posix_error.h"

namespace {

// The most an edited text may hold: a list of 500 records is under 100 KiB.
constexpr std::size_t kMostTextBytes = 4u << 20;

// True when `directory` is a directory where only its owner (the run's user
// or root) may replace a file of the run's user: not writable by others, or
// sticky, as /tmp is.
bool SafeDirectory(const std::string& directory) {
  struct stat status;
  if (directory.empty() || directory[0] != '/' || stat(directory.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return false;
  }
  if (status.st_uid != geteuid() && status.st_uid != 0) return false;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0;
}

// A shell word that stands for `text` whatever it holds.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

DosError PosixPlatform::CreateEditText(std::string_view bytes, HostPathText* path) {
  path->Clear();
  const char* given = std::getenv("TMPDIR");
  std::string directory = given != nullptr ? given : "";
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (!SafeDirectory(directory)) directory = "/tmp";
  if (!SafeDirectory(directory)) return kDosAccessDenied;
  int fd = -1;
  std::string name;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = TemporaryNameFor(directory + "/kroveve-levels", "-");
    name.back() = '.';
    name += "txt";
    if (name.size() > HostPathText::kCapacity) return kDosPathNotFound;
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return PosixError(errno);
  }
  path->Assign(name);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const DosError error = wrote < 0 ? PosixError(errno) : kDosDiskFull;
      close(fd);
      unlink(name.c_str());
      path->Clear();
      return error;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (close(fd) != 0) {
    const DosError error = PosixError(errno);
    unlink(name.c_str());
    path->Clear();
    return error;
  }
  return kDosOk;
}

DosError PosixPlatform::RunEditor(std::string_view editor, const HostPathText& path, int* status) {
  *status = 1;
  // As the shell would run "$EDITOR file": the command may hold options.
  const std::string command =
      (editor.empty() ? std::string("vi") : std::string(editor)) + " " + Quoted(path.view());
  // system() keeps Ctrl-C and Ctrl-\ for the editor while it waits.
  const int result = std::system(command.c_str());
  if (result == -1) return PosixError(errno);
  *status = WIFEXITED(result) ? WEXITSTATUS(result) : 128 + WTERMSIG(result);
  return kDosOk;
}

DosError PosixPlatform::ReadEditText(const HostPathText& path, std::string* bytes) {
  bytes->clear();
  const std::string name(path.view());
  const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return PosixError(errno);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    close(fd);
    return kDosAccessDenied;
  }
  char block[16384];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const DosError error = PosixError(errno);
      close(fd);
      return error;
    }
    if (got == 0) break;
    bytes->append(block, static_cast<std::size_t>(got));
    if (bytes->size() > kMostTextBytes) {
      close(fd);
      return kDosNotEnoughMemory;
    }
  }
  close(fd);
  return kDosOk;
}

void PosixPlatform::RemoveEditText(const HostPathText& path) {
  if (!path.empty()) unlink(std::string(path.view()).c_str());
}
