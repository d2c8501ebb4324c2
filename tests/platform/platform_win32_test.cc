// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The parts of the Windows platform, each on its own: names in UTF-16, the
// drive map, the temporaries and the directory search's identities.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_fixture.h"
#include "platform/dir_search_win32.h"
#include "platform/drive_map_win32.h"
#include "platform/names_win32.h"
#include "platform/temp_files_win32.h"
#include "platform/temp_name.h"

namespace {

// Checks name conversion, drive mapping, temporaries and directory identity against the real
// Windows API and real files. The environment variables and working directory changed here belong
// to the whole process, so what one test leaves behind the next one sees; the closing calls clear
// or restore them. Temporaries follow a fixed path: Create gives a slot, then Drop abandons it, or
// Close finishes it and PutInPlace replaces the target.
TEST(NamesWin32Test, Cp437BytesGoToUtf16AndBack) {
  // The blank also ends the escape \x82: a hex escape takes in every hex digit that follows it.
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
  // A null value deletes the variable, so the next look-up must report it as missing.
  SetEnvironmentVariableW(L"KROVEVE_TEST_NAME", nullptr);
  EXPECT_FALSE(WideEnvironment(L"KROVEVE_TEST_NAME", &value));
}

TEST(DriveMapWin32Test, MappedDrivesGoUnderTheirFoldersAndOthersStayNative) {
  SetEnvironmentVariableW(L"KROVEVE_DRIVE_C", L"Z:\\boards\\c\\");
  DriveMap map;
  map.Start();
  // The folder takes the place of "C:\" and the rest of the name follows unchanged.
  EXPECT_EQ(map.HostName(DosName("C:\\PCB\\DIR.LST")), L"Z:\\boards\\c\\PCB\\DIR.LST");
  // "..", never above the drive's root.
  EXPECT_EQ(map.HostName(DosName("C:\\PCB\\..\\..\\X")), L"Z:\\boards\\c\\X");
  EXPECT_EQ(map.HostName(DosName("C:\\")), L"Z:\\boards\\c\\");
  // Another drive is the OS's own; a NUL ends a name.
  EXPECT_EQ(map.HostName(DosName("D:\\FILES")), L"D:\\FILES");
  // The length 3 is needed: built from the bare literal, the view would itself stop at the NUL and
  // the mapping would not be tested.
  EXPECT_EQ(map.HostName(DosName(std::string_view("A\0B", 3))), L"A");
  SetEnvironmentVariableW(L"KROVEVE_DRIVE_C", nullptr);
}

TEST(TempFilesWin32Test, AFinishedTemporaryReplacesItsFileWhenPutInPlaceAndADroppedOneLeavesIt) {
  ScratchDirectory scratch;
  const std::filesystem::path target = scratch / "KRO!TBLE";
  WriteHostFile(target.string(), "old");
  WindowsTemporaries temporaries;
  temporaries.Start();

  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  int slot = temporaries.Create(target.wstring(), &file, &error);
  ASSERT_GE(slot, 0) << error;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
  // Dropped after a successful write, so "new" is on its way out and must not reach the target.
  temporaries.Drop(slot);
  EXPECT_EQ(ReadHostFile(target.string()), "old");

  slot = temporaries.Create(target.wstring(), &file, &error);
  ASSERT_GE(slot, 0) << error;
  ASSERT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
  EXPECT_EQ(temporaries.Close(slot, target.wstring()), kDosOk);
  // Finished, it waits with its new size; the earlier file is still there.
  const auto outputs = temporaries.Outputs();
  // Asserted, since the lines below index the first element.
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_FALSE(outputs[0].writing);
  EXPECT_EQ(outputs[0].size, 3u);
  EXPECT_EQ(ReadHostFile(target.string()), "old");
  std::wstring failed;
  EXPECT_EQ(temporaries.PutInPlace(&failed), kDosOk);
  EXPECT_EQ(failed, L"");
  EXPECT_TRUE(temporaries.Outputs().empty());
  EXPECT_EQ(ReadHostFile(target.string()), "new");
  // Nothing is left but the file itself.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    EXPECT_FALSE(IsTemporaryName(entry.path().filename().string())) << entry.path();
    ++entries;
  }
  // The one entry is KRO!TBLE, so neither the dropped temporary nor the finished one remains under
  // any name.
  EXPECT_EQ(entries, 1);
}

TEST(DirSearchWin32Test, ADirectoryIsTheSameWhateverItsSpelling) {
  ScratchDirectory scratch;
  std::filesystem::create_directories(scratch / "Files");
  std::filesystem::create_directories(scratch / "Other");
  const std::wstring base = std::filesystem::path(scratch.path()).wstring();
  const DirectoryKey files = SearchedDirectory(base + L"\\Files\\*.*");
  // Later comparisons mean something only if this directory was found, so the test stops here
  // otherwise.
  ASSERT_TRUE(files.known);
  EXPECT_EQ(SearchedDirectory(base + L"\\FILES\\*.*"), files);
  EXPECT_EQ(SearchedDirectory(base + L"\\Other\\..\\files\\*.*"), files);
  EXPECT_FALSE(SearchedDirectory(base + L"\\Other\\*.*") == files);
  EXPECT_FALSE(SearchedDirectory(base + L"\\Gone\\*.*").known);

  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  // From here a bare "*.*" searches Files, and the absolute spelling in another letter case must
  // be recognised as the same place.
  SetCurrentDirectoryW((base + L"\\Files").c_str());
  EXPECT_TRUE(SearchesWorkingDirectory(L"*.*"));
  EXPECT_TRUE(SearchesWorkingDirectory(base + L"\\files\\*.*"));
  EXPECT_FALSE(SearchesWorkingDirectory(base + L"\\Other\\*.*"));
  // Restored before `scratch` goes out of scope: Windows does not remove a directory that is a
  // process's current one.
  SetCurrentDirectoryW(current);
}

}  // namespace
