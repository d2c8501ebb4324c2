// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/dir_search_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "host_fixture.h"

namespace {

int OpenDirectory(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Every entry the stream gives, with how often and its type; false when it
// ended with a failure.
bool ReadAll(DirectoryStream* stream, std::map<std::string, std::pair<int, unsigned char>>* seen) {
  const char* name = nullptr;
  unsigned char type = DT_UNKNOWN;
  while (stream->Next(&name, &type)) {
    auto& entry = (*seen)[name];
    ++entry.first;
    entry.second = type;
  }
  return errno == 0;
}

TEST(DirectoryStreamTest, GivesEveryEntryOnceAcrossManyReads) {
  // 3,000 long names take several of the stream's reads from the kernel.
  ScratchDirectory scratch;
  const std::string tail(60, 'x');
  for (int i = 0; i < 3000; ++i) {
    const std::string path = scratch / ("f" + std::to_string(i) + tail);
    close(open(path.c_str(), O_WRONLY | O_CREAT, 0644));
  }
  ASSERT_EQ(mkdir((scratch / "sub").c_str(), 0755), 0);
  DirectoryStream stream;
  ASSERT_TRUE(stream.Open(OpenDirectory(scratch.path())));
  std::map<std::string, std::pair<int, unsigned char>> seen;
  EXPECT_TRUE(ReadAll(&stream, &seen));
  EXPECT_EQ(seen.size(), 3003u);  // with ".", ".." and "sub"
  for (const auto& [name, entry] : seen) EXPECT_EQ(entry.first, 1) << name;
  // The kernel's types where the file system tells them (ext4, tmpfs).
  const unsigned char sub_type = seen["sub"].second;
  EXPECT_TRUE(sub_type == DT_DIR || sub_type == DT_UNKNOWN);
  const unsigned char file_type = seen["f0" + tail].second;
  EXPECT_TRUE(file_type == DT_REG || file_type == DT_UNKNOWN);
  // The end stays the end.
  const char* name = nullptr;
  unsigned char type = DT_UNKNOWN;
  EXPECT_FALSE(stream.Next(&name, &type));
  EXPECT_EQ(errno, 0);
}

TEST(DirectoryStreamTest, ARemovedDirectoryEndsWithoutAFailure) {
  ScratchDirectory scratch;
  ASSERT_EQ(mkdir((scratch / "gone").c_str(), 0755), 0);
  DirectoryStream stream;
  ASSERT_TRUE(stream.Open(OpenDirectory(scratch / "gone")));
  ASSERT_EQ(rmdir((scratch / "gone").c_str()), 0);
  std::map<std::string, std::pair<int, unsigned char>> seen;
  EXPECT_TRUE(ReadAll(&stream, &seen));
  EXPECT_EQ(seen.size(), 0u);
}

TEST(DirectoryStreamTest, AMovedStreamReadsOnAndTheOldOneHoldsNothing) {
  ScratchDirectory scratch;
  for (const char* file : {"a", "b", "c"}) {
    close(open((scratch / file).c_str(), O_WRONLY | O_CREAT, 0644));
  }
  DirectoryStream first;
  ASSERT_TRUE(first.Open(OpenDirectory(scratch.path())));
  const int fd = first.fd();
  const char* name = nullptr;
  unsigned char type = DT_UNKNOWN;
  ASSERT_TRUE(first.Next(&name, &type));
  std::map<std::string, std::pair<int, unsigned char>> seen;
  ++seen[name].first;
  DirectoryStream moved(std::move(first));
  EXPECT_EQ(first.fd(), -1);  // NOLINT: its state after the move is the point
  EXPECT_EQ(moved.fd(), fd);
  EXPECT_TRUE(ReadAll(&moved, &seen));
  EXPECT_EQ(seen.size(), 5u);
  moved.Close();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed with the stream
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
