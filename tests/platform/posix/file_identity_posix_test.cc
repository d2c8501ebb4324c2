// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/file_identity_posix.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct stat RunsFile() {
  struct stat status = {};
  status.st_mode = S_IFREG | 0644;
  status.st_nlink = 1;
  status.st_dev = 8;
  status.st_ino = 4711;
  status.st_uid = 0;
  status.st_gid = 4;
  status.st_size = 123;
  return status;
}

TEST(FileIdentityTest, OnlyTheRunsFileAsItLeftItIsTheSameFile) {
  // An inode number is given again once a file is gone: a link, a directory
  // or another user's file on it must not pass for the run's file.
  const FileIdentity identity = IdentityOf(RunsFile());
  EXPECT_TRUE(IsSameFile(RunsFile(), identity));
  const struct {
    const char* label;
    std::function<void(struct stat*)> change;
  } kOthers[] = {
      {"a symbolic link", [](struct stat* s) { s->st_mode = S_IFLNK | 0777; }},
      {"a directory", [](struct stat* s) { s->st_mode = S_IFDIR | 0644; }},
      {"a second link", [](struct stat* s) { s->st_nlink = 2; }},
      {"another device", [](struct stat* s) { s->st_dev = 9; }},
      {"another inode", [](struct stat* s) { s->st_ino = 4712; }},
      {"another owner", [](struct stat* s) { s->st_uid = 65534; }},
      {"another group", [](struct stat* s) { s->st_gid = 65534; }},
      {"another mode", [](struct stat* s) { s->st_mode = S_IFREG | 0666; }},
      {"another size", [](struct stat* s) { s->st_size = 124; }},
  };
  for (const auto& other : kOthers) {
    struct stat status = RunsFile();
    other.change(&status);
    EXPECT_FALSE(IsSameFile(status, identity)) << other.label;
  }
}

TEST(FileIdentityTest, AFileStillWrittenMayHaveGrown) {
  // A file being written is held open, its inode its own: only its size
  // moves on.
  const FileIdentity identity = IdentityOf(RunsFile(), false);
  struct stat status = RunsFile();
  status.st_size = 4096;
  EXPECT_TRUE(IsSameFile(status, identity));
  status.st_uid = 65534;
  EXPECT_FALSE(IsSameFile(status, identity));
}

}  // namespace
