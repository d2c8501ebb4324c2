// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The DOS services on Windows: the board's names are native paths, so they
// are used as they are; files are read and written as bytes, with the
// program's own text rules above.
#define _CRT_RAND_S  // rand_s, the system's own random numbers
#include <stdlib.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "platform/host_platform.h"
#include "platform/slot_table.h"
#include "platform/temp_name.h"
#include "platform/windows_error.h"

namespace {

// Temporary names of the output files being written, for the console
// control handler, which runs on a thread of its own.
struct Temporary {
  std::string name;  // empty when the slot is free
  HANDLE handle = INVALID_HANDLE_VALUE;
};
CRITICAL_SECTION g_temp_lock;
std::vector<Temporary>* g_temporaries = nullptr;

// An open file cannot be deleted on Windows: close it first.
void RemoveTemporaries() {
  EnterCriticalSection(&g_temp_lock);
  for (Temporary& temporary : *g_temporaries) {
    if (temporary.name.empty()) continue;
    CloseHandle(temporary.handle);
    DeleteFileA(temporary.name.c_str());
  }
  LeaveCriticalSection(&g_temp_lock);
}

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    RemoveTemporaries();
    ExitProcess(255);
  }
  return FALSE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  RemoveTemporaries();
  ExitProcess(3);  // never 0, and no dialog
  return EXCEPTION_EXECUTE_HANDLER;
}

// A temporary name for `final_name` (see temp_name.h) from the system's
// random numbers.
std::string TemporaryNameFor(const std::string& final_name) {
  std::uint8_t random[kTemporaryRandomSize];
  for (std::size_t i = 0; i < kTemporaryRandomSize; ++i) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) value = GetTickCount() * 2654435761u + static_cast<unsigned>(i);
    random[i] = static_cast<std::uint8_t>(value);
  }
  return TemporaryName(final_name, random);
}

std::string HostName(const DosName& name) {
  std::string_view view = name.view();
  return std::string(view.substr(0, view.find('\0')));  // DOS names end at a NUL
}

