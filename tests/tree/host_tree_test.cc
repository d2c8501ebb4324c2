// The tree builder on the real POSIX platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "board_builder.h"
#include "common/platform_posix.h"
#include "common/run_state.h"
#include "host_fixture.h"
#include "tree/dir_list_reader.h"

namespace {

int OpenDescriptors() {
  int count = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(HostTreeTest, ProcessDirListLeavesNoDescriptorOpen) {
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
  auto state = std::make_unique<RunState>(&platform);
  state->list_table.table_count = 1;
  state->list_table.table_id[1].Assign("1");
  state->settings.exclude_name.Assign(".");
  state->settings.exclude_ext.Assign(".");
  const int before = OpenDescriptors();
  for (const char* list : {"DIR.LST", "SHORT.LST", "NONE.LST"}) {
    ProcessDirList(state.get(), Text255(list));
    EXPECT_EQ(OpenDescriptors(), before) << list;
  }
  EXPECT_EQ(ReadHostFile(scratch / "KRO!1.001").substr(0, 12), "Menu\r\n000\r\n2");
  std::filesystem::current_path(old_cwd);
}

}  // namespace
