// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/moves_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/output_dir_posix.h"
#include "platform/posix/posix_error.h"
#include "publish/temp_name.h"

namespace {

int Result(int status) { return status == 0 ? 0 : errno; }

// A name that does not exist is an answer, not a failure: the result is 0 and `*state` stays at
// its defaults. `found` is read only after a successful call, since a failed stat need not fill
// it.
int Seen(int status, const struct stat& found, FileState* state) {
  *state = FileState{};
  if (status == 0) {
    *state = IdentityOf(found);
    return 0;
  }
  return errno == ENOENT ? 0 : errno;
}

}  // namespace

int PosixMoves::Exchange(const char* a, const char* b) {
  // Both names must exist; they swap in one step, so neither is missing at any moment.
  return Result(renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE));
}

int PosixMoves::PlaceNew(const char* from, const char* to) {
  // An existing `to` gives EEXIST and is left alone, where Rename would replace it.
  return Result(renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

int PosixMoves::Link(const char* from, const char* to) { return Result(link(from, to)); }

int PosixMoves::Rename(const char* from, const char* to) { return Result(rename(from, to)); }

int PosixMoves::Remove(const char* name) { return Result(unlink(name)); }

int PosixMoves::Look(const char* name, FileState* state) {
  struct stat found;
  // `found` is passed by reference, so Seen reads it after lstat has filled it.
  return Seen(lstat(name, &found), found, state);
}

int PosixMoves::OpenDirectory(const char* path, int* directory) {
  *directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On failure `*directory` is -1, which CloseDirectory ignores.
  return *directory >= 0 ? 0 : errno;
}

void PosixMoves::CloseDirectory(int directory) {
  if (directory >= 0) close(directory);
}

int PosixMoves::LookAtDirectory(int directory, FileState* state) {
  struct stat found;
  return Seen(fstat(directory, &found), found, state);
}

int PosixMoves::LookIn(int directory, const char* name, FileState* state) {
  struct stat found;
  return Seen(fstatat(directory, name, &found, AT_SYMLINK_NOFOLLOW), found, state);
}

int PosixMoves::RenameIn(int directory, const char* from, const char* to) {
  return Result(renameat(directory, from, directory, to));
}

int PosixMoves::RemoveIn(int directory, const char* name) {
  // With flags 0 a directory is refused, not removed.
  return Result(unlinkat(directory, name, 0));
}

// `*made` stays true when a later write or sync fails: the partial file is still there under its
// name, and removing it is left to the caller.
int PosixMoves::WriteNewIn(int directory, const char* name, std::string_view bytes, bool* made) {
  *made = false;
  const int fd = openat(directory, name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  *made = true;
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // Neither `done` nor `error` has changed, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
    } else {
      // A write may take less than asked: of 10 bytes it takes 6, and the next turn offers the
      // last 4.
      done += static_cast<std::size_t>(n);
    }
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  // The first error is the one kept. EINTR from close is no failure here, as Linux has already
  // released the descriptor.
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

int PosixMoves::ReadOwnIn(int directory, const char* name, std::size_t most, std::string* text) {
  const int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat status;
  int error = fstat(fd, &status) == 0 ? 0 : errno;
  // Checked on the open descriptor, so the file judged is the file read. Mode 0600 & 077 is 0 and
  // passes; 0640 & 077 is 040 and gives EACCES. O_NONBLOCK lets a FIFO get as far as this refusal
  // without waiting for a writer.
  if (error == 0 &&
      !(S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == geteuid() &&
        (status.st_mode & 077) == 0 && static_cast<std::uint64_t>(status.st_size) <= most)) {
    error = EACCES;
  }
  if (error == 0) {
    text->assign(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < text->size()) {
      const ssize_t n = read(fd, text->data() + got, text->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that shrank, or a read that failed, ends as EIO, with `*text` still at its full size
    // and zeros after the bytes got.
    if (got != text->size()) error = EIO;
  }
  close(fd);
  return error;
}

int PosixMoves::ListIn(int directory, const std::function<void(const char* name)>& each) {
  // A description of its own: a dup would share the caller's place in the listing.
  const int listing_fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listing_fd < 0 ? nullptr : fdopendir(listing_fd);
  if (listing == nullptr) {
    const int error = errno;
    // fdopendir takes over the descriptor only when it succeeds; after that closedir releases it.
    if (listing_fd >= 0) close(listing_fd);
    return error;
  }
  // A listing cut short by a failure is that failure, not its end.
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart; `each`
    // may have left a value there.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      // The name may be overwritten by the next readdir, so `each` must copy what it keeps.
      each(entry->d_name);
    }
  }
  closedir(listing);
  return error;
}

int PosixMoves::SyncDirectory(int directory) { return Result(fsync(directory)); }

int PosixMoves::SyncFileSystem(int directory) { return Result(syncfs(directory)); }

void PosixMoves::Random(std::uint8_t* bytes, std::size_t size) {
  // The letters of a temporary's name, drawn as the host draws them.
  while (size > 0) {
    const std::string name = TemporaryNameFor(std::string());
    const std::size_t take = size < kTemporaryRandomSize ? size : kTemporaryRandomSize;
    std::memcpy(bytes, name.data() + kTemporaryMark.size(), take);
    bytes += take;
    size -= take;
  }
}

// One error can match two refusals: ENOSYS and EOPNOTSUPP fit both kNoSuchCall and kNoLinks. Ask
// about the refusal that suits the move just tried.
bool PosixMoves::Is(int error, MoveRefusal refusal) const {
  switch (refusal) {
    case MoveRefusal::kNotFound:
      return error == ENOENT;
    case MoveRefusal::kExists:
      return error == EEXIST;
    case MoveRefusal::kNoSuchCall:
      // NFS, SMB and FUSE have no exchange or placing in one call.
      return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
    case MoveRefusal::kNoLinks:
      // FAT has no hard links; some refuse a link to another user's file.
      return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
    case MoveRefusal::kAccessDenied:
      return error == EACCES;
    case MoveRefusal::kIsDirectory:
      return error == EISDIR;
    case MoveRefusal::kNameTooLong:
      return error == ENAMETOOLONG;
  }
  return false;
}

// Each value returned from a case is one that Is accepts for the same refusal; keep the two
// switches in step.
int PosixMoves::ErrorFor(MoveRefusal refusal) const {
  switch (refusal) {
    case MoveRefusal::kNotFound:
      return ENOENT;
    case MoveRefusal::kExists:
      return EEXIST;
    case MoveRefusal::kNoSuchCall:
      return ENOSYS;
    case MoveRefusal::kNoLinks:
      return EPERM;
    case MoveRefusal::kAccessDenied:
      return EACCES;
    case MoveRefusal::kIsDirectory:
      return EISDIR;
    case MoveRefusal::kNameTooLong:
      return ENAMETOOLONG;
  }
  return EIO;
}

DosError PosixMoves::ToDos(int error) const { return PosixError(error); }
