// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The tree builder on the real POSIX platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "board_builder.h"
#include "dos/console.h"
#include "dos/diagnostics.h"
#include "host_fixture.h"
#include "inputs/settings_reader.h"
#include "platform/posix/platform_posix.h"
#include "run/jobs.h"
#include "tree/dir_list_reader.h"
#include "tree/menu_writer.h"

namespace {

int OpenDescriptors() {
  int count = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(HostTreeTest, ListsReadAndWrittenLeaveNoDescriptorOpen) {
  ScratchDirectory scratch;
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  WriteHostFile(scratch / "listing", "Listing\r\n");
  WriteHostFile(scratch / "files/a.zip", "abc");
  std::string records;
  for (int i = 0; i < 100; ++i) {
    records += DirRecord("LISTING", "FILES/", "AMenu") + DirRecord("", "FILES/", "BArea") +
               DirRecord("MISSING", "", "BSub") + DirRecord("", "NONE/", "CDeep");
  }
  WriteHostFile(scratch / "dir.lst", records);
  WriteHostFile(scratch / "short.lst", std::string(95, 'x'));

  PosixPlatform platform;
  platform.Start();
  platform.ReserveOutputs(kMostOutputs);  // as a run of the program does
  Console console(&platform);
  Diagnostics diagnostics(&platform);
  Settings settings;
  settings.exclude_name.Assign(".");
  settings.exclude_ext.Assign(".");
  auto entries = std::make_unique<EntryTable>();
  // The output directory, held for the rest of the run from its first
  // output on, is the one descriptor that stays.
  FileHandle held = kNoHandle;
  ASSERT_EQ(platform.Create(DosName("KRO!TBLE"), &held), kDosOk);
  ASSERT_EQ(platform.Close(held), kDosOk);
  const int before = OpenDescriptors();
  for (const char* list : {"DIR.LST", "SHORT.LST", "NONE.LST", "DIR.LST"}) {
    if (ReadDirList(&platform, &console, &diagnostics, false, Text255(list), entries.get())) {
      SummaryReadAhead at_its_turn(&platform, nullptr, 0, settings.exclude_name,
                                   settings.exclude_ext);
      MenuTreeWriter(&platform, &console, &diagnostics, settings, "1", list, &at_its_turn)
          .WriteTree(*entries);
    }
    EXPECT_EQ(OpenDescriptors(), before) << list;
  }
  // Finished files hold no descriptor while they wait to be put in place.
  DosName failed;
  ASSERT_EQ(platform.PutFilesInPlace(&failed), kDosOk);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadHostFile(scratch / "KRO!1.001").substr(0, 12), "Menu\r\n000\r\n2");
  std::filesystem::current_path(old_cwd);
}

}  // namespace
