// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_MOVES_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_MOVES_POSIX_H_

#include <sys/stat.h>

#include "publish/host_moves.h"

// The POSIX host's moves under the publishing rules: renameat2's exchange
// and placing where the file system has them, link, rename, unlink, lstat,
// and a directory's fsync and syncfs; paths are the host's, relative to the
// working directory. The moves by path make one system call each.
class PosixMoves : public HostMoves {
 public:
  int Exchange(const char* a, const char* b) override;
  int PlaceNew(const char* from, const char* to) override;
  int Link(const char* from, const char* to) override;
  int Rename(const char* from, const char* to) override;
  int Remove(const char* name) override;
  int Look(const char* name, FileState* state) override;
  int OpenDirectory(const char* path, int* directory) override;
  void CloseDirectory(int directory) override;
  int LookAtDirectory(int directory, FileState* state) override;
  int LookIn(int directory, const char* name, FileState* state) override;
  int RenameIn(int directory, const char* from, const char* to) override;
  int RemoveIn(int directory, const char* name) override;
  int WriteNewIn(int directory, const char* name, std::string_view bytes) override;
  int ListIn(int directory, std::vector<std::string>* names) override;
  int SyncDirectory(int directory) override;
  int SyncFileSystem(int directory) override;
  void Random(std::uint8_t* bytes, std::size_t size) override;
  bool Is(int error, MoveRefusal refusal) const override;
  int ErrorFor(MoveRefusal refusal) const override;
  DosError ToDos(int error) const override;
  std::string_view Separators() const override { return "/"; }
};

// What `status` tells of a file, for the publishing rules.
inline FileState FileStateOf(const struct stat& status, bool sized = true) {
  FileState state;
  state.exists = true;
  state.regular = S_ISREG(status.st_mode);
  state.directory = S_ISDIR(status.st_mode);
  state.links = static_cast<std::uint64_t>(status.st_nlink);
  state.volume = static_cast<std::uint64_t>(status.st_dev);
  state.node = static_cast<std::uint64_t>(status.st_ino);
  state.size = sized ? static_cast<std::int64_t>(status.st_size) : -1;
  state.owner = static_cast<std::uint32_t>(status.st_uid);
  state.group = static_cast<std::uint32_t>(status.st_gid);
  state.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  return state;
}

// True when `status` is of the very file `made` was taken of (IsSameFile).
inline bool IsSameFile(const struct stat& status, const FileState& made) {
  return IsSameFile(FileStateOf(status), made);
}

#endif  // KROVEVE_PLATFORM_POSIX_MOVES_POSIX_H_
