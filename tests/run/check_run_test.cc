// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// `--check` as RunProgram decides it: its status says what a run would do,
// and it leaves the screen as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "fake_board.h"
#include "run/run_program.h"

namespace {

// `first_error` is compared as a prefix of standard error, so a text that ends in "\n" pins its
// whole first line, and a shorter one leaves the rest open.
struct CheckCase {
  const char* label;
  std::function<void(VirtualFileSystem*)> change;  // on a clean board
  int status;
  std::string first_error;  // the first line of standard error, "" for the verdict
};

TEST(CheckRunTest, StatusSaysWhatARunWouldDo) {
  const CheckCase kCases[] = {
      {"clean", [](VirtualFileSystem*) {}, 0, ""},
      {"a warning",
       [](VirtualFileSystem* fs) {
         fs->AddFile("C:\\DIR.LST", DirRecord("", "C:\\GONE\\", "AGone"));
       },
       1, "kroveve: cannot search the download directory C:\\GONE\\"},
      {"KROVEVE_JOBS malformed",
       [](VirtualFileSystem* fs) { fs->environment["KROVEVE_JOBS"] = "many"; }, 1,
       "kroveve: KROVEVE_JOBS=many is not a number of threads from 1 to 1024"},
      {"KROVEVE_LOCK_WAIT malformed",
       [](VirtualFileSystem* fs) { fs->environment["KROVEVE_LOCK_WAIT"] = "5m"; }, 1,
       "kroveve: KROVEVE_LOCK_WAIT=5m is not a number of seconds from 0 to 604800: a run would "
       "wait 300 s for another\n"},
      {"KROVEVE_LOCK_WAIT over a week",
       [](VirtualFileSystem* fs) { fs->environment["KROVEVE_LOCK_WAIT"] = "604801"; }, 1,
       "kroveve: KROVEVE_LOCK_WAIT=604801 is not"},
      {"a start-up failure", [](VirtualFileSystem* fs) { fs->environment.erase("PCBDAT"); }, 3,
       "kroveve: PCBDAT is not set"},
      {"a creation a run would fail",
       [](VirtualFileSystem* fs) { fs->AddFile("KRO!TBLE", "earlier\r\n", true); }, 3,
       "kroveve: runtime error 005 at creating KRO!TBLE"},
      {"no room for the new files",
       [](VirtualFileSystem* fs) {
         fs->output_place.known = true;
         fs->output_place.directory.Assign("/fake");
         fs->output_place.room_known = true;
         fs->output_place.block_size = 512;
         fs->output_place.free_bytes = 512;
         fs->output_place.free_files = 10;
       },
       3,
       "kroveve: runtime error 101 at writing KRO!TBLE: the file system of /fake has 512 bytes "
       "free, and the run's new files need 1,024 bytes beside the earlier ones until its final "
       "step\n"},
      {"no inode for the new files",
       [](VirtualFileSystem* fs) {
         fs->output_place.known = true;
         fs->output_place.directory.Assign("/fake");
         fs->output_place.room_known = true;
         fs->output_place.block_size = 512;
         fs->output_place.free_bytes = 1 << 20;
         fs->output_place.free_files = 1;
       },
       3,
       "kroveve: runtime error 101 at creating KRO!1.000: the file system of /fake has 1 free "
       "inodes, and the run's new files need 2 inodes beside the earlier ones until its final "
       "step\n"},
  };
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.label);
    VirtualFileSystem fs;
    AddStartupFiles(&fs, ConferenceList({{"Main", "C:\\DIR.LST"}}));
    fs.AddFile("C:\\DIR.LST", DirRecord("", "C:\\F\\", "AArea"));
    fs.searches["C:\\F\\*.*"] = {};
    c.change(&fs);
    EXPECT_EQ(RunProgram(&fs, {"--check"}), c.status);
    EXPECT_EQ(fs.errors.substr(0, c.first_error.size()), c.first_error) << fs.errors;
    if (c.first_error.empty()) {
      EXPECT_EQ(fs.errors.rfind("kroveve: --check: nothing to warn about", 0), 0u) << fs.errors;
    }
    // The sysop compares the report with what the screen shows.
    EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "clear"), 0);
    EXPECT_EQ(fs.Contents("KRO!1.000"), "<none>");
  }
}

// The room a run needs is foreseen to the last byte and the last inode:
// with exactly that much free the check is clean, with one less it tells
// the failure, at the output the run would fail at. Bytes are counted one
// by one here (blocks of one byte), and the run's two new files stand at
// once until its final step.
TEST(CheckRunTest, RoomIsForeseenToTheLastByteAndInode) {
  const auto board = [](VirtualFileSystem* fs) {
    AddStartupFiles(fs, ConferenceList({{"Main", "C:\\DIR.LST"}}));
    fs->AddFile("C:\\DIR.LST", DirRecord("", "C:\\F\\", "AArea"));
    fs->searches["C:\\F\\*.*"] = {};
  };
  VirtualFileSystem written;
  board(&written);
  ASSERT_EQ(RunProgram(&written, {}), 0);
  const std::uint64_t bytes =
      written.Contents("KRO!1.000").size() + written.Contents("KRO!TBLE").size();
  const struct {
    std::uint64_t free_bytes;
    std::uint64_t free_files;
    int status;
    std::string first_error;
  } kCases[] = {
      {bytes, 2, 0, ""},
      {bytes - 1, 2, 3,
       "kroveve: runtime error 101 at writing KRO!TBLE: the file system of /fake has " +
           std::to_string(bytes - 1) + " bytes free, and the run's new files need " +
           std::to_string(bytes) + " bytes"},
      {bytes, 1, 3,
       "kroveve: runtime error 101 at creating KRO!1.000: the file system of /fake "
       "has 1 free inodes, and the run's new files need 2 inodes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.free_bytes) + " bytes, " + std::to_string(c.free_files) +
                 " inodes");
    VirtualFileSystem fs;
    board(&fs);
    fs.output_place.known = true;
    fs.output_place.directory.Assign("/fake");
    fs.output_place.room_known = true;
    fs.output_place.block_size = 1;
    fs.output_place.free_bytes = c.free_bytes;
    fs.output_place.free_files = c.free_files;
    EXPECT_EQ(RunProgram(&fs, {"--check"}), c.status) << fs.errors;
    if (c.first_error.empty()) {
      EXPECT_EQ(fs.errors.rfind("kroveve: --check: nothing to warn about", 0), 0u) << fs.errors;
    } else {
      EXPECT_EQ(fs.errors.substr(0, c.first_error.size()), c.first_error) << fs.errors;
    }
  }
}

}  // namespace
