// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_MOVES_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_MOVES_POSIX_H_

#include "platform/posix/file_identity_posix.h"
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
  int WriteNewIn(int directory, const char* name, std::string_view bytes, bool* made) override;
  int ReadOwnIn(int directory, const char* name, std::size_t most, std::string* text) override;
  int ListIn(int directory, const std::function<void(const char* name)>& each) override;
  int SyncDirectory(int directory) override;
  int SyncFileSystem(int directory) override;
  void Random(std::uint8_t* bytes, std::size_t size) override;
  bool Is(int error, MoveRefusal refusal) const override;
  int ErrorFor(MoveRefusal refusal) const override;
  DosError ToDos(int error) const override;
  std::string_view Separators() const override { return "/"; }
};

#endif  // KROVEVE_PLATFORM_POSIX_MOVES_POSIX_H_
