// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/open_input_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "host_fixture.h"

namespace {

// A run's directory in a scratch directory, with a board below it and a
// directory outside that a link could lead to.
class VerifiedDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    WriteHostFile(scratch_ / "out/dl/t001/a1/one.zip", "1");
    WriteHostFile(scratch_ / "out/dl/t001/a2/two.zip", "2");
    WriteHostFile(scratch_ / "out/dl/t001/DIR1", "list");
    WriteHostFile(scratch_ / "elsewhere/a1/secret", "secret");
    WriteHostFile(scratch_ / "elsewhere/DIR1", "secret");
    std::filesystem::current_path(scratch_ / "out");
    struct stat status;
    ASSERT_EQ(stat(".", &status), 0);
    working_ = {true, status.st_dev, status.st_ino};
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  // The identity of the directory opened at `path`, or the errno of the
  // failure as a negative number.
  long long OpenedDirectory(const std::string& path, VerifiedDirectories* verified) {
    bool below = false;
    const int fd = OpenInputDirectory(path, working_, &below, verified);
    if (fd < 0) return -errno;
    struct stat status;
    EXPECT_EQ(fstat(fd, &status), 0);
    EXPECT_TRUE(below) << path;
    close(fd);
    return static_cast<long long>(status.st_ino);
  }
  static long long Inode(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_ino) : -1;
  }
  // Swaps the directory `path` for a link to `target`, keeping it aside.
  static void SwapForLink(const std::string& path, const std::string& target) {
    std::filesystem::rename(path, path + ".aside");
    std::filesystem::create_directory_symlink(target, path);
  }

  ScratchDirectory scratch_;
  std::filesystem::path old_cwd_;
  DirectoryKey working_;
};

TEST_F(VerifiedDirectoriesTest, AVerifiedDirectoryOpensTheNamesInItAsTheWalkDoes) {
  VerifiedDirectories verified;
  const long long a1 = Inode(scratch_ / "out/dl/t001/a1");
  // The first name walks and holds dl/t001; the others open from it.
  EXPECT_EQ(OpenedDirectory("./dl/t001/a1", &verified), a1);
  EXPECT_EQ(OpenedDirectory("./dl/t001/a2", &verified), Inode(scratch_ / "out/dl/t001/a2"));
  EXPECT_EQ(OpenedDirectory("dl//t001/./a1/", &verified), a1) << "another spelling, same place";
  EXPECT_EQ(OpenedDirectory("./dl/t001/none", &verified), -ENOENT);
  struct stat status;
  int fd = OpenInputPath("./dl/t001/DIR1", working_, &status, &verified);
  ASSERT_GE(fd, 0);
  close(fd);
  // A link made since in a held directory is refused, as by the walk.
  std::filesystem::create_directory_symlink(scratch_ / "elsewhere/a1", scratch_ / "out/dl/t001/a3");
  EXPECT_EQ(OpenedDirectory("./dl/t001/a3", &verified), -ENOTDIR);
  std::filesystem::remove(scratch_ / "out/dl/t001/DIR1");
  std::filesystem::create_symlink(scratch_ / "elsewhere/DIR1", scratch_ / "out/dl/t001/DIR1");
  EXPECT_EQ(OpenInputPath("./dl/t001/DIR1", working_, &status, &verified), -1);
  EXPECT_EQ(errno, EACCES);
}

// Each directory on the way swapped for a link after the walk verified it:
// the names through it are walked again and refused, never opened from the
// directory held nor through the link.
TEST_F(VerifiedDirectoriesTest, ADirectorySwappedForALinkAfterItsVerificationIsRefused) {
  struct Case {
    const char* swapped;
    const char* target;
  };
  const Case cases[] = {
      {"out/dl/t001", "elsewhere"},  // the held directory itself
      {"out/dl", "elsewhere"},       // one above it
  };
  for (const Case& c : cases) {
    VerifiedDirectories verified;
    ASSERT_GE(OpenedDirectory("./dl/t001/a1", &verified), 0) << c.swapped;
    ASSERT_GE(OpenedDirectory("./dl/t001/a2", &verified), 0) << c.swapped;
    SwapForLink(scratch_ / c.swapped, scratch_ / c.target);
    EXPECT_EQ(OpenedDirectory("./dl/t001/a1", &verified), -ENOTDIR) << c.swapped;
    EXPECT_EQ(OpenedDirectory("./dl/t001/a1", nullptr), -ENOTDIR) << c.swapped << ", walked";
    struct stat status;
    EXPECT_EQ(OpenInputPath("./dl/t001/DIR1", working_, &status, &verified), -1) << c.swapped;
    EXPECT_EQ(errno, ENOTDIR) << c.swapped;
    // Put back, the directory is verified afresh and used again.
    std::filesystem::remove(scratch_ / c.swapped);
    std::filesystem::rename(scratch_ / c.swapped + ".aside", scratch_ / c.swapped);
    EXPECT_EQ(OpenedDirectory("./dl/t001/a1", &verified), Inode(scratch_ / "out/dl/t001/a1"))
        << c.swapped;
  }
}

// Another directory put at a held one's name (between two conferences, say)
// is what the name reaches from then on: the held one is let go, never read
// in its place.
TEST_F(VerifiedDirectoriesTest, ADirectoryReplacedByAnotherIsReadAsTheNewOne) {
  const char* const kReplaced[] = {"out/dl/t001", "out/dl"};  // the held one, one above it
  for (const char* replaced : kReplaced) {
    VerifiedDirectories verified;
    ASSERT_GE(OpenedDirectory("./dl/t001/a1", &verified), 0) << replaced;
    std::filesystem::rename(scratch_ / replaced, scratch_ / (std::string(replaced) + ".old"));
    WriteHostFile(scratch_ / "out/dl/t001/a1/new.zip", "new");
    WriteHostFile(scratch_ / "out/dl/t001/DIR1", "new list");
    const long long new_a1 = Inode(scratch_ / "out/dl/t001/a1");
    EXPECT_EQ(OpenedDirectory("./dl/t001/a1", &verified), new_a1) << replaced;
    EXPECT_EQ(OpenedDirectory("./dl/t001/a2", &verified), -ENOENT) << replaced;
    struct stat status;
    const int fd = OpenInputPath("./dl/t001/DIR1", working_, &status, &verified);
    ASSERT_GE(fd, 0) << replaced;
    char bytes[16];
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(read(fd, bytes, sizeof bytes))),
              "new list")
        << replaced;
    close(fd);
    // The old one put back is verified afresh.
    std::filesystem::remove_all(scratch_ / replaced);
    std::filesystem::rename(scratch_ / (std::string(replaced) + ".old"), scratch_ / replaced);
    EXPECT_EQ(OpenedDirectory("./dl/t001/a2", &verified), Inode(scratch_ / "out/dl/t001/a2"))
        << replaced;
  }
}

TEST_F(VerifiedDirectoriesTest, MoreDirectoriesThanAreHeldStillOpenEach) {
  VerifiedDirectories verified;
  const std::size_t count = VerifiedDirectories::kMaxHeld * 2 + 3;
  for (std::size_t i = 0; i < count; ++i) {
    std::filesystem::create_directories(scratch_ / ("out/dl/t" + std::to_string(i) + "/a"));
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = "dl/t" + std::to_string(i) + "/a";
      EXPECT_EQ(OpenedDirectory("./" + path, &verified), Inode(scratch_ / ("out/" + path))) << i;
    }
  }
}

}  // namespace