class Win32Platform : public Platform {
 public:
  void Start() {
    InitializeCriticalSection(&g_temp_lock);
    g_temporaries = &temporaries_;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnCrash);
    SetConsoleCtrlHandler(OnControl, TRUE);
    files_.At(0).handle = GetStdHandle(STD_INPUT_HANDLE);
    files_.At(1).handle = GetStdHandle(STD_OUTPUT_HANDLE);
    files_.At(2).handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    console_ = GetConsoleMode(files_.At(1).handle, &mode) != 0;
  }

  DosError OpenRead(const DosName& name, FileHandle* handle) override {
    if (name.empty()) {
      files_.Open(0);
      *handle = 0;
      return kDosOk;
    }
    HANDLE file =
        CreateFileA(HostName(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    // Only a file is a file to DOS: a device such as CON or NUL, or a pipe,
    // cannot be opened.
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      return kDosAccessDenied;
    }
    return Register(file, -1, std::string(), handle);
  }

  DosError Create(const DosName& name, FileHandle* handle) override {
    std::string final_name = HostName(name);
    // The read-only attribute is checked here: an administrator may be let
    // through by the OS.
    DWORD attributes = GetFileAttributesA(final_name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      return kDosAccessDenied;
    }
    // A name nobody can guess, created only where nothing stands, so that
    // nothing planted at it is ever followed or truncated.
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    EnterCriticalSection(&g_temp_lock);
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
      temp = TemporaryNameFor(final_name);
      file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
      error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    int slot = -1;
    if (file != INVALID_HANDLE_VALUE) {
      for (std::size_t i = 0; i < temporaries_.size() && slot < 0; ++i) {
        if (temporaries_[i].name.empty()) slot = static_cast<int>(i);
      }
      if (slot < 0) {
        slot = static_cast<int>(temporaries_.size());
        temporaries_.emplace_back();
      }
      temporaries_[slot] = Temporary{temp, file};
    }
    LeaveCriticalSection(&g_temp_lock);
    if (file == INVALID_HANDLE_VALUE) return WindowsError(error);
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
    EnterCriticalSection(&g_temp_lock);
    DosError result = kDosOk;
    if (!CloseHandle(file->handle)) result = WindowsError(GetLastError());
    Temporary& temporary = temporaries_[file->temp_slot];
    if (result == kDosOk &&
        !MoveFileExA(temporary.name.c_str(), file->final_name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      result = WindowsError(GetLastError());
    }
    if (result != kDosOk) DeleteFileA(temporary.name.c_str());
    temporary = Temporary{};
    LeaveCriticalSection(&g_temp_lock);
    return result;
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
      EnterCriticalSection(&g_temp_lock);
      CloseHandle(file.handle);
      if (file.temp_slot >= 0) {
        DeleteFileA(temporaries_[file.temp_slot].name.c_str());
        temporaries_[file.temp_slot] = Temporary{};
      }
      LeaveCriticalSection(&g_temp_lock);
    });
    searches_.ForEachInUse([this](int index, HANDLE& search) {
      ::FindClose(search);
      searches_.Release(index);
    });
  }

  bool GetEnvironment(const char* variable, BoundedText<255>* value) override {
    value->Clear();
    char buffer[32768];
    DWORD length = GetEnvironmentVariableA(variable, buffer, sizeof buffer);
    if (length == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (length >= sizeof buffer) return true;  // more than any value we take
    value->Assign(std::string_view(buffer, length));
    return true;
  }

  DosError FindFirst(const DosName& pattern, SearchRecord* record) override {
    record->search = -1;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(HostName(pattern).c_str(), &found);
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
    record->in_working_directory = SearchesWorkingDirectory(HostName(pattern));
    Fill(found, record);
    return kDosOk;
  }

  DosError FindNext(SearchRecord* record) override {
    HANDLE* search = searches_.Find(record->search);
    if (search == nullptr) return kDosNoMoreFiles;
    WIN32_FIND_DATAA found;
    if (!FindNextFileA(*search, &found)) {
      return WindowsError(GetLastError());  // ERROR_NO_MORE_FILES gives 18
    }
    Fill(found, record);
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
    if (!console_) return;
    // The counterpart of video mode 3: code page 437 and an empty screen.
    SetConsoleOutputCP(437);
    HANDLE out = files_.At(1).handle;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) return;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    COORD home = {0, 0};
    DWORD written = 0;
    FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
    FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
    SetConsoleCursorPosition(out, home);
  }

  bool InputIsTerminal() override {
    DWORD mode = 0;
    return GetConsoleMode(files_.At(0).handle, &mode) != 0;
  }

  DosError DescribeName(const DosName& name, HostPathText* host_path) override {
    std::string path = name.empty() ? std::string("standard input") : HostName(name);
    host_path->Assign(path);
    return kDosOk;
  }

  ConsoleKind GetConsoleKind() override {
    return console_ ? ConsoleKind::kTerminal : ConsoleKind::kRedirected;
  }

  // No handle limit to keep within on Windows.
  unsigned ConcurrentSearchLimit() override { return 1024; }

  unsigned OnlineProcessors() override {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
  }

  bool InWorkingDirectory(const DosName& name) override {
    return SearchesWorkingDirectory(HostName(name));
  }

  // Ctrl-C is handled on a thread of the system's own: nothing to block.
  std::thread StartThread(std::function<void()> body) override {
    return std::thread(std::move(body));
  }

 private:
  struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int temp_slot = -1;
    std::string final_name;
  };

  DosError Register(HANDLE handle, int temp_slot, std::string final_name, FileHandle* result) {
    int index = files_.Claim();
    if (index < 0) {
      EnterCriticalSection(&g_temp_lock);
      CloseHandle(handle);
      if (temp_slot >= 0) {
        DeleteFileA(temporaries_[temp_slot].name.c_str());
        temporaries_[temp_slot] = Temporary{};
      }
      LeaveCriticalSection(&g_temp_lock);
      return kDosTooManyOpenFiles;
    }
    *files_.Find(index) = File{handle, temp_slot, std::move(final_name)};
    *result = static_cast<FileHandle>(index);
    return kDosOk;
  }

  // True when the directory that `pattern` searches (or that holds the
  // file `pattern`) is the current one.
  static bool SearchesWorkingDirectory(const std::string& pattern) {
    char full[MAX_PATH];
    char current[MAX_PATH];
    char* last_part = nullptr;
    DWORD length = GetFullPathNameA(pattern.c_str(), MAX_PATH, full, &last_part);
    DWORD current_length = GetCurrentDirectoryA(MAX_PATH, current);
    if (length == 0 || length >= MAX_PATH || current_length == 0 || current_length >= MAX_PATH) {
      return false;
    }
    std::string directory(full, last_part != nullptr ? last_part - full : length);
    std::string here(current, current_length);
    while (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) {
      directory.pop_back();
    }
    while (!here.empty() && (here.back() == '\\' || here.back() == '/')) here.pop_back();
    if (directory.size() != here.size()) return false;
    for (std::size_t i = 0; i < here.size(); ++i) {
      if (UpperAscii(directory[i]) != UpperAscii(here[i])) return false;
    }
    return true;
  }

  static void Fill(const WIN32_FIND_DATAA& found, SearchRecord* record) {
    record->attribute = static_cast<std::uint8_t>(found.dwFileAttributes & kAttrAll);
    record->size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    const char* name =
        found.cAlternateFileName[0] != '\0' ? found.cAlternateFileName : found.cFileName;
    record->name.Clear();
    for (const char* c = name; *c != '\0'; ++c) record->name.Append(UpperAscii(*c));
  }

  SlotTable<File> files_{3};  // 0 to 2 are the standard handles
  SlotTable<HANDLE> searches_;
  std::vector<Temporary> temporaries_;
  bool console_ = false;
};

}  // namespace

Platform* StartHostPlatform() {
  static Win32Platform platform;
  platform.Start();
  return &platform;
}

DosError EnterHostDirectory(const char* host_path) {
  return SetCurrentDirectoryA(host_path) ? kDosOk : WindowsError(GetLastError());
}
