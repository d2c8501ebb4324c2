// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/dos_path_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host_fixture.h"

namespace {

// The mapper working in a scratch directory, as a run in its own.
class OwnDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    unsetenv("KROVEVE_DRIVE_C");
    std::filesystem::current_path(scratch_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  // What `name` maps to, or the error's number in brackets.
  std::string Mapped(const std::string& name, PathUse use = PathUse::kExisting) {
    std::string path;
    const DosError error = mapper_.Map(name, use, &path);
    return error == kDosOk ? path : "[" + std::to_string(error) + "]";
  }

  ScratchDirectory scratch_;
  std::filesystem::path old_cwd_;
  DosPathMapper mapper_;
};

TEST_F(OwnDirectoryTest, TheRunsDirectoryIsWhatItFoundAndWhatItChanged) {
  WriteHostFile(scratch_ / "Both", "mixed");
  WriteHostFile(scratch_ / "BOTH", "upper");
  WriteHostFile(scratch_ / "exact", "exact");
  WriteHostFile(scratch_ / "Board/T001/DIR.LST", "list");
  mapper_.Start();
  const std::string not_found = "[" + std::to_string(kDosFileNotFound) + "]";
  const std::string no_path = "[" + std::to_string(kDosPathNotFound) + "]";
  // The first look-up reads the directory; the rest probe what it holds.
  EXPECT_EQ(Mapped("board\\t001\\dir.lst"), "./Board/T001/DIR.LST");
  EXPECT_EQ(Mapped("both"), "./BOTH") << "the first case variant in byte order";
  EXPECT_EQ(Mapped("Both"), "./Both") << "the exact name wins";
  EXPECT_EQ(Mapped("EXACT"), "./exact");
  EXPECT_EQ(Mapped("MADE"), not_found);

  // Made by the run since: found, in any letter case.
  WriteHostFile(scratch_ / "Made", "new");
  mapper_.NoteOwnName("Made");
  EXPECT_EQ(Mapped("MADE"), "./Made");
  EXPECT_EQ(Mapped("made", PathUse::kCreate), "./Made");
  // A case variant made since stands beside the others in byte order.
  WriteHostFile(scratch_ / "BOTh", "another");
  mapper_.NoteOwnName("BOTh");
  EXPECT_EQ(Mapped("both"), "./BOTH");
  EXPECT_EQ(Mapped("BOTh"), "./BOTh");
  mapper_.NoteOwnName("BOTh");  // noted twice, held once
  mapper_.ForgetOwnName("BOTh");
  EXPECT_EQ(Mapped("BOTh"), "./BOTH");

  // Removed by the run: gone, and a new file takes the name as written.
  std::filesystem::remove(scratch_ / "Made");
  mapper_.ForgetOwnName("Made");
  EXPECT_EQ(Mapped("MADE"), not_found);
  EXPECT_EQ(Mapped("MADE", PathUse::kCreate), "./MADE");
  EXPECT_EQ(Mapped("MADE\\X", PathUse::kCreate), no_path);
  mapper_.ForgetOwnName("never-there");  // nothing to forget

  // Nobody else's files there are trusted: one put there by another
  // program is not found in another case, however often it is asked for.
  WriteHostFile(scratch_ / "Planted", "someone else's");
  EXPECT_EQ(Mapped("PLANTED"), not_found);

  // Another directory is the run's own after a new start: read afresh.
  mapper_.Start();
  EXPECT_EQ(Mapped("PLANTED"), "./Planted");
}

// Names that start with "KRO!" in some letter case are the outputs here.
bool StartsAsAnOutput(std::string_view name) { return name.substr(0, 4) == "KRO!"; }

TEST_F(OwnDirectoryTest, ACrowdedDirectoryIsListedForItsOutputNamesAlone) {
  // Past the 65,536 names a listing may hold, the run's own directory keeps
  // those of its outputs: the rest are looked for by a pass each time.
  for (int i = 0; i <= 65536; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%06d", i);
    close(open((scratch_ / name).c_str(), O_WRONLY | O_CREAT, 0644));
  }
  WriteHostFile(scratch_ / "kro!1.001", "lower");
  WriteHostFile(scratch_ / "Kro!1.001", "mixed");
  WriteHostFile(scratch_ / "Other", "other");
  mapper_.SetOutputNames(StartsAsAnOutput);
  mapper_.Start();
  EXPECT_EQ(Mapped("KRO!1.001"), "./Kro!1.001") << "the first case variant in byte order";
  EXPECT_EQ(Mapped("kro!1.001"), "./kro!1.001") << "the exact name wins";
  EXPECT_EQ(Mapped("OTHER"), "./Other");
  EXPECT_EQ(Mapped("F000007"), "./f000007");

  // The outputs are what the run keeps current; another name is found as it
  // now stands, an output planted since is not.
  WriteHostFile(scratch_ / "KRO!1.002", "made");
  mapper_.NoteOwnName("KRO!1.002");
  EXPECT_EQ(Mapped("kro!1.002", PathUse::kCreate), "./KRO!1.002");
  WriteHostFile(scratch_ / "Kro!1.003", "planted");
  EXPECT_EQ(Mapped("KRO!1.003", PathUse::kCreate), "./KRO!1.003");
  WriteHostFile(scratch_ / "Later", "later");
  EXPECT_EQ(Mapped("LATER"), "./Later");
}

TEST_F(OwnDirectoryTest, NotesBeforeTheFirstReadingAreNoMatter) {
  // Until the directory is read there is nothing to keep current: the
  // reading finds what stands there.
  mapper_.Start();
  mapper_.NoteOwnName("Ghost");
  WriteHostFile(scratch_ / "Real", "real");
  mapper_.ForgetOwnName("Real");
  EXPECT_EQ(Mapped("REAL"), "./Real");
  EXPECT_EQ(Mapped("GHOST"), "[" + std::to_string(kDosFileNotFound) + "]");
}

}  // namespace
