// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The parts of the Windows platform, each on its own: names in UTF-16, the
// drive map, the temporaries and their final step, the directory search's
// identities; and the host platform's view of an output that stays.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host_fixture.h"
#include "platform/host_platform.h"
#include "platform/win32/dir_search_win32.h"
#include "platform/win32/drive_map_win32.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/step_journal_win32.h"
#include "platform/win32/temp_files_win32.h"
#include "platform/win32/windows_error.h"
#include "publish/temp_name.h"
#include "tree/menu_format.h"

namespace {

// A file as the volume knows it: its identity and its last write, which a
// file left in place keeps.
struct FileStamp {
  DWORD volume = 0;
  std::uint64_t index = 0;
  std::uint64_t written = 0;
  DWORD attributes = 0;
  bool operator==(const FileStamp&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileStamp& stamp) {
  return out << "{volume " << stamp.volume << ", index " << stamp.index << ", written "
             << stamp.written << ", attributes " << stamp.attributes << "}";
}

FileStamp StampOf(const std::filesystem::path& path) {
  FileStamp stamp;
  HANDLE file = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return stamp;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(file, &information)) {
    stamp.volume = information.dwVolumeSerialNumber;
    stamp.index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    stamp.written = (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
                    information.ftLastWriteTime.dwLowDateTime;
    stamp.attributes = information.dwFileAttributes;
  }
  CloseHandle(file);
  return stamp;
}

// Every entry of `directory` but the temporaries: its bytes ("<dir>" for a
// directory) and its stamp.
std::map<std::string, std::pair<std::string, FileStamp>> Entries(const std::string& directory) {
  std::map<std::string, std::pair<std::string, FileStamp>> entries;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (IsTemporaryName(name)) continue;
    entries[name] = {entry.is_directory() ? "<dir>" : ReadHostFile(entry.path().string()),
                     StampOf(entry.path())};
  }
  return entries;
}

// The temporaries in `directory`.
std::vector<std::string> Temporaries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (IsTemporaryName(name)) names.push_back(name);
  }
  return names;
}

// Room for the outputs of these tests.
constexpr unsigned kOutputRoom = 64;

// The host platform at work in `scratch` (its working directory, put back
// when it goes), for the tests of the outputs' life and final step.
class PlatformIn {
 public:
  explicit PlatformIn(const ScratchDirectory& scratch, OutputNameTest is_output = nullptr) {
    GetCurrentDirectoryW(MAX_PATH, current_);
    SetCurrentDirectoryW(std::filesystem::path(scratch.path()).c_str());
    platform_ = StartHostPlatform(is_output, kOutputRoom);
  }
  ~PlatformIn() {
    platform_->AbandonOpenFiles();
    SetCurrentDirectoryW(current_);
  }
  Platform* operator->() const { return platform_; }
  Platform* get() const { return platform_; }

 private:
  wchar_t current_[MAX_PATH];
  Platform* platform_;
};

// Writes `bytes` to the new output `name` and closes it, finished.
DosError Finish(Platform* platform, const char* name, const std::string& bytes) {
  FileHandle handle = kNoHandle;
  if (DosError error = platform->Create(DosName(name), &handle)) return error;
  std::uint32_t count = 0;
  if (!bytes.empty()) {
    platform->Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count);
  }
  return platform->Close(handle);
}

// What an output reads back as now.
std::string ReadBack(Platform* platform, const char* name) {
  FileHandle handle = kNoHandle;
  if (platform->OpenRead(DosName(name), &handle) != kDosOk) return "<unread>";
  char buffer[8192];
  std::uint32_t count = 0;
  platform->Read(handle, buffer, sizeof buffer, &count);
  platform->Close(handle);
  return std::string(buffer, count);
}

// The notices a settling tells, counted.
struct CountedNotices : HostNotices {
  int told = 0;
  void Tell(const HostNotice&) override { ++told; }
};

// What a test's step hook sees and does, at the move it waits for.
struct AtMove {
  int move = 0;
  std::function<void()> act;
};
AtMove g_at_move;

void ActAtMove(int moves) {
  if (moves != g_at_move.move || !g_at_move.act) return;
  auto act = std::move(g_at_move.act);
  g_at_move.act = nullptr;
  act();
}

std::wstring PrefixOf(const ScratchDirectory& scratch) {
  return std::filesystem::path(scratch.path()).wstring() + L"\\";
}

// The temporary in `directory` of the output `name`.
std::string TemporaryOf(const std::string& directory, const std::string& name) {
  for (const std::string& temporary : Temporaries(directory)) {
    if (temporary.rfind(name + ".", 0) == 0) return temporary;
  }
  return std::string();
}

