// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/step_journal_win32.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32/moves_win32.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/temp_files_win32.h"
#include "platform/win32/windows_error.h"
#include "publish/temp_name.h"

namespace {

// A journal of a run's is thousands of lines, never this many bytes.
constexpr std::uint64_t kLargestJournal = std::uint64_t{64} << 20;

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The journal at `path`, only if it is a plain file of one name that no
// other run holds, of a journal's size.
bool ReadJournalFile(const std::wstring& path, std::string* text) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool trusted =
      GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
          0 &&
      information.nNumberOfLinks == 1;
  if (trusted) {
    const std::uint64_t bytes =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    trusted = bytes <= kLargestJournal;
    text->assign(trusted ? static_cast<std::size_t>(bytes) : 0, '\0');
    std::size_t got = 0;
    while (trusted && got < text->size()) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text->size() - got, 1 << 20));
      if (!ReadFile(file, text->data() + got, want, &n, nullptr) || n == 0) trusted = false;
      got += n;
    }
  }
  CloseHandle(file);
  return trusted;
}

// Removes the new files of a settled step that still wait at temporaries'
// names: a Windows run removes no leftovers of others' runs, but these are
// the killed run's by their identities, which the journal gives.
void RemoveWaitingNewFiles(WindowsMoves* host, int directory,
                           const std::vector<JournalEntry>& entries, OutputNameTest is_output) {
  host->ListIn(directory, [&](const char* name) {
    FileState state;
    if (!IsOwnTemporaryName(name, is_output) || host->LookIn(directory, name, &state) != 0 ||
        !state.regular || state.links != 1) {
      return;
    }
    for (const JournalEntry& entry : entries) {
      if (state.node == entry.new_file.node &&
          static_cast<std::uint64_t>(state.size) == entry.new_file.size) {
        host->RemoveIn(directory, name);
        return;
      }
    }
  });
}

}  // namespace

DWORD WriteStepJournal(const std::wstring& directory, const std::vector<JournalEntry>& entries,
                       HeldJournal* journal) {
  const std::string text = JournalText(entries);
  journal->handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; journal->handle == INVALID_HANDLE_VALUE; ++attempt) {
    // The random part of a temporary's name, drawn as the host draws them.
    const std::wstring random = TemporaryNameFor(std::wstring());
    std::uint8_t letters[kJournalRandomSize];
    for (std::size_t i = 0; i < kJournalRandomSize; ++i) {
      letters[i] = static_cast<std::uint8_t>(random[kTemporaryMark.size() + i]);
    }
    journal->path = directory + WideFromCp437(JournalName(letters));
    // Held open to write until the commit, shared only for its removal: no
    // other run opens it to read meanwhile.
    journal->handle = CreateFileW(journal->path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (journal->handle != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100) {
      return error;
    }
  }
  DWORD error = 0;
  std::size_t done = 0;
  while (done < text.size() && error == 0) {
    DWORD put = 0;
    if (!WriteFile(journal->handle, text.data() + done, static_cast<DWORD>(text.size() - done),
                   &put, nullptr)) {
      error = GetLastError();
    } else if (put == 0) {
      error = ERROR_DISK_FULL;
    }
    done += put;
  }
  // The journal is on disk before the first swap.
  if (error == 0 && !FlushFileBuffers(journal->handle)) error = GetLastError();
  if (error != 0) {
    CloseHandle(journal->handle);
    journal->handle = INVALID_HANDLE_VALUE;
    DeleteFileW(journal->path.c_str());
  }
  return error;
}

DWORD RemoveStepJournal(HeldJournal* journal) {
  // Removed while still held, so that no other run opens it in between.
  DWORD error = DeleteFileW(journal->path.c_str()) ? 0 : GetLastError();
  if (IsMissing(error)) error = 0;
  if (journal->handle != INVALID_HANDLE_VALUE) CloseHandle(journal->handle);
  journal->handle = INVALID_HANDLE_VALUE;
  return error;
}

void SettleStepJournals(const std::wstring& directory, const std::string& shown,
                        OutputNameTest is_output, bool repair, HostNotices* notices) {
  std::vector<std::string> journals;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"KRO!TBLE.kroveve-step*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = Cp437FromWide(found.cFileName, '?');
    if (IsJournalName(name)) journals.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(journals.begin(), journals.end());
  WindowsMoves host;
  int held = -1;
  if (host.OpenDirectory(Utf8FromWide(directory).c_str(), &held) != 0) return;
  DirectoryStepMoves moves(&host, held);
  for (const std::string& journal : journals) {
    std::string text;
    std::vector<JournalEntry> entries;
    // One that another run holds is its step under way; one cut short as
    // it was written means no swap had begun.
    if (!ReadJournalFile(directory + WideFromCp437(journal), &text) ||
        !ReadJournal(text, is_output, &entries)) {
      continue;
    }
    const StepSettled settled = SettleStep(journal, entries, &moves, repair);
    if (repair && settled.unsettled == 0) RemoveWaitingNewFiles(&host, held, entries, is_output);
    const DosError error =
        settled.error != 0 ? WindowsError(static_cast<DWORD>(settled.error)) : kDosOk;
    HostNotice notice;
    if (notices != nullptr && UnfinishedStepNotice(journal, shown, settled, error, &notice)) {
      notices->Tell(notice);
    }
  }
}
