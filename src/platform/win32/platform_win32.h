// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_PLATFORM_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_PLATFORM_WIN32_H_
#include <windows.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/dos_name_parts.h"
#include "base/dos_pattern.h"
#include "base/slot_table.h"
#include "platform/host_platform.h"
#include "platform/read_ahead_host.h"
#include "platform/win32/console_win32.h"
#include "platform/win32/dir_search_win32.h"
#include "platform/win32/drive_map_win32.h"
#include "platform/win32/moves_win32.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/step_journal_win32.h"
#include "platform/win32/temp_files_win32.h"
#include "platform/win32/windows_error.h"
#include "publish/output_ledger.h"
#include "publish/temp_name.h"

// The DOS services on Windows. A board's name is a native path unless its
// drive is mapped by KROVEVE_DRIVE_X (a board kept for a DOS emulator in a
// folder such as D:\BBS\C); its bytes are code page 437, as the board wrote
// them, and go to the wide (UTF-16) functions. Files are read and written as
// bytes, with the program's own text rules above. An output's life, from its
// temporary to the final step, is the ledger's, with the host's moves.
class Win32Platform : public Platform, public ReadAheadHost {
 public:
  void Start();
  // Which names are the run's outputs, and room for `count` of them.
  void SetOutputs(OutputNameTest is_output, int count);

  DosError OpenRead(const DosName& name, FileHandle* handle) override;

  DosError CanCreate(const DosName& name, EarlierOutput* earlier) override;

  DosError Create(const DosName& name, FileHandle* handle) override;

  DosError Read(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t* count) override;

  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;

  DosError Close(FileHandle handle) override;

  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  DirectoryKey OpenFileKey(FileHandle handle) override;
  // The edited text is in the user's own temporary folder, which only the
  // user may change; the default editor is Notepad.
  DosError CreateEditText(std::string_view bytes, HostPathText* path) override;
  DosError RunEditor(std::string_view editor, const HostPathText& path, int* status) override;
  DosError ReadEditText(const HostPathText& path, std::string* bytes) override;
  void RemoveEditText(const HostPathText& path) override;

  void AbandonOpenFiles() override;

  bool GetEnvironment(const char* variable, BoundedText<255>* value) override;

  DosError FindFirst(const DosName& pattern, SearchRecord* record) override;

  DosError FindNext(SearchRecord* record) override;

  void FindClose(SearchRecord* record) override;

  DosError PutFilesInPlace(DosName* failed) override;

  StepReport FinalStepReport() override;

  void ClearScreen() override;

  bool InputIsTerminal() override;
  bool OutputsShareAFile() override;

  // Windows' own reasons are not asked for: the DOS reason stands alone.
  void ExamineName(const DosName& name, NameFacts* facts) override {
    *facts = NameFacts();
    facts->unmapped_drive = DescribeName(name, &facts->shown) == kDosInvalidDrive;
    DescribeWorkingDirectory(&facts->working);
  }

  void SetNotices(HostNotices* notices) override { notices_ = notices; }

  // The run's own directory only: every output is written there.
  void SettleUnfinishedStep(bool repair) override;

  // Windows' access lists are not read: the DOS reason stands alone.
  void DescribeOutputPlace(const DosName&, OutputPlace* place) override { *place = OutputPlace(); }

  ConsoleKind GetConsoleKind() override;

  ConsoleKind GetErrorKind() override;

  // No handle limit to keep within on Windows.
  unsigned ConcurrentSearchLimit(unsigned) override { return 1024; }

  unsigned OnlineProcessors() override;

  bool InWorkingDirectory(const DosName& name) override;

  DirectoryKey WorkingDirectoryKey() override { return working_; }

  // The directory a program was told to work in: the current drive may
  // change with it.
  DosError EnterDirectory(const char* host_path);

  // Ctrl-C is handled on a thread of the system's own: nothing to block.
  ReaderThread StartReader(std::function<void()> body) override;

 private:
  // The host path `name` stands for, as written (NameFacts::shown).
  DosError DescribeName(const DosName& name, HostPathText* host_path);
  // The host path of the current directory (NameFacts::working).
  void DescribeWorkingDirectory(HostPathText* host_path);
  OutputNameTest is_output_ = nullptr;
  HostNotices* notices_ = nullptr;
  std::wstring edit_text_;  // the text CreateEditText made, by its wide name

  struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int output = -1;          // its record in the ledger
    std::wstring final_name;  // the output's, as its entry is spelled
  };

  DosError Register(HANDLE handle, int output, std::wstring final_name, FileHandle* result);
  // Closes and removes the temporary of the output being written `file`.
  void DropOutput(const File& file);

  // A directory search; for the run's own directory, with the outputs not
  // yet put in place.
  struct Search {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool listed = false;  // the directory's own entries are all read
    bool own_directory = false;
    OverlaidSearch overlay;
  };

  // Fills `record` from `found` unless the run's own directory hides it (a
  // temporary); an output's earlier file is shown as the output now is.
  static bool Report(Search* search, const WIN32_FIND_DATAW& found, SearchRecord* record);

  SlotTable<File> files_{3};  // 0 to 2 are the standard handles
  SlotTable<Search> searches_;
  WindowsMoves moves_;
  OutputLedger ledger_{&moves_};
  bool console_ = false;
  DriveMap drives_;
  DirectoryKey working_;  // the directory the run works in
};

#endif  // KROVEVE_PLATFORM_WIN32_PLATFORM_WIN32_H_
