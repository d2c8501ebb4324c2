// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/platform_posix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/dos_name_parts.h"
#include "platform/posix/interrupts_posix.h"
#include "platform/posix/open_input_posix.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/terminal_posix.h"

namespace {

// True when the next `size` bytes of `fd` are `bytes`.
bool ReadsTheSame(int fd, const char* bytes, std::size_t size) {
  char block[4096];
  while (size > 0) {
    const std::size_t want = std::min(size, sizeof block);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = read(fd, block + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    if (std::memcmp(block, bytes, want) != 0) return false;
    bytes += want;
    size -= want;
  }
  return true;
}

}  // namespace

PosixPlatform::PosixPlatform() = default;

PosixPlatform::~PosixPlatform() { AbandonOpenFiles(); }

void PosixPlatform::Start() {
  // A closed standard handle would be taken by the next file opened, and the
  // report would land in it; hold it with /dev/null and report a bad handle.
  // Only EBADF says it is closed: an open console is not given up for
  // another failure of the look.
  for (int fd = 0; fd <= 2; ++fd) {
    files_.At(fd).fd = fd;
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held != fd && held >= 0) close(held);
    if (fd == 0) input_closed_ = true;
    if (fd == 1) console_closed_ = true;
  }
  paths_.Start();
  verified_.Clear();
  ledger_.ClearLeftovers();
  // The verified directories are held open only where descriptors abound:
  // under a tight limit every one goes to the run's files and searches.
  struct rlimit limit;
  hold_verified_ = getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                   (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kHoldVerifiedFrom);
  creation_mask_ = umask(0);
  umask(creation_mask_);
}

DosError PosixPlatform::EnterDirectory(const char* host_path) {
  if (chdir(host_path) != 0) return PosixError(errno);
  paths_.Start();
  verified_.Clear();
  output_directories_.WorkingDirectoryChanged();
  return kDosOk;
}

bool PosixPlatform::MayLeadThroughWorkingDirectory(const std::string& path) const {
  // Decided on the path's canonical form: a drive root spelled with `.`,
  // `..` or `//` must not slip past the walk.
  return paths_.MayLeadThroughWorking(path);
}

void PosixPlatform::SetOutputNames(OutputNameTest is_output) {
  is_output_ = is_output;
  ledger_.SetOutputNames(is_output);
  output_directories_.SetOutputNames(is_output);
  paths_.SetOutputNames(is_output);
}

void PosixPlatform::ReserveOutputs(int count) {
  ledger_.Reserve(count);
  ledger_.InstallForSignals();
}

DosError PosixPlatform::Register(int fd, int output, KeptAttributes kept, FileHandle* handle) {
  int index = files_.Claim();
  if (index < 0) {
    close(fd);
    if (output >= 0) DropOutput(output);
    return kDosTooManyOpenFiles;
  }
  OpenFile* file = files_.Find(index);
  file->fd = fd;
  file->output = output;
  file->kept = std::move(kept);
  *handle = index;
  return kDosOk;
}

DosError PosixPlatform::OpenRead(const DosName& name, FileHandle* handle) {
  if (name.empty()) {
    files_.Open(0);
    *handle = 0;
    return kDosOk;
  }
  // DOS would open the device itself: no host file stands for it.
  if (NamesDosDevice(name.view())) return kDosAccessDenied;
  int fd = -1;
  struct stat status;
  // An output of this run is read with its new content: all of it when
  // finished, what it holds so far while it is written, as on DOS.
  WrittenFile written;
  bool is_written = false;
  if (DosError error = FindWritten(name.view(), &written, &is_written)) return error;
  if (is_written) {
    fd = OpenWritten(written);
    if (fd < 0) return PosixError(errno);
    return Register(fd, -1, KeptAttributes{}, handle);
  }
  // Without blocking: a FIFO planted at the name must not hang the run.
  DosError error = paths_.Resolve(name.view(), PathUse::kExisting, [&](const std::string& path) {
    fd = OpenInputPath(path, paths_.working(), &status, Verified());
    return fd >= 0;
  });
  if (error != kDosOk) return error;
  // Only a file is a file to DOS: a directory, a device (/dev/zero would
  // never end a line) or a FIFO cannot be opened.
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return kDosAccessDenied;
  }
  return Register(fd, -1, KeptAttributes{}, handle);
}

