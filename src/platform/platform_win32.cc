// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The DOS services on Windows. A board's name is a native path unless its
// drive is mapped by KROVEVE_DRIVE_X (a board kept for a DOS emulator in a
// folder such as D:\BBS\C); its bytes are code page 437, as the board wrote
// them, and go to the wide (UTF-16) functions. Files are read and written as
// bytes, with the program's own text rules above.
#include <windows.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/dos_name_parts.h"
#include "platform/console_win32.h"
#include "platform/dir_search_win32.h"
#include "platform/drive_map_win32.h"
#include "platform/host_platform.h"
#include "platform/names_win32.h"
#include "platform/read_ahead_host.h"
#include "platform/slot_table.h"
#include "platform/temp_files_win32.h"
#include "platform/windows_error.h"

namespace {

class Win32Platform : public Platform, public ReadAheadHost {
 public:
  void Start() {
    drives_.Start();
    temporaries_.Start();
    InstallWindowsEndHandlers();
    files_.At(0).handle = GetStdHandle(STD_INPUT_HANDLE);
    files_.At(1).handle = GetStdHandle(STD_OUTPUT_HANDLE);
    files_.At(2).handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    console_ = GetConsoleMode(files_.At(1).handle, &mode) != 0;
    if (console_) KeepConsoleCodePage();
  }

  DosError OpenRead(const DosName& name, FileHandle* handle) override {
    if (name.empty()) {
      files_.Open(0);
      *handle = 0;
      return kDosOk;
    }
    // Windows would open the device (CON is the keyboard): never asked.
    if (NamesDosDevice(name.view())) return kDosAccessDenied;
    // A file of the run's own directory, which others may write, is taken as
    // it stands: a link there is not followed, and a file of several hard
    // links is another file's bytes.
    const std::string_view plain = name.view().substr(0, name.view().find('\0'));
    const bool own_directory = plain.find_first_of("\\/:") == std::string_view::npos;
    HANDLE file =
        CreateFileW(drives_.HostName(name).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    own_directory ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    // Only a file is a file to DOS: a device such as CON or NUL, or a pipe,
    // cannot be opened.
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      return kDosAccessDenied;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (own_directory) {
      DosError refused = kDosOk;
      if (!GetFileInformationByHandle(file, &information)) {
        refused = WindowsError(GetLastError());
      } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                 information.nNumberOfLinks != 1) {
        refused = kDosAccessDenied;
      }
      if (refused != kDosOk) {
        CloseHandle(file);
        return refused;
      }
    }
    return Register(file, -1, std::wstring(), handle);
  }

  DosError CanCreate(const DosName& name, bool* replaces) override {
    *replaces = false;
    if (NamesDosDevice(name.view())) return kDosAccessDenied;
    DWORD attributes = GetFileAttributesW(drives_.HostName(name).c_str());
    *replaces = attributes != INVALID_FILE_ATTRIBUTES;
    if (*replaces && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      return kDosAccessDenied;
    }
    return kDosOk;
  }

  DosError Create(const DosName& name, FileHandle* handle) override {
    if (NamesDosDevice(name.view())) return kDosAccessDenied;
    std::wstring final_name = drives_.HostName(name);
    // The read-only attribute is checked here: an administrator may be let
    // through by the OS.
    DWORD attributes = GetFileAttributesW(final_name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      return kDosAccessDenied;
    }
    // A name nobody can guess, created only where nothing stands, so that
    // nothing planted at it is ever followed or truncated.
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    const int slot = temporaries_.Create(final_name, &file, &error);
    if (slot < 0) return WindowsError(error);
    return Register(file, slot, final_name, handle);
  }

  DosError Read(FileHandle handle, void* buffer, std::uint32_t size,
                std::uint32_t* count) override {
    *count = 0;
    File* file = files_.Find(handle);
    if (file == nullptr) return kDosInvalidHandle;
    DWORD got = 0;
    if (!ReadFile(file->handle, buffer, size, &got, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return kDosOk;  // the end
      return WindowsError(error);
    }
    *count = got;
    return kDosOk;
  }

  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override {
    *count = 0;
    HANDLE target = INVALID_HANDLE_VALUE;
    if (handle == kConsoleHandle || handle == kErrorHandle) {
      target = files_.At(handle).handle;
    } else if (File* file = files_.Find(handle)) {
      target = file->handle;
    }
    if (target == INVALID_HANDLE_VALUE || target == nullptr) return kDosInvalidHandle;
    const char* at = static_cast<const char*>(buffer);
    while (*count < size) {
      DWORD put = 0;
      if (!WriteFile(target, at + *count, size - *count, &put, nullptr)) {
        return WindowsError(GetLastError());
      }
      if (put == 0) break;  // taken short: the caller calls it a full disk
      *count += put;
    }
    return kDosOk;
  }

  DosError Close(FileHandle handle) override {
    File* found = files_.Find(handle);
    if (found == nullptr) return kDosInvalidHandle;
    // Taken out before the number is freed: another thread may claim it.
    File closing = *found;
    File* file = &closing;
    files_.Release(handle);
    if (handle == 0) return kDosOk;  // standard input stays open
    if (file->temp_slot < 0) {
      return CloseHandle(file->handle) ? kDosOk : WindowsError(GetLastError());
    }
    // The earlier file stays whole until the run has succeeded.
    return temporaries_.Close(file->temp_slot, file->final_name);
  }

  DosError PutFilesInPlace(DosName* failed) override {
    std::wstring name;
    DosError error = temporaries_.PutInPlace(&name);
    failed->Assign(Cp437FromWide(name, '?'));
    return error;
  }

  DosError FileSize(FileHandle handle, std::uint64_t* size) override {
    *size = 0;
    File* file = files_.Find(handle);
    if (file == nullptr) return kDosInvalidHandle;
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file->handle, &value)) return WindowsError(GetLastError());
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return kDosOk;
  }

