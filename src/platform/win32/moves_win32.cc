// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/moves_win32.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/temp_files_win32.h"
#include "platform/win32/windows_error.h"

namespace {

// Must take the BOOL straight from the Win32 call: the error code is the thread's last one, and
// another call in between could replace it.
int Result(BOOL done) { return done ? 0 : static_cast<int>(GetLastError()); }

// A move's result, counted for a test when made.
int Moved(BOOL done) {
  const int error = Result(done);
  if (done) StepMoved();
  return error;
}

// The length counts the terminating null, so A.KRZ gives 6 and an empty path gives 1. A failed
// conversion also leaves one null in the string, so pop_back has something to remove and the
// result is empty.
std::wstring Wide(const char* path) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
  wide.pop_back();  // the terminating null
  return wide;
}

}  // namespace

// The text is converted up to its first NUL, because Wide measures a C string.
std::wstring WideFromUtf8(std::string_view text) { return Wide(std::string(text).c_str()); }

std::string Utf8FromWide(const std::wstring& text) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), length, nullptr, nullptr);
  }
  bytes.pop_back();  // the terminating null
  return bytes;
}

// A path that is not there is an answer, not an error: the result is 0 with `exists` false. A
// nonzero result means the look itself failed, and `state` then holds its default values.
int LookAtPath(const std::wstring& path, FileState* state) {
  *state = FileState{};
  const HANDLE file = OpenAsItIs(path, false);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0
                                                                          : static_cast<int>(error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  const bool known = GetFileInformationByHandle(file, &information);
  // Read before CloseHandle, which may change the thread's last error.
  const int error = known ? 0 : static_cast<int>(GetLastError());
  CloseHandle(file);
  if (!known) return error;
  *state = FileStateOf(information, disk);
  return 0;
}

FileState FileStateOf(const BY_HANDLE_FILE_INFORMATION& information, bool disk) {
  FileState state;
  state.exists = true;
  state.directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Regular means a plain file on a disk: a device, a directory or a reparse point such as a
  // symbolic link does not count.
  state.regular = disk && !state.directory &&
                  (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  state.links = information.nNumberOfLinks;
  state.volume = information.dwVolumeSerialNumber;
  state.node = FileIndex(information);
  state.size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  // The attributes a new file lacks stand for its mode: a file given them
  // since is another's.
  state.mode = information.dwFileAttributes &
               (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return state;
}

WindowsMoves::~WindowsMoves() {
  for (const Held& held : held_) CloseHandle(held.handle);
}

// The code is one that Is() takes for kNoSuchCall, so a caller can tell a missing exchange from
// one that failed.
int WindowsMoves::Exchange(const char*, const char*) { return ERROR_NOT_SUPPORTED; }

// Without MOVEFILE_REPLACE_EXISTING the move fails when `to` is taken, so an existing file is not
// overwritten; Rename is the call that replaces. MOVEFILE_WRITE_THROUGH makes the call return only
// once the move is on the disk.
int WindowsMoves::PlaceNew(const char* from, const char* to) {
  return Moved(MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH));
}

// CreateHardLinkW takes the new name first, hence the swapped order.
int WindowsMoves::Link(const char* from, const char* to) {
  return Moved(CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr));
}

int WindowsMoves::Rename(const char* from, const char* to) {
  return Moved(MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

int WindowsMoves::Remove(const char* name) { return RemovePath(Wide(name)); }

// A file made by WriteNewIn still has its handle in held_, so a removal drops that handle too.
// When the removal fails, a second look tells a name that is already gone from one that is still
// there; a look that fails itself counts as access denied.
int WindowsMoves::RemovePath(const std::wstring& path) {
  if (RemoveEntry(path)) {
    Release(path);
    StepMoved();
    return 0;
  }
  FileState state;
  return LookAtPath(path, &state) == 0 && !state.exists ? ERROR_FILE_NOT_FOUND
                                                        : ERROR_ACCESS_DENIED;
}

int WindowsMoves::Look(const char* name, FileState* state) { return LookAtPath(Wide(name), state); }

int WindowsMoves::OpenDirectory(const char* path, int* directory) {
  std::wstring prefix = Wide(path);
  const DWORD attributes = GetFileAttributesW(prefix.empty() ? L"." : prefix.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/' && prefix.back() != L':') {
    prefix.push_back(L'\\');
  }
  // An empty string marks a free slot, so the index of a closed directory is given out again
  // before the list grows.
  std::size_t at = 0;
  while (at < directories_.size() && !directories_[at].empty()) ++at;
  if (at == directories_.size()) directories_.emplace_back();
  // An empty prefix stands for the working directory: kept as ".\".
  directories_[at] = prefix.empty() ? L".\\" : prefix;
  *directory = static_cast<int>(at);
  return 0;
}

// The slot and the handles held under its index must go together, since OpenDirectory may give the
// same index to another directory. An index out of range clears no slot.
void WindowsMoves::CloseDirectory(int directory) {
  if (directory >= 0 && static_cast<std::size_t>(directory) < directories_.size()) {
    directories_[static_cast<std::size_t>(directory)].clear();
  }
  // What it holds is readable from now on, by the next run.
  for (auto held = held_.begin(); held != held_.end();) {
    if (held->directory != directory) {
      ++held;
      continue;
    }
    CloseHandle(held->handle);
    held = held_.erase(held);
  }
}

// Paths are compared as text, so a held file is found only under the spelling WriteNewIn stored;
// In() builds the same one again for the same directory and name. The loop ends at the erase,
// which makes the iterator invalid.
void WindowsMoves::Release(const std::wstring& path) {
  for (auto held = held_.begin(); held != held_.end(); ++held) {
    if (held->path != path) continue;
    CloseHandle(held->handle);
    held_.erase(held);
    return;
  }
}

// `directory` must be an index from OpenDirectory that has not been closed since; it is not
// checked here.
std::wstring WindowsMoves::In(int directory, const char* name) const {
  return directories_[static_cast<std::size_t>(directory)] + Wide(name);
}

int WindowsMoves::LookAtDirectory(int directory, FileState* state) {
  return LookAtPath(directories_[static_cast<std::size_t>(directory)] + L".", state);
}

int WindowsMoves::LookIn(int directory, const char* name, FileState* state) {
  return LookAtPath(In(directory, name), state);
}

int WindowsMoves::RenameIn(int directory, const char* from, const char* to) {
  return Moved(MoveFileExW(In(directory, from).c_str(), In(directory, to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

int WindowsMoves::RemoveIn(int directory, const char* name) {
  return RemovePath(In(directory, name));
}

// `made` turns true as soon as the file exists, so after a later error the caller knows there is a
// file to remove. The handle stays open in held_ after the return, until the file is removed, its
// directory is closed or this object ends. Sharing only deletion keeps others from reading or
// writing the file meanwhile, yet lets it be moved or deleted.
int WindowsMoves::WriteNewIn(int directory, const char* name, std::string_view bytes, bool* made) {
  *made = false;
  const std::wstring path = In(directory, name);
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  *made = true;
  held_.push_back({directory, path, file});
  int error = 0;
  std::size_t done = 0;
  // One call may write less than asked, so the loop goes on from `done`. A call that succeeds with
  // zero bytes counts as a full disk; otherwise the loop would not end.
  while (done < bytes.size() && error == 0) {
    DWORD put = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                   nullptr)) {
      error = static_cast<int>(GetLastError());
    } else if (put == 0) {
      error = ERROR_DISK_FULL;
    }
    done += put;
  }
  // The bytes are flushed to the disk before success is reported, so a caller may rely on the file
  // in its next move.
  if (error == 0) error = Result(FlushFileBuffers(file));
  return error;
}

int WindowsMoves::ReadOwnIn(int directory, const char* name, std::size_t most, std::string* text) {
  // Shared only for reading: a writer's handle refuses the open.
  const HANDLE file = CreateFileW(In(directory, name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  BY_HANDLE_FILE_INFORMATION information;
  int error = GetFileInformationByHandle(file, &information) ? 0 : static_cast<int>(GetLastError());
  const std::uint64_t size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  // Only a plain disk file with a single link and at most `most` bytes is read; anything else is
  // refused before `text` is touched.
  if (error == 0 && (GetFileType(file) != FILE_TYPE_DISK ||
                     (information.dwFileAttributes &
                      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
                     information.nNumberOfLinks != 1 || size > most)) {
    error = ERROR_ACCESS_DENIED;
  }
  if (error == 0) {
    text->assign(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < text->size() && error == 0) {
      DWORD n = 0;
      // Reads go in pieces of at most 1 MiB: a file of 2.5 MiB takes at least three.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text->size() - got, 1 << 20));
      if (!ReadFile(file, text->data() + got, want, &n, nullptr)) {
        error = static_cast<int>(GetLastError());
      } else if (n == 0) {
        // Zero bytes before the expected size means the file ended early; treating it as an error
        // also ends the loop.
        error = ERROR_HANDLE_EOF;
      }
      got += n;
    }
  }
  CloseHandle(file);
  return error;
}

// Calls `each` with every entry's name as UTF-8, without the directory prefix. The pointer is good
// only during the call, since the string behind it is a temporary. An error midway is returned
// after the names found so far have been given out.
int WindowsMoves::ListIn(int directory, const std::function<void(const char* name)>& each) {
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW((directories_[static_cast<std::size_t>(directory)] + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
  }
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) {
      // In a do-while loop, continue goes to the condition, so FindNextFileW still moves on to the
      // next entry.
      continue;
    }
    each(Utf8FromWide(found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  // FindNextFileW ends the loop both at the end of the list and on a failure; only its error code
  // tells them apart, so it is read before FindClose.
  const DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
}

void WindowsMoves::Random(std::uint8_t* bytes, std::size_t size) { DrawRandom(bytes, size); }

// One code can answer to more than one refusal: ERROR_NOT_SUPPORTED is both kNoSuchCall and
// kNoLinks, so the caller must ask about the one that fits the call it made.
bool WindowsMoves::Is(int error, MoveRefusal refusal) const {
  switch (refusal) {
    case MoveRefusal::kNotFound:
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    case MoveRefusal::kExists:
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    case MoveRefusal::kNoSuchCall:
      return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
    case MoveRefusal::kNoLinks:
      // FAT and exFAT have no hard links.
      return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
             error == ERROR_TOO_MANY_LINKS;
    case MoveRefusal::kAccessDenied:
      return error == ERROR_ACCESS_DENIED;
    case MoveRefusal::kIsDirectory:
      return error == ERROR_DIRECTORY;
    case MoveRefusal::kNameTooLong:
      return error == ERROR_FILENAME_EXCED_RANGE;
  }
  return false;
}

// Picks one code for each refusal, and Is() recognises it as the same refusal, except for
// kIsDirectory, whose code answers to kAccessDenied.
int WindowsMoves::ErrorFor(MoveRefusal refusal) const {
  switch (refusal) {
    case MoveRefusal::kNotFound:
      return ERROR_FILE_NOT_FOUND;
    case MoveRefusal::kExists:
      return ERROR_ALREADY_EXISTS;
    case MoveRefusal::kNoSuchCall:
    case MoveRefusal::kNoLinks:
      return ERROR_NOT_SUPPORTED;
    case MoveRefusal::kAccessDenied:
      return ERROR_ACCESS_DENIED;
    case MoveRefusal::kIsDirectory:
      return ERROR_ACCESS_DENIED;  // as DOS refuses a directory at a file's name
    case MoveRefusal::kNameTooLong:
      return ERROR_FILENAME_EXCED_RANGE;
  }
  return ERROR_GEN_FAILURE;
}

// The int codes of this class are Win32 error codes, so the cast only restores the type
// WindowsError takes.
DosError WindowsMoves::ToDos(int error) const { return WindowsError(static_cast<DWORD>(error)); }
