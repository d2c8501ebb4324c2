// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The DOS services on Windows. A board's name is a native path unless its
// drive is mapped by KROVEVE_DRIVE_X (a board kept for a DOS emulator in a
// folder such as D:\BBS\C); its bytes are code page 437, as the board wrote
// them, and go to the wide (UTF-16) functions. Files are read and written as
// bytes, with the program's own text rules above.
#define _CRT_RAND_S  // rand_s, the system's own random numbers
#include <stdlib.h>
#include <windows.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/cp437.h"
#include "platform/dos_name_parts.h"
#include "platform/host_platform.h"
#include "platform/read_ahead_host.h"
#include "platform/slot_table.h"
#include "platform/temp_name.h"
#include "platform/windows_error.h"

namespace {

// Temporary names of the output files being written, for the console
// control handler, which runs on a thread of its own.
struct Temporary {
  std::wstring name;  // empty when the slot is free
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
    DeleteFileW(temporary.name.c_str());
  }
  LeaveCriticalSection(&g_temp_lock);
}

// The console's output code page before the run set 437; 0 when it was
// never changed. Every way out puts it back: the console is the sysop's.
UINT g_saved_output_cp = 0;

void RestoreConsole() {
  if (g_saved_output_cp != 0) SetConsoleOutputCP(g_saved_output_cp);
}

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    RemoveTemporaries();
    RestoreConsole();
    ExitProcess(255);
  }
  return FALSE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  RemoveTemporaries();
  RestoreConsole();
  ExitProcess(3);  // never 0, and no dialog
  return EXCEPTION_EXECUTE_HANDLER;
}

// `bytes`, code page 437, in UTF-16.
std::wstring WideFromCp437(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (char c : bytes)
    wide.push_back(static_cast<wchar_t>(Cp437ToUnicode(static_cast<unsigned char>(c))));
  return wide;
}

// `text` in code page 437; a character the code page lacks becomes
// `missing`.
std::string Cp437FromWide(std::wstring_view text, char missing) {
  std::string bytes;
  bytes.reserve(text.size());
  for (wchar_t c : text) {
    int byte = UnicodeToCp437(static_cast<char32_t>(c));
    bytes.push_back(byte < 0 ? missing : static_cast<char>(byte));
  }
  return bytes;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The value of environment variable `name`; false when it is not set. A
// value longer than any the program takes reads as empty.
bool WideEnvironment(const wchar_t* name, std::wstring* value) {
  static constexpr DWORD kRoom = 32768;
  std::vector<wchar_t> buffer(kRoom);
  value->clear();
  DWORD length = GetEnvironmentVariableW(name, buffer.data(), kRoom);
  if (length == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  if (length < kRoom) value->assign(buffer.data(), length);
  return true;
}

// A temporary name for `final_name` (see temp_name.h) from the system's
// random numbers.
std::wstring TemporaryNameFor(const std::wstring& final_name) {
  std::uint8_t random[kTemporaryRandomSize];
  for (std::size_t i = 0; i < kTemporaryRandomSize; ++i) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) value = GetTickCount() * 2654435761u + static_cast<unsigned>(i);
    random[i] = static_cast<std::uint8_t>(value);
  }
  std::string suffix = TemporaryName("", random);  // ASCII
  return final_name + std::wstring(suffix.begin(), suffix.end());
}

// The board's drives: KROVEVE_DRIVE_X names the folder that holds drive X:,
// with the rules of the POSIX hosts. A name on a mapped drive, or one from
// its root while the working folder lies in a mapped drive, is put under
// that folder, "." and ".." taken as DOS takes them (never above the
// drive's root); any other name is the OS's own.
class DriveMap {
 public:
  void Start() {
    wchar_t variable[] = L"KROVEVE_DRIVE_A";
    for (int drive = 0; drive < 26; ++drive) {
      variable[sizeof variable / sizeof variable[0] - 2] = static_cast<wchar_t>(L'A' + drive);
      std::wstring root;
      roots_[drive].clear();
      if (!WideEnvironment(variable, &root) || root.empty()) continue;
      while (root.size() > 1 && IsSeparator(root.back()) && root[root.size() - 2] != L':') {
        root.pop_back();
      }
      roots_[drive] = root;
    }
    // The mapped drive that holds the working folder (the deepest, when
    // one mapped folder lies in another) is the current drive.
    current_ = -1;
    current_depth_ = 0;
    std::wstring cwd = FullPath(L".");
    std::size_t best = 0;
    for (int drive = 0; drive < 26; ++drive) {
      if (roots_[drive].empty()) continue;
      std::wstring root = FullPath(roots_[drive]);
      while (!root.empty() && IsSeparator(root.back())) root.pop_back();
      if (root.empty() || cwd.size() < root.size() ||
          CompareStringOrdinal(cwd.c_str(), static_cast<int>(root.size()), root.c_str(),
                               static_cast<int>(root.size()), TRUE) != CSTR_EQUAL ||
          (cwd.size() > root.size() && !IsSeparator(cwd[root.size()]))) {
        continue;
      }
      if (root.size() + 1 > best) {
        best = root.size() + 1;
        current_ = drive;
        current_depth_ = 0;
        for (std::size_t i = root.size(); i < cwd.size(); ++i) {
          if (IsSeparator(cwd[i]) && i + 1 < cwd.size() && !IsSeparator(cwd[i + 1])) {
            ++current_depth_;
          }
        }
      }
    }
  }

  // The host path of `name` (code page 437, ending at a NUL).
  std::wstring HostName(const DosName& name) const {
    std::string_view view = name.view();
    view = view.substr(0, view.find('\0'));
    if (const int drive = DosDrive(view); drive >= 0) {
      if (roots_[drive].empty()) return WideFromCp437(view);
      return UnderRoot(roots_[drive], view.substr(2), 0);
    }
    if (current_ < 0) return WideFromCp437(view);
    if (!view.empty() && IsDosSeparator(view[0])) return UnderRoot(roots_[current_], view, 0);
    return UnderRoot(std::wstring(), view, current_depth_);
  }