  void AbandonOpenFiles() override {
    files_.ForEachInUse([this](int handle, File& file) {
      files_.Release(handle);
      if (handle < 3) return;
      if (file.temp_slot >= 0) {
        temporaries_.Drop(file.temp_slot);
      } else {
        CloseHandle(file.handle);
      }
    });
    temporaries_.DropFinished();
    searches_.ForEachInUse([this](int index, HANDLE& search) {
      ::FindClose(search);
      searches_.Release(index);
    });
  }

  bool GetEnvironment(const char* variable, BoundedText<255>* value) override {
    value->Clear();
    // The board's values are code page 437, as a DOS program sees them.
    std::wstring wide_name(variable, variable + std::strlen(variable));
    std::wstring wide;
    if (!WideEnvironment(wide_name.c_str(), &wide)) return false;
    value->Assign(Cp437FromWide(wide, '?'));
    return true;
  }

  DosError FindFirst(const DosName& pattern, SearchRecord* record) override {
    record->search = -1;
    // A device is no directory entry: the search finds nothing.
    if (SearchesDosDevice(pattern.view())) return kDosNoMoreFiles;
    WIN32_FIND_DATAW found;
    std::wstring host_pattern = drives_.HostName(pattern);
    HANDLE search = FindFirstFileW(host_pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? kDosNoMoreFiles : WindowsError(error);
    }
    int index = searches_.Claim();
    if (index < 0) {
      ::FindClose(search);
      return kDosTooManyOpenFiles;
    }
    *searches_.Find(index) = search;
    record->search = index;
    record->in_working_directory = SearchesWorkingDirectory(host_pattern);
    record->directory = SearchedDirectory(host_pattern);
    FillSearchRecord(found, record);
    return kDosOk;
  }

  DosError FindNext(SearchRecord* record) override {
    HANDLE* search = searches_.Find(record->search);
    if (search == nullptr) return kDosNoMoreFiles;
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(*search, &found)) {
      return WindowsError(GetLastError());  // ERROR_NO_MORE_FILES gives 18
    }
    FillSearchRecord(found, record);
    return kDosOk;
  }

  void FindClose(SearchRecord* record) override {
    if (HANDLE* search = searches_.Find(record->search)) {
      ::FindClose(*search);
      searches_.Release(record->search);
    }
    record->search = -1;
  }

  void ClearScreen() override {
    if (console_) ClearConsole(files_.At(1).handle);
  }

  bool InputIsTerminal() override {
    DWORD mode = 0;
    return GetConsoleMode(files_.At(0).handle, &mode) != 0;
  }

  // Windows' own words are not asked for: the DOS reason stands alone.
  void ExplainName(const DosName&, HostPathText* explanation) override { explanation->Clear(); }

  DosError DescribeName(const DosName& name, HostPathText* host_path) override {
    // Shown in code page 437, the console's while the run lasts.
    host_path->Assign(name.empty() ? std::string("standard input")
                                   : Cp437FromWide(drives_.HostName(name), '?'));
    return kDosOk;
  }

  ConsoleKind GetConsoleKind() override {
    return console_ ? ConsoleKind::kCp437Terminal : ConsoleKind::kRedirected;
  }

  ConsoleKind GetErrorKind() override {
    // The output code page is the console's, shared by both handles.
    DWORD mode = 0;
    return console_ && GetConsoleMode(files_.At(2).handle, &mode) != 0 ? ConsoleKind::kCp437Terminal
                                                                       : ConsoleKind::kRedirected;
  }

  // No handle limit to keep within on Windows.
  unsigned ConcurrentSearchLimit(unsigned) override { return 1024; }

  unsigned OnlineProcessors() override {
    // The processors this process may run on (start /affinity), when set.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
      return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
  }

  bool InWorkingDirectory(const DosName& name) override {
    return SearchesWorkingDirectory(drives_.HostName(name));
  }

  // The directory a program was told to work in: the current drive may
  // change with it.
  DosError EnterDirectory(const char* host_path) {
    if (!SetCurrentDirectoryA(host_path)) return WindowsError(GetLastError());
    drives_.Start();
    return kDosOk;
  }

  // Ctrl-C is handled on a thread of the system's own: nothing to block.
  std::thread StartThread(std::function<void()> body) override {
    return std::thread(std::move(body));
  }

 private:
  struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int temp_slot = -1;
    std::wstring final_name;
  };

  DosError Register(HANDLE handle, int temp_slot, std::wstring final_name, FileHandle* result) {
    int index = files_.Claim();
    if (index < 0) {
      if (temp_slot >= 0) {
        temporaries_.Drop(temp_slot);
      } else {
        CloseHandle(handle);
      }
      return kDosTooManyOpenFiles;
    }
    *files_.Find(index) = File{handle, temp_slot, std::move(final_name)};
    *result = static_cast<FileHandle>(index);
    return kDosOk;
  }

  SlotTable<File> files_{3};  // 0 to 2 are the standard handles
  SlotTable<HANDLE> searches_;
  WindowsTemporaries temporaries_;
  bool console_ = false;
  DriveMap drives_;
};

Win32Platform& HostPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace

Platform* StartHostPlatform(OutputNameTest, unsigned) {
  HostPlatform().Start();
  return &HostPlatform();
}

ReadAheadHost* HostReadAhead() { return &HostPlatform(); }

DosError EnterHostDirectory(const char* host_path) {
  return HostPlatform().EnterDirectory(host_path);
}