// Holds the file at `path` open without sharing its removal.
HANDLE HoldFromRemoval(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(NamesWin32Test, Cp437BytesGoToUtf16AndBack) {
  const std::string bytes = "CAF\x82 \x9B\xE1";  // é, ¢, ß in code page 437
  const std::wstring wide = WideFromCp437(bytes);
  EXPECT_EQ(wide, L"CAF\u00E9 \u00A2\u00DF");
  EXPECT_EQ(Cp437FromWide(wide, '?'), bytes);
  EXPECT_EQ(Cp437FromWide(L"\u4E2D", '?'), "?");  // not in the code page
  EXPECT_TRUE(IsWideSeparator(L'\\'));
  EXPECT_TRUE(IsWideSeparator(L'/'));
  EXPECT_FALSE(IsWideSeparator(L':'));
}

TEST(NamesWin32Test, EnvironmentInUtf16) {
  SetEnvironmentVariableW(L"KROVEVE_TEST_NAME", L"D:\\BBS\\\u00C9T\u00C9");
  std::wstring value;
  ASSERT_TRUE(WideEnvironment(L"KROVEVE_TEST_NAME", &value));
  EXPECT_EQ(value, L"D:\\BBS\\\u00C9T\u00C9");
  SetEnvironmentVariableW(L"KROVEVE_TEST_NAME", nullptr);
  EXPECT_FALSE(WideEnvironment(L"KROVEVE_TEST_NAME", &value));
}

TEST(DriveMapWin32Test, MappedDrivesGoUnderTheirFoldersAndOthersStayNative) {
  SetEnvironmentVariableW(L"KROVEVE_DRIVE_C", L"Z:\\boards\\c\\");
  DriveMap map;
  map.Start();
  EXPECT_EQ(map.HostName(DosName("C:\\PCB\\DIR.LST")), L"Z:\\boards\\c\\PCB\\DIR.LST");
  // "..", never above the drive's root.
  EXPECT_EQ(map.HostName(DosName("C:\\PCB\\..\\..\\X")), L"Z:\\boards\\c\\X");
  EXPECT_EQ(map.HostName(DosName("C:\\")), L"Z:\\boards\\c\\");
  // Another drive is the OS's own; a NUL ends a name.
  EXPECT_EQ(map.HostName(DosName("D:\\FILES")), L"D:\\FILES");
  EXPECT_EQ(map.HostName(DosName(std::string_view("A\0B", 3))), L"A");
  SetEnvironmentVariableW(L"KROVEVE_DRIVE_C", nullptr);
}

TEST(DriveMapWin32Test, ARelativeNameClimbsNoHigherThanTheCurrentDrivesRoot) {
  ScratchDirectory scratch;
  const std::filesystem::path root(scratch.path());
  std::filesystem::create_directories(root / "PCB" / "MAIN");
  const std::filesystem::path before = std::filesystem::current_path();
  SetEnvironmentVariableW(L"KROVEVE_DRIVE_C", root.wstring().c_str());
  std::filesystem::current_path(root / "PCB" / "MAIN");
  DriveMap map;
  map.Start();
  // Two parts below C:'s root: a third ".." is the root's own.
  EXPECT_EQ(map.HostName(DosName("..\\X")), L"..\\X");
  EXPECT_EQ(map.HostName(DosName("..\\..\\..\\X")), L"..\\..\\X");
  EXPECT_EQ(map.HostName(DosName("A\\..\\..\\..\\..\\X")), L"..\\..\\X");
  std::filesystem::current_path(before);
  SetEnvironmentVariableW(L"KROVEVE_DRIVE_C", nullptr);
}

TEST(TempFilesWin32Test, AFinishedTemporaryReplacesItsFileWhenPutInPlaceAndADroppedOneLeavesIt) {
  ScratchDirectory scratch;
  const std::filesystem::path target = scratch / "KRO!TBLE";
  WriteHostFile(target.string(), "old");
  PlatformIn platform(scratch);

  FileHandle handle = kNoHandle;
  ASSERT_EQ(platform->Create(DosName("KRO!TBLE"), &handle), kDosOk);
  std::uint32_t count = 0;
  ASSERT_EQ(platform->Write(handle, "new", 3, &count), kDosOk);
  platform->AbandonOpenFiles();
  EXPECT_EQ(ReadHostFile(target.string()), "old");
  EXPECT_TRUE(Temporaries(scratch.path()).empty());

  ASSERT_EQ(Finish(platform.get(), "KRO!TBLE", "new"), kDosOk);
  // Finished, it waits with its new size; the earlier file is still there.
  SearchRecord record;
  ASSERT_EQ(platform->FindFirst(DosName("KRO!TBLE"), &record), kDosOk);
  EXPECT_EQ(record.size, 3u);
  platform->FindClose(&record);
  EXPECT_EQ(ReadBack(platform.get(), "KRO!TBLE"), "new");
  EXPECT_EQ(ReadHostFile(target.string()), "old");
  DosName failed;
  EXPECT_EQ(platform->PutFilesInPlace(&failed), kDosOk);
  EXPECT_EQ(failed.view(), "");
  EXPECT_EQ(ReadHostFile(target.string()), "new");
  // Nothing is left but the file itself.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    EXPECT_FALSE(IsTemporaryName(entry.path().filename().string())) << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// The run reads back its own output only from the very file it wrote: a
// file moved over a finished temporary is refused, its bytes never read.
TEST(TempFilesWin32Test, AnOutputIsReadBackOnlyFromTheFileTheRunWrote) {
  ScratchDirectory scratch;
  PlatformIn platform(scratch);
  ASSERT_EQ(Finish(platform.get(), "KRO!1.001", "new menu\r\n"), kDosOk);
  EXPECT_EQ(ReadBack(platform.get(), "KRO!1.001"), "new menu\r\n");
  const std::string temporary = TemporaryOf(scratch.path(), "KRO!1.001");
  ASSERT_FALSE(temporary.empty());
  WriteHostFile(scratch / "PLANTED", "planted\r\n");
  ASSERT_TRUE(MoveFileExA((scratch / "PLANTED").c_str(), (scratch / temporary).c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  FileHandle handle = kNoHandle;
  EXPECT_EQ(platform->OpenRead(DosName("KRO!1.001"), &handle), kDosAccessDenied);
}

// An output dropped as unchanged must be one whose earlier file can stay
// as it is: same bytes to the last, no attribute a new file would lack,
// one name; StaysWhenSame (what a dry run foresees) must agree.
TEST(TempFilesWin32Test, AnOutputRepeatingAPlainEarlierFileLeavesThatFileUntouched) {
  const std::string block(5000, 'x');
  const std::string block_changed_late = block.substr(0, 4500) + "y" + block.substr(4501);
  struct Case {
    const char* label;
    std::string earlier;
    DWORD attributes;
    bool second_link;
    std::string written;
    bool plain;  // StaysWhenSame: it could stay, were the bytes the same
    bool stays;
  };
  const Case kCases[] = {
      {"same bytes", "menu\r\n", FILE_ATTRIBUTE_NORMAL, false, "menu\r\n", true, true},
      {"same bytes, archived and not indexed", "menu\r\n",
       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, false, "menu\r\n", true, true},
      {"both empty", "", FILE_ATTRIBUTE_ARCHIVE, false, "", true, true},
      {"same bytes past one block", block, FILE_ATTRIBUTE_ARCHIVE, false, block, true, true},
      {"hidden", "menu\r\n", FILE_ATTRIBUTE_HIDDEN, false, "menu\r\n", false, false},
      {"system", "menu\r\n", FILE_ATTRIBUTE_SYSTEM, false, "menu\r\n", false, false},
      {"a second name", "menu\r\n", FILE_ATTRIBUTE_ARCHIVE, true, "menu\r\n", false, false},
      {"earlier longer", "menu\r\n!", FILE_ATTRIBUTE_ARCHIVE, false, "menu\r\n", true, false},
      {"earlier shorter", "menu\r", FILE_ATTRIBUTE_ARCHIVE, false, "menu\r\n", true, false},
      {"last byte differs", "menu\r\r", FILE_ATTRIBUTE_ARCHIVE, false, "menu\r\n", true, false},
      {"differs past the first block", block, FILE_ATTRIBUTE_ARCHIVE, false, block_changed_late,
       true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory scratch;
    const std::filesystem::path target = scratch / "KRO!1.000";
    WriteHostFile(target.string(), c.earlier);
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), c.attributes));
    if (c.second_link) {
      const std::filesystem::path other = scratch / "OTHER";
      ASSERT_TRUE(CreateHardLinkW(other.c_str(), target.c_str(), nullptr));
    }
    EXPECT_EQ(StaysWhenSame(target.wstring()), c.plain);
    const FileStamp before = StampOf(target);
    PlatformIn platform(scratch);
    ASSERT_EQ(Finish(platform.get(), "KRO!1.000", c.written), kDosOk);
    // The run reads the output where its bytes are: at its own name when
    // the earlier file stays, no temporary left for it.
    EXPECT_EQ(ReadBack(platform.get(), "KRO!1.000"), c.written);
    EXPECT_EQ(Temporaries(scratch.path()).size(), c.stays ? 0u : 1u);
    DosName failed;
    ASSERT_EQ(platform->PutFilesInPlace(&failed), kDosOk);
    EXPECT_TRUE(platform->FinalStepReport().left.empty());
    EXPECT_EQ(ReadHostFile(target.string()), c.written);
    if (c.stays) {
      EXPECT_EQ(StampOf(target), before);
    } else {
      EXPECT_NE(StampOf(target).index, before.index);
    }
    EXPECT_TRUE(Temporaries(scratch.path()).empty());
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A later output that cannot be put in place must leave the earlier tree
// exactly as it was: every file put in place before it taken back (the
// earlier file again, same identity and write time; a new name free
// again, its name in its own letter case), its error as the OS gave it,
// and no temporary after the drop.
TEST(TempFilesWin32Test, AFailedStepTakesBackEveryFilePutInPlace) {
  struct Case {
    const char* label;
    const char* failing;  // the output whose step fails
    std::function<void(const ScratchDirectory&, HANDLE* held)> sabotage;
    DosError error;
  };
  const Case kCases[] = {
      {"the table's earlier file held open without sharing deletion", "KRO!TBLE",
       [](const ScratchDirectory& scratch, HANDLE* held) {
         *held = CreateFileA((scratch / "KRO!TBLE").c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
         ASSERT_NE(*held, INVALID_HANDLE_VALUE);
       },
       kDosAccessDenied},
      {"a directory at a new output's name since it was created", "KRO!1.002",
       [](const ScratchDirectory& scratch, HANDLE*) {
         ASSERT_TRUE(std::filesystem::create_directory(scratch / "KRO!1.002"));
       },
       kDosAccessDenied},
      {"the table's earlier file turned into a directory", "KRO!TBLE",
       [](const ScratchDirectory& scratch, HANDLE*) {
         ASSERT_TRUE(std::filesystem::remove(scratch / "KRO!TBLE"));
         ASSERT_TRUE(std::filesystem::create_directory(scratch / "KRO!TBLE"));
         WriteHostFile(scratch / "KRO!TBLE/KEPT", "kept");
       },
       kDosAccessDenied},
      {"the table's temporary replaced by another file", "KRO!TBLE",
       [](const ScratchDirectory& scratch, HANDLE*) {
         // Moved over it, so that the file is another even where the
         // volume reuses a freed file's number.
         WriteHostFile(scratch / "PLANTED", "planted\r\n");
         for (const std::string& name : Temporaries(scratch.path())) {
           if (name.rfind("KRO!TBLE", 0) != 0) continue;
           ASSERT_TRUE(MoveFileExA((scratch / "PLANTED").c_str(), (scratch / name).c_str(),
                                   MOVEFILE_REPLACE_EXISTING));
         }
       },
       kDosAccessDenied},
      // As the POSIX host says: what stands at a finished temporary's name
      // is a plant, or nothing, and the run's file is not there.
      {"the table's temporary removed", "KRO!TBLE",
       [](const ScratchDirectory& scratch, HANDLE*) {
         for (const std::string& name : Temporaries(scratch.path())) {
           if (name.rfind("KRO!TBLE", 0) == 0) {
             ASSERT_TRUE(std::filesystem::remove(scratch / name));
           }
         }
       },
       kDosAccessDenied},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory scratch;
    // One earlier file in another letter case, which it keeps.
    WriteHostFile(scratch / "kro!1.000", "old root\r\n");
    WriteHostFile(scratch / "KRO!1.001", "old menu\r\n");
    WriteHostFile(scratch / "KRO!TBLE", "1\r\n");
    PlatformIn platform(scratch);
    // A changed file, an unchanged one, a new one and the changed table.
    for (const auto& [name, bytes] :
         std::vector<std::pair<const char*, std::string>>{{"KRO!1.000", "new root\r\n"},
                                                          {"KRO!1.001", "old menu\r\n"},
                                                          {"KRO!1.002", "new menu\r\n"},
                                                          {"KRO!TBLE", "2\r\n"}}) {
      ASSERT_EQ(Finish(platform.get(), name, bytes), kDosOk) << name;
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    c.sabotage(scratch, &held);
    const auto before = Entries(scratch.path());
    DosName failed;
    EXPECT_EQ(platform->PutFilesInPlace(&failed), c.error);
    EXPECT_EQ(failed.view(), c.failing);
    EXPECT_TRUE(platform->FinalStepReport().left.empty());
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(Entries(scratch.path()), before);
    platform->AbandonOpenFiles();
    EXPECT_EQ(Entries(scratch.path()), before);
    EXPECT_TRUE(Temporaries(scratch.path()).empty());
  }
}

// An earlier file that cannot be removed once every new file is in place
// (held open without sharing its removal meanwhile) leaves the new tree
// whole and is said, with where it stays and why.
TEST(TempFilesWin32Test, AnEarlierFileThatCannotBeRemovedIsLeftUnderATemporaryName) {
  ScratchDirectory scratch;
  const std::filesystem::path menu = scratch / "KRO!1.000";
  const std::filesystem::path table = scratch / "KRO!TBLE";
  WriteHostFile(menu.string(), "old root\r\n");
  WriteHostFile(table.string(), "1\r\n");
  PlatformIn platform(scratch);
  ASSERT_EQ(Finish(platform.get(), "KRO!1.000", "new root\r\n"), kDosOk);
  ASSERT_EQ(Finish(platform.get(), "KRO!TBLE", "2\r\n"), kDosOk);
  // Three renames a swap, then the journal's removal: the commit.
  HANDLE held = INVALID_HANDLE_VALUE;
  g_at_move = {7,
               [&] { held = HoldFromRemoval(scratch / TemporaryOf(scratch.path(), "KRO!1.000")); }};
  SetStepMoveHook(ActAtMove);
  DosName failed;
  ASSERT_EQ(platform->PutFilesInPlace(&failed), kDosOk);
  SetStepMoveHook(nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CloseHandle(held);
  EXPECT_EQ(failed.view(), "");
  EXPECT_EQ(ReadHostFile(menu.string()), "new root\r\n");
  EXPECT_EQ(ReadHostFile(table.string()), "2\r\n");
  const std::vector<LeftBehind> left = platform->FinalStepReport().left;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name.view(), "KRO!1.000");
  EXPECT_EQ(left[0].error, kDosAccessDenied);
  EXPECT_FALSE(left[0].next_run_removes);  // no directory lock: no run removes it
  const std::string left_as(left[0].left_as.view());
  EXPECT_TRUE(IsTemporaryName(left_as)) << left_as;
  EXPECT_EQ(ReadHostFile(scratch / left_as), "old root\r\n");
  EXPECT_EQ(Temporaries(scratch.path()), std::vector<std::string>{left_as});
}

// A step under way holds its journal: another run, settling what it finds
// there, cannot read it and moves nothing, and the step ends whole.
TEST(TempFilesWin32Test, AStepUnderWayIsSettledByNoOtherRun) {
  ScratchDirectory scratch;
  WriteHostFile(scratch / "KRO!1.000", "old root\r\n");
  WriteHostFile(scratch / "KRO!TBLE", "1\r\n");
  PlatformIn platform(scratch);
  ASSERT_EQ(Finish(platform.get(), "KRO!1.000", "new root\r\n"), kDosOk);
  ASSERT_EQ(Finish(platform.get(), "KRO!TBLE", "2\r\n"), kDosOk);
  CountedNotices notices;
  bool journal_seen = false;
  std::map<std::string, std::pair<std::string, FileStamp>> before, after;
  // After the root menu's earlier file went aside, its name free.
  g_at_move = {2, [&] {
                 for (const std::string& name : Temporaries(scratch.path())) {
                   journal_seen = journal_seen || name.rfind("KRO!TBLE.kroveve-step", 0) == 0;
                 }
                 before = Entries(scratch.path());
                 SettleStepJournals(PrefixOf(scratch), "shown", IsOutputName, true, &notices);
                 after = Entries(scratch.path());
               }};
  SetStepMoveHook(ActAtMove);
  DosName failed;
  EXPECT_EQ(platform->PutFilesInPlace(&failed), kDosOk);
  SetStepMoveHook(nullptr);
  EXPECT_TRUE(journal_seen);
  EXPECT_EQ(notices.told, 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(before.count("KRO!1.000"), 0u);
  EXPECT_EQ(ReadHostFile(scratch / "KRO!1.000"), "new root\r\n");
  EXPECT_EQ(ReadHostFile(scratch / "KRO!TBLE"), "2\r\n");
  EXPECT_TRUE(Temporaries(scratch.path()).empty());
}

// A failed step that cannot put an earlier file back (its name held open
// meanwhile) keeps the journal and says so; the next run's settling then
// puts the earlier file back and removes the journal.
TEST(TempFilesWin32Test, AnEarlierFileNotPutBackKeepsTheJournalForTheNextRun) {
  ScratchDirectory scratch;
  WriteHostFile(scratch / "KRO!1.000", "old root\r\n");
  PlatformIn platform(scratch);
  ASSERT_EQ(Finish(platform.get(), "KRO!1.000", "new root\r\n"), kDosOk);
  ASSERT_EQ(Finish(platform.get(), "KRO!1.001", "new menu\r\n"), kDosOk);
  // The step fails at the second output, after the first is in place.
  ASSERT_TRUE(std::filesystem::create_directory(scratch / "KRO!1.001"));
  HANDLE held = INVALID_HANDLE_VALUE;
  g_at_move = {3, [&] { held = HoldFromRemoval(scratch / "KRO!1.000"); }};
  SetStepMoveHook(ActAtMove);
  DosName failed;
  EXPECT_EQ(platform->PutFilesInPlace(&failed), kDosAccessDenied);
  SetStepMoveHook(nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CloseHandle(held);
  EXPECT_EQ(failed.view(), "KRO!1.001");
  const std::vector<LeftBehind> left = platform->FinalStepReport().left;
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0].next_run_puts_back);
  EXPECT_EQ(ReadHostFile(scratch / std::string(left[0].left_as.view())), "old root\r\n");
  EXPECT_TRUE(left[1].journal);
  EXPECT_EQ(left[1].error, kDosOk);
  platform->AbandonOpenFiles();
  CountedNotices notices;
  SettleStepJournals(PrefixOf(scratch), "shown", IsOutputName, true, &notices);
  EXPECT_EQ(notices.told, 1);
  EXPECT_EQ(ReadHostFile(scratch / "KRO!1.000"), "old root\r\n");
  EXPECT_TRUE(Temporaries(scratch.path()).empty());
}

// A journal cut short as it was written (its run killed before the first
// swap) holds nothing to settle: a run removes it, a look leaves it.
TEST(TempFilesWin32Test, AJournalCutShortAsItWasWrittenIsRemovedByARun) {
  ScratchDirectory scratch;
  const std::string journal = scratch / "KRO!TBLE.kroveve-stepabcd1234~";
  const std::string whole = "KRO!VEVE final step 1\nP 1 2 3 0 0 KRO!1.000.kroveve-aaaaaaaaaaaa~\n";
  WriteHostFile(scratch / "KRO!1.000", "menu\r\n");
  // Cut inside a line and at a line's end.
  for (const std::string& cut : {whole.substr(0, whole.size() - 5), whole}) {
    WriteHostFile(journal, cut);
    CountedNotices notices;
    SettleStepJournals(PrefixOf(scratch), "shown", IsOutputName, false, &notices);
    EXPECT_TRUE(std::filesystem::exists(journal));
    SettleStepJournals(PrefixOf(scratch), "shown", IsOutputName, true, &notices);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(notices.told, 0);
    EXPECT_EQ(ReadHostFile(scratch / "KRO!1.000"), "menu\r\n");
  }
}

// The host platform's run over an output that repeats its earlier file:
// foreseen as kept, read and listed as the output, the file untouched; a
// hidden one is foreseen as replaced and is.
TEST(PlatformWin32Test, AnUnchangedOutputIsReadAndListedAtItsOwnName) {
  ScratchDirectory scratch;
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_TRUE(SetCurrentDirectoryW(std::filesystem::path(scratch.path()).c_str()));
  WriteHostFile(scratch / "KRO!1.000", "same\r\n");
  WriteHostFile(scratch / "KRO!1.001", "old\r\n");
  WriteHostFile(scratch / "KRO!TBLE", "1\r\n");
  ASSERT_TRUE(SetFileAttributesA((scratch / "KRO!TBLE").c_str(), FILE_ATTRIBUTE_HIDDEN));
  Platform* platform = StartHostPlatform(nullptr, kOutputRoom);
  const std::vector<std::tuple<const char*, std::string, EarlierOutput>> kOutputs = {
      {"KRO!1.000", "same\r\n", EarlierOutput::kKeptWhenSame},
      {"KRO!1.001", "new menu\r\n", EarlierOutput::kKeptWhenSame},
      {"KRO!1.002", "fresh\r\n", EarlierOutput::kNone},
      {"KRO!TBLE", "1\r\n", EarlierOutput::kReplaced}};
  const FileStamp same_before = StampOf(scratch / "KRO!1.000");
  const FileStamp table_before = StampOf(scratch / "KRO!TBLE");
  for (const auto& [name, bytes, foreseen] : kOutputs) {
    SCOPED_TRACE(name);
    EarlierOutput earlier = EarlierOutput::kNone;
    EXPECT_EQ(platform->CanCreate(DosName(name), &earlier), kDosOk);
    EXPECT_EQ(earlier, foreseen);
    FileHandle handle = kNoHandle;
    ASSERT_EQ(platform->Create(DosName(name), &handle), kDosOk);
    std::uint32_t count = 0;
    ASSERT_EQ(
        platform->Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count),
        kDosOk);
    ASSERT_EQ(platform->Close(handle), kDosOk);
  }
  for (const auto& [name, bytes, foreseen] : kOutputs) {
    SCOPED_TRACE(name);
    FileHandle handle = kNoHandle;
    ASSERT_EQ(platform->OpenRead(DosName(name), &handle), kDosOk);
    char buffer[64];
    std::uint32_t count = 0;
    EXPECT_EQ(platform->Read(handle, buffer, sizeof buffer, &count), kDosOk);
    EXPECT_EQ(std::string(buffer, count), bytes);
    platform->Close(handle);
  }
  // Each output once, with its new size; no temporary.
  std::map<std::string, std::uint64_t> listed;
  SearchRecord record;
  for (DosError found = platform->FindFirst(DosName("KRO!*.*"), &record); found == kDosOk;
       found = platform->FindNext(&record)) {
    EXPECT_EQ(listed.count(std::string(record.name.view())), 0u) << record.name.view();
    listed[std::string(record.name.view())] = record.size;
  }
  platform->FindClose(&record);
  EXPECT_EQ(listed, (std::map<std::string, std::uint64_t>{
                        {"KRO!1.000", 6}, {"KRO!1.001", 10}, {"KRO!1.002", 7}, {"KRO!TBLE", 3}}));
  DosName failed;
  EXPECT_EQ(platform->PutFilesInPlace(&failed), kDosOk);
  EXPECT_TRUE(platform->FinalStepReport().left.empty());
  EXPECT_EQ(StampOf(scratch / "KRO!1.000"), same_before);
  EXPECT_NE(StampOf(scratch / "KRO!TBLE").index, table_before.index);
  EXPECT_EQ(StampOf(scratch / "KRO!TBLE").attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  for (const auto& [name, bytes, foreseen] : kOutputs) {
    EXPECT_EQ(ReadHostFile(scratch / name), bytes) << name;
  }
  EXPECT_TRUE(Temporaries(scratch.path()).empty());
  SetCurrentDirectoryW(current);
}

// The text for the sysop's editor: a new file in the user's temporary
// folder, the editor (a batch file here) run on it with its status told,
// the edited bytes read back, and the text removed at the end.
TEST(PlatformWin32Test, TheEditedTextGoesToTheEditorAndBack) {
  ScratchDirectory scratch;
  Platform* platform = StartHostPlatform();
  HostPathText path;
  ASSERT_EQ(platform->CreateEditText("A line\r\n", &path), kDosOk);
  const std::filesystem::path text(std::string(path.view()));
  EXPECT_EQ(ReadHostFile(text.string()), "A line\r\n");
  EXPECT_EQ(text.filename().string().rfind("kroveve-levels-", 0), 0u) << text;
  EXPECT_EQ(text.extension(), ".txt");
  WriteHostFile(scratch / "edit.bat", "@echo B line>> %1\r\n@exit /b 0\r\n");
  WriteHostFile(scratch / "fail.bat", "@exit /b 3\r\n");
  int status = -1;
  ASSERT_EQ(platform->RunEditor(scratch / "edit.bat", path, &status), kDosOk);
  EXPECT_EQ(status, 0);
  std::string bytes;
  ASSERT_EQ(platform->ReadEditText(path, &bytes), kDosOk);
  EXPECT_EQ(bytes, "A line\r\nB line\r\n");
  ASSERT_EQ(platform->RunEditor(scratch / "fail.bat", path, &status), kDosOk);
  EXPECT_EQ(status, 3);
  platform->RemoveEditText(path);
  EXPECT_FALSE(std::filesystem::exists(text));
}

// What the run prints comes from the host platform: the output's DOS name
// for a step that failed, and for an earlier file left, its name, where it
// stays (a temporary's name in its directory) and why.
TEST(PlatformWin32Test, TheFinalStepNamesWhatFailedAndWhatWasLeft) {
  ScratchDirectory scratch;
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_TRUE(SetCurrentDirectoryW(std::filesystem::path(scratch.path()).c_str()));
  Platform* platform = StartHostPlatform(nullptr, kOutputRoom);
  auto write = [platform](const char* name, const std::string& bytes) {
    FileHandle handle = kNoHandle;
    ASSERT_EQ(platform->Create(DosName(name), &handle), kDosOk) << name;
    std::uint32_t count = 0;
    ASSERT_EQ(
        platform->Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count),
        kDosOk);
    ASSERT_EQ(platform->Close(handle), kDosOk) << name;
  };

  WriteHostFile(scratch / "KRO!1.000", "old\r\n");
  write("KRO!1.000", "new\r\n");
  write("KRO!1.001", "fresh\r\n");
  ASSERT_TRUE(std::filesystem::create_directory(scratch / "KRO!1.001"));
  DosName failed;
  EXPECT_EQ(platform->PutFilesInPlace(&failed), kDosAccessDenied);
  EXPECT_EQ(failed.view(), "KRO!1.001");
  EXPECT_TRUE(platform->FinalStepReport().left.empty());
  platform->AbandonOpenFiles();
  EXPECT_EQ(ReadHostFile(scratch / "KRO!1.000"), "old\r\n");
  EXPECT_TRUE(Temporaries(scratch.path()).empty());
  std::filesystem::remove(scratch / "KRO!1.001");

  write("KRO!1.000", "new\r\n");
  // Its earlier file held open without sharing its removal once the new
  // one is in place (three renames) and the journal gone.
  HANDLE held = INVALID_HANDLE_VALUE;
  g_at_move = {4,
               [&] { held = HoldFromRemoval(scratch / TemporaryOf(scratch.path(), "KRO!1.000")); }};
  SetStepMoveHook(ActAtMove);
  EXPECT_EQ(platform->PutFilesInPlace(&failed), kDosOk);
  SetStepMoveHook(nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CloseHandle(held);
  EXPECT_EQ(ReadHostFile(scratch / "KRO!1.000"), "new\r\n");
  const std::vector<LeftBehind> left = platform->FinalStepReport().left;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name.view(), "KRO!1.000");
  EXPECT_EQ(left[0].left_as.view().substr(0, 18), "KRO!1.000.kroveve-");
  EXPECT_TRUE(IsTemporaryName(left[0].left_as.view())) << left[0].left_as.view();
  EXPECT_EQ(left[0].error, kDosAccessDenied);
  const std::string left_as(left[0].left_as.view());
  EXPECT_EQ(ReadHostFile(scratch / left_as), "old\r\n");
  platform->AbandonOpenFiles();
  SetCurrentDirectoryW(current);
}

// The final step as the POSIX host and DOS take an earlier tree: an
// output written over an earlier file spelled in another letter case keeps
// that file's name, and a menu no table reaches goes even when it has the
// read-only attribute, said as removed; the sysop's look-alike stays.
TEST(PlatformWin32Test, AnEarlierFileKeepsItsSpellingAndAReadOnlyMenuLeftOverGoes) {
  ScratchDirectory scratch;
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_TRUE(SetCurrentDirectoryW(std::filesystem::path(scratch.path()).c_str()));
  WriteHostFile(scratch / "Kro!1.000", "old root\r\n");
  WriteHostFile(scratch / "kro!tble", "1\r\n");
  WriteHostFile(scratch / "KRO!1.009", "a menu no table reaches\r\n");
  WriteHostFile(scratch / "KRO!1.009.BAK", "the sysop's\r\n");
  for (const char* name : {"KRO!1.009", "KRO!1.009.BAK"}) {
    ASSERT_TRUE(SetFileAttributesA((scratch / name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  Platform* platform = StartHostPlatform(IsOutputName, kOutputRoom);
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::string>>{
           {"KRO!1.000", "new root\r\n"}, {"KRO!1.001", "new menu\r\n"}, {"KRO!TBLE", "2\r\n"}}) {
    FileHandle handle = kNoHandle;
    ASSERT_EQ(platform->Create(DosName(name), &handle), kDosOk) << name;
    std::uint32_t count = 0;
    ASSERT_EQ(
        platform->Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count),
        kDosOk);
    ASSERT_EQ(platform->Close(handle), kDosOk) << name;
  }
  DosName failed;
  EXPECT_EQ(platform->PutFilesInPlace(&failed), kDosOk);
  EXPECT_EQ(platform->FinalStepReport().stale, std::vector<std::string>{"KRO!1.009"});
  EXPECT_TRUE(platform->FinalStepReport().left.empty());
  std::map<std::string, std::string> files;
  for (const auto& [name, entry] : Entries(scratch.path())) files[name] = entry.first;
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"KRO!1.001", "new menu\r\n"},
                                                       {"KRO!1.009.BAK", "the sysop's\r\n"},
                                                       {"Kro!1.000", "new root\r\n"},
                                                       {"kro!tble", "2\r\n"}}));
  EXPECT_TRUE(Temporaries(scratch.path()).empty());
  SetFileAttributesA((scratch / "KRO!1.009.BAK").c_str(), FILE_ATTRIBUTE_NORMAL);
  SetCurrentDirectoryW(current);
}

TEST(DirSearchWin32Test, ADirectoryIsTheSameWhateverItsSpelling) {
  ScratchDirectory scratch;
  std::filesystem::create_directories(scratch / "Files");
  std::filesystem::create_directories(scratch / "Other");
  const std::wstring base = std::filesystem::path(scratch.path()).wstring();
  const DirectoryKey files = SearchedDirectory(base + L"\\Files\\*.*");
  ASSERT_TRUE(files.known);
  EXPECT_EQ(SearchedDirectory(base + L"\\FILES\\*.*"), files);
  EXPECT_EQ(SearchedDirectory(base + L"\\Other\\..\\files\\*.*"), files);
  EXPECT_FALSE(SearchedDirectory(base + L"\\Other\\*.*") == files);
  EXPECT_FALSE(SearchedDirectory(base + L"\\Gone\\*.*").known);

  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  SetCurrentDirectoryW((base + L"\\Files").c_str());
  EXPECT_TRUE(SearchesWorkingDirectory(L"*.*"));
  EXPECT_TRUE(SearchesWorkingDirectory(base + L"\\files\\*.*"));
  EXPECT_FALSE(SearchesWorkingDirectory(base + L"\\Other\\*.*"));
  SetCurrentDirectoryW(current);
}

}  // namespace