 private:
  static std::wstring FullPath(const std::wstring& path) {
    wchar_t full[32768];
    DWORD length = GetFullPathNameW(path.c_str(), 32768, full, nullptr);
    return length == 0 || length >= 32768 ? std::wstring() : std::wstring(full, length);
  }

  // `rest` under `root`, or relative when `root` is empty (then climbing at
  // most `climb` levels, as far as the current drive's root).
  static std::wstring UnderRoot(const std::wstring& root, std::string_view rest,
                                std::size_t climb) {
    std::vector<std::string_view> parts;
    const std::size_t ups = ResolveDosParts(rest, climb, &parts);
    std::wstring path = root;
    for (std::size_t i = 0; i < ups; ++i) path += path.empty() ? L".." : L"\\..";
    for (std::string_view part : parts) {
      if (!path.empty() && !IsSeparator(path.back())) path += L'\\';
      path += WideFromCp437(part);
    }
    if (path.empty()) return L".";
    if (parts.empty() && ups == 0 && !IsSeparator(path.back())) path += L'\\';  // the root
    return path;
  }

  std::wstring roots_[26];
  int current_ = -1;
  std::size_t current_depth_ = 0;
};

class Win32Platform : public Platform, public ReadAheadHost {
 public:
  void Start() {
    drives_.Start();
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
    if (console_) {
      g_saved_output_cp = GetConsoleOutputCP();
      std::atexit(RestoreConsole);
    }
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
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    EnterCriticalSection(&g_temp_lock);
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
      temp = TemporaryNameFor(final_name);
      file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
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
        !MoveFileExW(temporary.name.c_str(), file->final_name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      result = WindowsError(GetLastError());
    }
    if (result != kDosOk) DeleteFileW(temporary.name.c_str());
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
        DeleteFileW(temporaries_[file.temp_slot].name.c_str());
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
    record->directory = DirectoryOf(host_pattern);
    Fill(found, record);
    return kDosOk;
  }

  DosError FindNext(SearchRecord* record) override {
    HANDLE* search = searches_.Find(record->search);
    if (search == nullptr) return kDosNoMoreFiles;
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(*search, &found)) {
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
      EnterCriticalSection(&g_temp_lock);
      CloseHandle(handle);
      if (temp_slot >= 0) {
        DeleteFileW(temporaries_[temp_slot].name.c_str());
        temporaries_[temp_slot] = Temporary{};
      }
      LeaveCriticalSection(&g_temp_lock);
      return kDosTooManyOpenFiles;
    }
    *files_.Find(index) = File{handle, temp_slot, std::move(final_name)};
    *result = static_cast<FileHandle>(index);
    return kDosOk;
  }

  // The directory that `pattern` searches, as the file system knows it.
  static DirectoryKey DirectoryOf(const std::wstring& pattern) {
    wchar_t full[MAX_PATH];
    wchar_t* last_part = nullptr;
    DWORD length = GetFullPathNameW(pattern.c_str(), MAX_PATH, full, &last_part);
    if (length == 0 || length >= MAX_PATH) return DirectoryKey{};
    std::wstring directory(full, last_part != nullptr ? last_part - full : length);
    HANDLE handle =
        CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return DirectoryKey{};
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return DirectoryKey{};
    return {
        true, information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  }

  // True when the directory that `pattern` searches (or that holds the
  // file `pattern`) is the current one.
  static bool SearchesWorkingDirectory(const std::wstring& pattern) {
    wchar_t full[MAX_PATH];
    wchar_t current[MAX_PATH];
    wchar_t* last_part = nullptr;
    DWORD length = GetFullPathNameW(pattern.c_str(), MAX_PATH, full, &last_part);
    DWORD current_length = GetCurrentDirectoryW(MAX_PATH, current);
    if (length == 0 || length >= MAX_PATH || current_length == 0 || current_length >= MAX_PATH) {
      return false;
    }
    std::wstring directory(full, last_part != nullptr ? last_part - full : length);
    std::wstring here(current, current_length);
    while (!directory.empty() && IsSeparator(directory.back())) directory.pop_back();
    while (!here.empty() && IsSeparator(here.back())) here.pop_back();
    return directory.size() == here.size() &&
           CompareStringOrdinal(directory.c_str(), static_cast<int>(directory.size()), here.c_str(),
                                static_cast<int>(here.size()), TRUE) == CSTR_EQUAL;
  }

  // DOS sees the short name where the search has one; a long name keeps
  // only what code page 437 can show.
  static void Fill(const WIN32_FIND_DATAW& found, SearchRecord* record) {
    record->attribute = static_cast<std::uint8_t>(found.dwFileAttributes & kAttrAll);
    record->size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    const wchar_t* name =
        found.cAlternateFileName[0] != L'\0' ? found.cAlternateFileName : found.cFileName;
    record->name.Clear();
    for (char c : Cp437FromWide(name, '?')) record->name.Append(UpperAscii(c));
  }

  SlotTable<File> files_{3};  // 0 to 2 are the standard handles
  SlotTable<HANDLE> searches_;
  std::vector<Temporary> temporaries_;
  bool console_ = false;
  DriveMap drives_;
};

Win32Platform& HostPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace

Platform* StartHostPlatform(OutputNameTest) {
  HostPlatform().Start();
  return &HostPlatform();
}

ReadAheadHost* HostReadAhead() { return &HostPlatform(); }

DosError EnterHostDirectory(const char* host_path) {
  return HostPlatform().EnterDirectory(host_path);
}
