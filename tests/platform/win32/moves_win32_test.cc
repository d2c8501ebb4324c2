// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The Windows host's moves as the publishing rules take them: what each
// does to the names, and how its refusals are told apart.
#include "platform/win32/moves_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <set>
#include <string>

#include "host_fixture.h"

namespace {

std::string PathOf(const ScratchDirectory& scratch, const char* name) {
  return (std::filesystem::path(scratch.path()) / name).string();
}

TEST(MovesWin32Test, EachMoveDoesWhatTheRulesTakeItFor) {
  ScratchDirectory scratch;
  WindowsMoves moves;
  const std::string earlier = PathOf(scratch, "KRO!1.000");
  const std::string temporary = PathOf(scratch, "KRO!1.000.kroveve-aaaaaaaaaaaa~");
  const std::string spare = PathOf(scratch, "KRO!1.000.kroveve-bbbbbbbbbbbb~");
  WriteHostFile(earlier, "earlier");
  WriteHostFile(temporary, "new file");

  // No exchange in one call: the rules fall back on renames.
  EXPECT_TRUE(
      moves.Is(moves.Exchange(temporary.c_str(), earlier.c_str()), MoveRefusal::kNoSuchCall));
  // A placing where a file stands is refused, and leaves both.
  EXPECT_TRUE(moves.Is(moves.PlaceNew(temporary.c_str(), earlier.c_str()), MoveRefusal::kExists));
  EXPECT_EQ(ReadHostFile(earlier), "earlier");

  FileState before, seen;
  ASSERT_EQ(moves.Look(earlier.c_str(), &before), 0);
  EXPECT_TRUE(before.exists && before.regular && !before.directory);
  EXPECT_EQ(before.links, 1u);
  EXPECT_EQ(before.size, 7);
  // A second name is the same file, of two links.
  ASSERT_EQ(moves.Link(earlier.c_str(), spare.c_str()), 0);
  ASSERT_EQ(moves.Look(spare.c_str(), &seen), 0);
  EXPECT_EQ(seen.node, before.node);
  EXPECT_EQ(seen.volume, before.volume);
  EXPECT_EQ(seen.links, 2u);
  // A rename goes over what stands there.
  ASSERT_EQ(moves.Rename(temporary.c_str(), earlier.c_str()), 0);
  EXPECT_EQ(ReadHostFile(earlier), "new file");
  ASSERT_EQ(moves.Look(temporary.c_str(), &seen), 0);
  EXPECT_FALSE(seen.exists);
  ASSERT_EQ(moves.PlaceNew(spare.c_str(), temporary.c_str()), 0);
  EXPECT_EQ(ReadHostFile(temporary), "earlier");

  // A read-only file goes too, as an unlink ignores a file's mode; a name
  // that is gone says so.
  ASSERT_TRUE(SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(moves.Look(temporary.c_str(), &seen), 0);
  EXPECT_NE(seen.mode, 0u);  // an attribute a new file lacks
  EXPECT_EQ(moves.Remove(temporary.c_str()), 0);
  EXPECT_TRUE(moves.Is(moves.Remove(temporary.c_str()), MoveRefusal::kNotFound));
  EXPECT_EQ(moves.ToDos(moves.ErrorFor(MoveRefusal::kNotFound)), kDosFileNotFound);
  EXPECT_EQ(moves.ToDos(moves.ErrorFor(MoveRefusal::kIsDirectory)), kDosAccessDenied);
}

TEST(MovesWin32Test, ADirectoryHeldIsLookedInWrittenInAndListed) {
  ScratchDirectory scratch;
  WindowsMoves moves;
  std::filesystem::create_directory(std::filesystem::path(scratch.path()) / "SUB");
  int directory = -1;
  ASSERT_EQ(moves.OpenDirectory(scratch.path().c_str(), &directory), 0);
  FileState state;
  ASSERT_EQ(moves.LookAtDirectory(directory, &state), 0);
  EXPECT_TRUE(state.exists && state.directory && !state.regular);
  ASSERT_EQ(moves.LookIn(directory, "SUB", &state), 0);
  EXPECT_TRUE(state.directory);

  bool made = false;
  ASSERT_EQ(moves.WriteNewIn(directory, "JOURNAL", "line\n", &made), 0);
  EXPECT_TRUE(made);
  EXPECT_TRUE(
      moves.Is(moves.WriteNewIn(directory, "JOURNAL", "other\n", &made), MoveRefusal::kExists));
  EXPECT_FALSE(made);
  // Held to write until its directory is closed: no other run reads it, and
  // so settles its step, meanwhile; one removed while held is gone at once.
  std::string text;
  EXPECT_NE(moves.ReadOwnIn(directory, "JOURNAL", 100, &text), 0);
  ASSERT_EQ(moves.WriteNewIn(directory, "HELD", "line\n", &made), 0);
  ASSERT_EQ(moves.RemoveIn(directory, "HELD"), 0);
  ASSERT_EQ(moves.LookIn(directory, "HELD", &state), 0);
  EXPECT_FALSE(state.exists);
  moves.CloseDirectory(directory);
  ASSERT_EQ(moves.OpenDirectory(scratch.path().c_str(), &directory), 0);
  EXPECT_EQ(ReadHostFile(PathOf(scratch, "JOURNAL")), "line\n");
  // Read back only as a plain file of one name, and not while held to write.
  ASSERT_EQ(moves.ReadOwnIn(directory, "JOURNAL", 100, &text), 0);
  EXPECT_EQ(text, "line\n");
  EXPECT_NE(moves.ReadOwnIn(directory, "JOURNAL", 4, &text), 0);
  const HANDLE writer = CreateFileA(PathOf(scratch, "JOURNAL").c_str(), GENERIC_WRITE,
                                    FILE_SHARE_DELETE | FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_NE(moves.ReadOwnIn(directory, "JOURNAL", 100, &text), 0);
  CloseHandle(writer);
  ASSERT_TRUE(CreateHardLinkA(PathOf(scratch, "SECOND").c_str(), PathOf(scratch, "JOURNAL").c_str(),
                              nullptr));
  EXPECT_NE(moves.ReadOwnIn(directory, "JOURNAL", 100, &text), 0);
  ASSERT_EQ(moves.RemoveIn(directory, "SECOND"), 0);
  ASSERT_EQ(moves.RenameIn(directory, "JOURNAL", "MOVED"), 0);

  // A name outside code page 437 is listed, and found again, whole.
  const std::wstring wide = std::filesystem::path(scratch.path()).wstring() + L"\\\u65E5\u672C";
  CloseHandle(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC";
  std::set<std::string> listed;
  ASSERT_EQ(moves.ListIn(directory, [&](const char* name) { listed.insert(name); }), 0);
  EXPECT_EQ(listed, (std::set<std::string>{"MOVED", "SUB", utf8}));
  ASSERT_EQ(moves.LookIn(directory, utf8.c_str(), &state), 0);
  EXPECT_TRUE(state.exists && state.regular);
  ASSERT_EQ(moves.RemoveIn(directory, "MOVED"), 0);
  ASSERT_EQ(moves.LookIn(directory, "MOVED", &state), 0);
  EXPECT_FALSE(state.exists);
  moves.CloseDirectory(directory);
  EXPECT_NE(moves.OpenDirectory(PathOf(scratch, "GONE").c_str(), &directory), 0);
}

}  // namespace