int PosixPlatform::OpenWritten(const WrittenFile& written) {
  // The owner of the directory may have put a link, a FIFO, a directory or
  // a hard link to a secret at a temporary's name: only the run's own file,
  // as it was made, is read.
  const int fd = open(written.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) errno = EACCES;  // a link there, as at any input of the directory
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error_number = errno;
    close(fd);
    errno = error_number;
    return -1;
  }
  if (!IsSameFile(status, written.identity)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

DosError PosixPlatform::FindWritten(std::string_view name, WrittenFile* written, bool* found) {
  *found = false;
  if (!ledger_.HasPending()) return kDosOk;
  // Only the run's own directory holds its outputs. A directory that is
  // not there, or not the run's, holds none; one whose status cannot be
  // read, or a run that cannot tell its own, fails the read.
  DosError status_error = kDosOk;
  auto own = [this, &status_error](std::string_view directory) {
    struct stat status;
    DosError error = paths_.Resolve(
        directory, PathUse::kDirectory,
        [&status](const std::string& path) { return stat(path.c_str(), &status) == 0; });
    if (error == kDosOk && !paths_.working().known && paths_.working_error() != 0) {
      error = PosixError(paths_.working_error());
    }
    if (error != kDosOk && !IsUnavailable(error)) status_error = error;
    return error == kDosOk && IsKnownRunsOwnDirectory(DirectoryKeyOf(status), paths_.working());
  };
  std::string_view last;
  const bool in_own = PendingOutputs::InOwnDirectory(name, own, &last);
  if (status_error != kDosOk) return status_error;
  if (!in_own) return kDosOk;
  WrittenOutput output;
  bool reached = ledger_.Reached(last, false, &output);
  // In another letter case only where nothing stands at the name as
  // written, in the run's own directory however the name spells it.
  struct stat status;
  if (!reached && lstat(("./" + std::string(last)).c_str(), &status) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return PosixError(errno);
    reached = ledger_.Reached(last, true, &output);
  }
  if (!reached) return kDosOk;
  *found = true;
  *written = {std::move(output.path), output.identity};
  return kDosOk;
}

DosError PosixPlatform::Read(FileHandle handle, void* buffer, std::uint32_t size,
                             std::uint32_t* count) {
  *count = 0;
  OpenFile* file = files_.Find(handle);
  if (file == nullptr || (handle == 0 && input_closed_)) return kDosInvalidHandle;
  ssize_t got;
  do {
    got = read(file->fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return PosixError(errno);
  *count = static_cast<std::uint32_t>(got);
  return kDosOk;
}

DosError PosixPlatform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                              std::uint32_t* count) {
  *count = 0;
  int fd = handle;
  if (handle == kConsoleHandle || handle == kErrorHandle) {
    if (handle == kConsoleHandle && console_closed_) return kDosInvalidHandle;
  } else if (OpenFile* file = files_.Find(handle)) {
    fd = file->fd;
  } else {
    return kDosInvalidHandle;
  }
  const char* at = static_cast<const char*>(buffer);
  while (*count < size) {
    ssize_t put = write(fd, at + *count, size - *count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return PosixError(errno);
    if (put == 0) break;  // taken short: the caller calls it a full disk
    *count += static_cast<std::uint32_t>(put);
  }
  OpenFile* file = handle > kErrorHandle ? files_.Find(handle) : nullptr;
  if (file != nullptr && file->earlier_fd >= 0 && !ReadsTheSame(file->earlier_fd, at, *count)) {
    close(file->earlier_fd);
    file->earlier_fd = -1;
  }
  return kDosOk;
}

DosError PosixPlatform::FileSize(FileHandle handle, std::uint64_t* size) {
  *size = 0;
  OpenFile* file = files_.Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  struct stat status;
  if (fstat(file->fd, &status) != 0) return PosixError(errno);
  *size = static_cast<std::uint64_t>(status.st_size);
  return kDosOk;
}

DirectoryKey PosixPlatform::OpenFileKey(FileHandle handle) {
  OpenFile* file = files_.Find(handle);
  struct stat status;
  if (file == nullptr || fstat(file->fd, &status) != 0) return DirectoryKey{};
  return DirectoryKeyOf(status);
}

void PosixPlatform::AbandonOpenFiles() {
  files_.ForEachInUse([this](int handle, OpenFile& file) {
    files_.Release(handle);
    if (handle == 0) return;
    // Out of the searches' sight before its descriptor, which they size, closes.
    if (file.output >= 0) ledger_.StopWriting(file.output);
    SignalGuard guard;
    close(file.fd);
    if (file.earlier_fd >= 0) close(file.earlier_fd);
    if (file.output >= 0) ledger_.Drop(file.output);
  });
  {
    SignalGuard guard;
    ledger_.DropFinished();
  }
  searches_.ForEachInUse([this](int index, PosixSearch& search) {
    search.directory.Close();
    searches_.Release(index);
  });
}

bool PosixPlatform::GetEnvironment(const char* variable, BoundedText<255>* value) {
  value->Clear();
  const char* found = std::getenv(variable);
  if (found == nullptr) return false;
  value->Assign(found);
  return true;
}

void PosixPlatform::ClearScreen() { ClearPosixScreen(GetConsoleKind()); }

ConsoleKind PosixPlatform::GetConsoleKind() {
  return PosixConsoleKind(STDOUT_FILENO, console_closed_);
}

ConsoleKind PosixPlatform::GetErrorKind() { return PosixConsoleKind(STDERR_FILENO, false); }

bool PosixPlatform::OutputsShareAFile() {
  struct stat out;
  struct stat errors;
  return !console_closed_ && fstat(STDOUT_FILENO, &out) == 0 &&
         fstat(STDERR_FILENO, &errors) == 0 && out.st_dev == errors.st_dev &&
         out.st_ino == errors.st_ino;
}
