// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_MOVES_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_MOVES_WIN32_H_

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "publish/host_moves.h"

// The Windows host's moves under the publishing rules: MoveFileExW
// (write-through, over a file or only where none stands), CreateHardLinkW,
// DeleteFileW (the read-only attribute too), and a file's identity by its
// volume serial and file index, the entry itself opened, never a link's
// target. Windows has no exchange. Paths are UTF-8, as the wide names are
// (no name is lost); each move writes through, so a directory needs no sync
// of its own. A file WriteNewIn makes (a step's journal) is held open to
// write, shared only for its removal, until it is removed or its directory
// closed: Windows has no directory lock, and no other run reads, and so
// settles, a step under way; a run killed outright leaves it readable.
class WindowsMoves : public HostMoves {
 public:
  ~WindowsMoves() override;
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
  // A plain file of one name, not a link; one that another run holds open
  // to write (its journal, while its step is under way) is refused by the
  // sharing. Windows' owners are not read.
  int ReadOwnIn(int directory, const char* name, std::size_t most, std::string* text) override;
  int ListIn(int directory, const std::function<void(const char* name)>& each) override;
  int SyncDirectory(int) override { return 0; }
  int SyncFileSystem(int) override { return 0; }
  void Random(std::uint8_t* bytes, std::size_t size) override;
  bool Is(int error, MoveRefusal refusal) const override;
  int ErrorFor(MoveRefusal refusal) const override;
  DosError ToDos(int error) const override;
  std::string_view Separators() const override { return "\\/:"; }
  // No exchange, and a link left by a kill would be a name no journal knows.
  bool SwapsThroughSpare() const override { return true; }

 private:
  // Removes the entry at `path` (a read-only one too); "not found" when
  // nothing stands there, else access denied.
  int RemovePath(const std::wstring& path);
  // The wide path of `name` in `directory`.
  std::wstring In(int directory, const char* name) const;
  // Lets go the file held at `path`, if any.
  void Release(const std::wstring& path);
  std::vector<std::wstring> directories_;  // by handle; empty when closed
  struct Held {
    int directory;
    std::wstring path;
    HANDLE handle;
  };
  std::vector<Held> held_;
};

// `text` in UTF-8, the moves' form of a path, and back.
std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(std::string_view text);

// What stands at the wide `path` itself, as Look tells it: 0 with
// `state->exists` false where nothing does, else the Windows error.
int LookAtPath(const std::wstring& path, FileState* state);

// What `information` (of a file on a disk when `disk`) tells, as Look does.
FileState FileStateOf(const BY_HANDLE_FILE_INFORMATION& information, bool disk);

#endif  // KROVEVE_PLATFORM_WIN32_MOVES_WIN32_H_
