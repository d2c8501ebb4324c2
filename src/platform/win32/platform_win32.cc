// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/platform_win32.h"

void Win32Platform::Start() {
  drives_.Start();
  working_ = SearchedDirectory(L"*");
  ledger_.ClearLeftovers();
  InstallWindowsEndHandlers();
  files_.At(0).handle = GetStdHandle(STD_INPUT_HANDLE);
  files_.At(1).handle = GetStdHandle(STD_OUTPUT_HANDLE);
  files_.At(2).handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  console_ = GetConsoleMode(files_.At(1).handle, &mode) != 0;
  if (console_) KeepConsoleCodePage();
}

void Win32Platform::SetOutputs(OutputNameTest is_output, int count) {
  is_output_ = is_output;
  ledger_.SetOutputNames(is_output);
  ledger_.Reserve(count);
  ledger_.InstallForSignals();
}

DosError Win32Platform::OpenRead(const DosName& name, FileHandle* handle) {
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
  std::string_view last;
  const bool own_directory = PendingOutputs::InOwnDirectory(
      name.view(),
      [this](std::string_view directory) {
        // A directory that is not there is nobody's.
        const DWORD attributes = GetFileAttributesW(drives_.HostName(DosName(directory)).c_str());
        DosName pattern(directory);
        pattern.Append("*.*");
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               IsRunsOwnDirectory(SearchedDirectory(drives_.HostName(pattern)), working_);
      },
      &last);
  // An output of this run is read with its new content: all of it when
  // finished, what it holds so far while it is written, as on DOS; only the
  // very file the run made or kept. The file system ignores case: an output
  // in another case is the file.
  const std::wstring host_name = drives_.HostName(name);
  WrittenOutput output;
  const std::string utf8_last = Utf8FromWide(WideFromCp437(last));
  if (own_directory &&
      (ledger_.Reached(utf8_last, false, &output) || ledger_.Reached(utf8_last, true, &output))) {
    HANDLE written = CreateFileW(WideFromUtf8(output.path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (written == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(written, &information) ||
        information.dwVolumeSerialNumber != output.identity.volume ||
        FileIndex(information) != output.identity.node) {
      CloseHandle(written);
      return kDosAccessDenied;
    }
    return Register(written, -1, std::wstring(), handle);
  }
  HANDLE file = CreateFileW(
      host_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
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

DosError Win32Platform::Read(FileHandle handle, void* buffer, std::uint32_t size,
                             std::uint32_t* count) {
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

DosError Win32Platform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                              std::uint32_t* count) {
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

DosError Win32Platform::FileSize(FileHandle handle, std::uint64_t* size) {
  *size = 0;
  File* file = files_.Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file->handle, &value)) return WindowsError(GetLastError());
  *size = static_cast<std::uint64_t>(value.QuadPart);
  return kDosOk;
}

DirectoryKey Win32Platform::OpenFileKey(FileHandle handle) {
  File* file = files_.Find(handle);
  BY_HANDLE_FILE_INFORMATION information;
  if (file == nullptr || !GetFileInformationByHandle(file->handle, &information)) {
    return DirectoryKey{};
  }
  return DirectoryKey{
      true, information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

void Win32Platform::AbandonOpenFiles() {
  files_.ForEachInUse([this](int handle, File& file) {
    files_.Release(handle);
    if (handle < 3) return;
    if (file.output >= 0) {
      DropOutput(file);
    } else {
      CloseHandle(file.handle);
    }
  });
  {
    OutputsLock lock;
    ledger_.DropFinished();
  }
  searches_.ForEachInUse([this](int index, Search& search) {
    if (search.handle != INVALID_HANDLE_VALUE) ::FindClose(search.handle);
    searches_.Release(index);
  });
}

bool Win32Platform::GetEnvironment(const char* variable, BoundedText<255>* value) {
  value->Clear();
  // The board's values are code page 437, as a DOS program sees them.
  std::wstring wide_name(variable, variable + std::strlen(variable));
  std::wstring wide;
  if (!WideEnvironment(wide_name.c_str(), &wide)) return false;
  value->Assign(Cp437FromWide(wide, '?'));
  return true;
}

void Win32Platform::SettleUnfinishedStep(bool repair) {
  HostPathText here;
  DescribeWorkingDirectory(&here);
  SettleStepJournals(std::wstring(), std::string(here.view()), is_output_, repair, notices_);
}

void Win32Platform::ClearScreen() {
  if (console_) ClearConsole(files_.At(1).handle);
}

bool Win32Platform::InputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(files_.At(0).handle, &mode) != 0;
}

bool Win32Platform::OutputsShareAFile() {
  const HANDLE out = files_.At(1).handle;
  const HANDLE errors = files_.At(2).handle;
  DWORD mode = 0;
  // Two console handles show on one screen; two files are one when their
  // volume and index are.
  if (GetConsoleMode(out, &mode) != 0 && GetConsoleMode(errors, &mode) != 0) return true;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(errors, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

void Win32Platform::DescribeWorkingDirectory(HostPathText* host_path) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD size = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
  host_path->Assign(size == 0 || size > MAX_PATH ? std::string()
                                                 : Cp437FromWide(std::wstring(buffer, size), '?'));
}

DosError Win32Platform::DescribeName(const DosName& name, HostPathText* host_path) {
  // Shown in code page 437, the console's while the run lasts.
  host_path->Assign(name.empty() ? std::string("standard input")
                                 : Cp437FromWide(drives_.HostName(name), '?'));
  return kDosOk;
}

ConsoleKind Win32Platform::GetConsoleKind() {
  return console_ ? ConsoleKind::kCp437Terminal : ConsoleKind::kRedirected;
}

ConsoleKind Win32Platform::GetErrorKind() {
  // The output code page is the console's, shared by both handles.
  DWORD mode = 0;
  return console_ && GetConsoleMode(files_.At(2).handle, &mode) != 0 ? ConsoleKind::kCp437Terminal
                                                                     : ConsoleKind::kRedirected;
}

unsigned Win32Platform::OnlineProcessors() {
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

bool Win32Platform::InWorkingDirectory(const DosName& name) {
  return IsRunsOwnDirectory(SearchedDirectory(drives_.HostName(name)), working_);
}

DosError Win32Platform::EnterDirectory(const char* host_path) {
  if (!SetCurrentDirectoryA(host_path)) return WindowsError(GetLastError());
  drives_.Start();
  working_ = SearchedDirectory(L"*");
  return kDosOk;
}

ReaderThread Win32Platform::StartReader(std::function<void()> body) {
  return ReaderThread(std::thread(std::move(body)));
}

DosError Win32Platform::Register(HANDLE handle, int output, std::wstring final_name,
                                 FileHandle* result) {
  int index = files_.Claim();
  if (index < 0) {
    if (output >= 0) {
      DropOutput(File{handle, output, std::wstring()});
    } else {
      CloseHandle(handle);
    }
    return kDosTooManyOpenFiles;
  }
  *files_.Find(index) = File{handle, output, std::move(final_name)};
  *result = static_cast<FileHandle>(index);
  return kDosOk;
}

namespace {

Win32Platform& HostPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace

Platform* StartHostPlatform(OutputNameTest is_output, unsigned outputs,
                            ReadAheadHost** read_ahead) {
  HostPlatform().Start();
  HostPlatform().SetOutputs(is_output, static_cast<int>(outputs));
  if (read_ahead != nullptr) *read_ahead = &HostPlatform();
  return &HostPlatform();
}

DosError EnterHostDirectory(const char* host_path) {
  return HostPlatform().EnterDirectory(host_path);
}
