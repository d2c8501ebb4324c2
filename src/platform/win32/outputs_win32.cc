// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The outputs of Win32Platform: each written to a temporary the ledger
// keeps until its final step.
#include "platform/win32/platform_win32.h"

namespace {

// Where the directory part of `path` ends (a separator or a drive's colon).
std::size_t DirectoryEnd(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? 0 : cut + 1;
}

// The ledger's UTF-8 in code page 437, as the run shows names.
std::string Shown(std::string_view utf8) { return Cp437FromWide(WideFromUtf8(utf8), '?'); }

}  // namespace

DosError Win32Platform::CanCreate(const DosName& name, EarlierOutput* earlier) {
  *earlier = EarlierOutput::kNone;
  if (NamesDosDevice(name.view())) return kDosAccessDenied;
  DWORD attributes = GetFileAttributesW(drives_.HostName(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return kDosOk;
  if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return kDosAccessDenied;
  }
  // As Close decides: a file that could not stay is replaced whatever the run writes.
  *earlier = StaysWhenSame(drives_.HostName(name)) ? EarlierOutput::kKeptWhenSame
                                                   : EarlierOutput::kReplaced;
  return kDosOk;
}

DosError Win32Platform::Create(const DosName& name, FileHandle* handle) {
  if (NamesDosDevice(name.view())) return kDosAccessDenied;
  std::wstring final_name = drives_.HostName(name);
  // The read-only attribute is checked here: an administrator may be let
  // through by the OS.
  DWORD attributes = GetFileAttributesW(final_name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return kDosAccessDenied;
  }
  if (ledger_.Missing()) return kDosNotEnoughMemory;
  NewOutput created;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Identified now: the final step swaps only this file.
    if (const int error = LookAtPath(final_name, &created.earlier)) {
      return WindowsError(static_cast<DWORD>(error));
    }
    if (created.earlier.exists && !created.earlier.regular) return kDosAccessDenied;
    // The earlier entry keeps its spelling, as DOS keeps it: the temporary,
    // and so the output, are named from it.
    WIN32_FIND_DATAW found;
    const HANDLE search = final_name.find_first_of(L"*?") == std::wstring::npos
                              ? FindFirstFileW(final_name.c_str(), &found)
                              : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
      ::FindClose(search);
      final_name.replace(DirectoryEnd(final_name), std::wstring::npos, found.cFileName);
    }
  }
  created.own_directory = InWorkingDirectory(name);
  // A name nobody can guess, created only where nothing stands, so that
  // nothing planted at it is ever followed or truncated. Readable while
  // written (the run reads an output it is writing, as DOS would let it),
  // and removable by a handler while open.
  OutputsLock lock;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temporary;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = TemporaryNameFor(final_name);
    file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100) {
      return WindowsError(error);
    }
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return WindowsError(error);
  }
  created.temporary = Utf8FromWide(temporary);
  created.made = FileStateOf(information, true);
  created.made.size = -1;
  created.host_handle = HandleToLong(file);
  const int output = ledger_.Add(created);
  if (output < 0) {
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return kDosTooManyOpenFiles;
  }
  return Register(file, output, final_name, handle);
}

DosError Win32Platform::Close(FileHandle handle) {
  File* found = files_.Find(handle);
  if (found == nullptr) return kDosInvalidHandle;
  // Taken out before the number is freed: another thread may claim it.
  const File file = *found;
  files_.Release(handle);
  if (handle == 0) return kDosOk;  // standard input stays open
  if (file.output < 0) return CloseHandle(file.handle) ? kDosOk : WindowsError(GetLastError());
  DosError result = kDosOk;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.handle, &information)) {
    result = WindowsError(GetLastError());
  }
  const bool unchanged =
      result == kDosOk && RepeatsEarlierFile(file.handle, information, file.final_name);
  // Its data on disk before the final step puts it anywhere: a power cut
  // then leaves one tree or the other, never empty files. One that is
  // dropped needs none.
  if (result == kDosOk && !unchanged && !FlushFileBuffers(file.handle)) {
    result = WindowsError(GetLastError());
  }
  FileState kept;
  if (result == kDosOk && unchanged) {
    // The earlier file stays for good, and the run reads it as the output.
    if (const int error = LookAtPath(file.final_name, &kept)) {
      result = WindowsError(static_cast<DWORD>(error));
    }
  }
  if (result != kDosOk) {
    DropOutput(file);
    return result;
  }
  OutputsLock lock;
  if (!CloseHandle(file.handle)) {
    result = WindowsError(GetLastError());
    ledger_.Drop(file.output);
    return result;
  }
  // The earlier file stays whole until the run has succeeded.
  ledger_.Finish(file.output, FileStateOf(information, true), unchanged ? &kept : nullptr);
  return kDosOk;
}

void Win32Platform::DropOutput(const File& file) {
  // An open file cannot be removed but by its own handle's sharing: closed first.
  OutputsLock lock;
  CloseHandle(file.handle);
  ledger_.Drop(file.output);
}

DosError Win32Platform::PutFilesInPlace(DosName* failed) {
  // One step that the console's handler waits for: it ends the run after
  // it, with the one tree or the other whole.
  OutputsLock lock;
  CountStepMoves(true);
  const DosError error = ledger_.PutInPlace(".", failed);
  CountStepMoves(false);
  failed->Assign(Shown(failed->view()));
  return error;
}

StepReport Win32Platform::FinalStepReport() {
  StepReport report = ledger_.Report();
  for (LeftBehind& entry : report.left) {
    entry.name.Assign(Shown(entry.name.view()));
    entry.left_as.Assign(Shown(entry.left_as.view()));
    // No directory lock here, so no run may remove another's temporaries.
    entry.next_run_removes = false;
  }
  return report;
}
