// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "publish/step_journal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tree/menu_format.h"

namespace {

// A directory in memory: each name's file by its identity.
class MemoryMoves : public StepMoves {
 public:
  std::map<std::string, JournaledFile> files;
  std::string fail_replace_of;  // a Replace from this name fails with EIO
  int syncs = 0;
  int moves = 0;

  NameState Look(const std::string& name) override {
    NameState state;
    auto it = files.find(name);
    if (it == files.end()) return state;
    state.exists = state.regular = true;
    state.identity = it->second;
    return state;
  }
  int Replace(const std::string& from, const std::string& to) override {
    if (from == fail_replace_of || !files.count(from)) return 5;
    files[to] = files[from];
    files.erase(from);
    ++moves;
    return 0;
  }
  int Remove(const std::string& name) override {
    files.erase(name);
    ++moves;
    return 0;
  }
  int SyncDirectory() override {
    ++syncs;
    return 0;
  }
};

constexpr char kJournal[] = "KRO!TBLE.kroveve-stepabcd1234~";

// A step of two swaps and a placing, in the order they are made.
std::vector<JournalEntry> ThreeSwaps() {
  std::vector<JournalEntry> entries(3);
  entries[0].temporary = "KRO!1.000.kroveve-aaaaaaaaaaaa~";
  entries[0].replaces = true;
  entries[0].new_file = {1, 11, 100};
  entries[0].earlier = {1, 21, 0};
  entries[1].temporary = "kro!1.001.kroveve-bbbbbbbbbbbb~";  // an earlier file's own spelling
  entries[1].replaces = true;
  entries[1].new_file = {1, 12, 50};
  entries[1].earlier = {1, 22, 0};
  entries[2].temporary = "KRO!TBLE.kroveve-cccccccccccc~";
  entries[2].new_file = {1, 13, 7};
  return entries;
}

// The directory with the first `made` swaps of `entries` made.
MemoryMoves Directory(const std::vector<JournalEntry>& entries, std::size_t made) {
  MemoryMoves directory;
  directory.files[kJournal] = {1, 99, 300};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& entry = entries[i];
    JournaledFile earlier = entry.earlier;
    earlier.size = 9;
    if (i < made) {
      directory.files[entry.Output()] = entry.new_file;
      if (entry.replaces) directory.files[entry.temporary] = earlier;
    } else {
      directory.files[entry.temporary] = entry.new_file;
      if (entry.replaces) directory.files[entry.Output()] = earlier;
    }
  }
  return directory;
}

// The outputs' names and the node of each file there.
std::map<std::string, std::uint64_t> Outputs(const MemoryMoves& directory) {
  std::map<std::string, std::uint64_t> outputs;
  for (const auto& [name, identity] : directory.files) {
    if (name.find(".kroveve-") == std::string::npos) outputs[name] = identity.node;
  }
  return outputs;
}

const std::map<std::string, std::uint64_t> kEarlierTree = {{"KRO!1.000", 21}, {"kro!1.001", 22}};
const std::map<std::string, std::uint64_t> kNewTree = {
    {"KRO!1.000", 11}, {"kro!1.001", 12}, {"KRO!TBLE", 13}};

TEST(StepJournalTest, TheJournalReadsBackAsWrittenAndIsNamedAsNoOutputIs) {
  const std::vector<JournalEntry> entries = ThreeSwaps();
  std::vector<JournalEntry> read;
  ASSERT_TRUE(ReadJournal(JournalText(entries), IsOutputName, &read));
  ASSERT_EQ(read.size(), entries.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].temporary, entries[i].temporary);
    EXPECT_EQ(read[i].replaces, entries[i].replaces);
    EXPECT_EQ(read[i].new_file, entries[i].new_file);
    EXPECT_EQ(read[i].earlier, entries[i].earlier);
  }
  EXPECT_EQ(read[1].Output(), "kro!1.001");
  const std::uint8_t random[kJournalRandomSize] = {0, 1, 2, 3, 4, 5, 6, 66};
  const std::string name = JournalName(random);
  EXPECT_EQ(name, "KRO!TBLE.kroveve-stepabcdefg4~");
  EXPECT_TRUE(IsJournalName(name));
  EXPECT_FALSE(IsJournalName("KRO!TBLE.KROVEVE-STEPABCDEFG4~"));
  EXPECT_TRUE(IsJournalName("KRO!TBLE.KROVEVE-STEPABCDEFG4~", true));
  EXPECT_FALSE(IsJournalName("KRO!TBLE.kroveve-abcdefghijkl~"));
  EXPECT_FALSE(IsOutputName("KRO!TBLE.KROVEVE-STEPABCDEFG4~"));
}

TEST(StepJournalTest, AJournalCutShortOrNamingAnythingButOwnTemporariesIsRefused) {
  const std::string whole = JournalText(ThreeSwaps());
  const std::string line = "S 1 2 3 4 5 ";
  const struct {
    const char* label;
    std::string text;
  } kCases[] = {
      {"cut short before its last line", whole.substr(0, whole.rfind("end"))},
      {"cut inside its last line", whole.substr(0, whole.size() - 1)},
      {"another count", whole.substr(0, whole.rfind("end")) + "end 2\n"},
      {"another header", "KRO!VEVE final step 2" + whole.substr(whole.find('\n'))},
      {"a path", "KRO!VEVE final step 1\n" + line + "../KRO!1.000.kroveve-aaaaaaaaaaaa~\nend 1\n"},
      {"a directory's",
       "KRO!VEVE final step 1\n" + line + "d/KRO!1.000.kroveve-aaaaaaaaaaaa~\nend 1\n"},
      {"no output's", "KRO!VEVE final step 1\n" + line + "notes.kroveve-aaaaaaaaaaaa~\nend 1\n"},
      {"a look-alike's",
       "KRO!VEVE final step 1\n" + line + "KRO!1.0000.kroveve-aaaaaaaaaaaa~\nend 1\n"},
      {"an output itself", "KRO!VEVE final step 1\n" + line + "KRO!1.000\nend 1\n"},
      {"a mark in upper case",
       "KRO!VEVE final step 1\n" + line + "KRO!1.000.KROVEVE-aaaaaaaaaaaa~\nend 1\n"},
      {"a number too large",
       "KRO!VEVE final step 1\nS 1 2 3 4 99999999999999999999999 "
       "KRO!1.000.kroveve-aaaaaaaaaaaa~\nend 1\n"},
  };
  for (const auto& c : kCases) {
    std::vector<JournalEntry> read;
    EXPECT_FALSE(ReadJournal(c.text, IsOutputName, &read)) << c.label;
  }
}

TEST(StepJournalTest, AFileSystemMountedUnderAnotherNumberIsSettledAllTheSame) {
  // After a power cut the file system may come back as another device (a
  // loop or mapped device taken in another order): its files are the same.
  const std::vector<JournalEntry> entries = ThreeSwaps();
  MemoryMoves directory = Directory(entries, 2);
  for (auto& [name, identity] : directory.files) identity.volume = 7;
  const StepSettled settled = SettleStep(kJournal, entries, &directory, true);
  EXPECT_EQ(settled.unsettled, 0u);
  EXPECT_EQ(Outputs(directory), kEarlierTree);
  EXPECT_EQ(directory.files.count(kJournal), 0u);
}

TEST(StepJournalTest, AStepCutShortAtAnySwapIsUndoneToTheEarlierTree) {
  // Whatever the number of swaps made, the earlier tree comes back, newest
  // first, and only then does the journal go.
  const std::vector<JournalEntry> entries = ThreeSwaps();
  for (std::size_t made = 0; made <= entries.size(); ++made) {
    SCOPED_TRACE("swaps made: " + std::to_string(made));
    MemoryMoves looked = Directory(entries, made);
    const MemoryMoves untouched = looked;
    const StepSettled foreseen = SettleStep(kJournal, entries, &looked, false);
    EXPECT_EQ(looked.files, untouched.files);
    MemoryMoves directory = Directory(entries, made);
    const StepSettled settled = SettleStep(kJournal, entries, &directory, true);
    EXPECT_EQ(Outputs(directory), kEarlierTree);
    EXPECT_EQ(settled.began, made > 0);
    EXPECT_FALSE(settled.finished);
    EXPECT_EQ(settled.put_back, std::min<std::size_t>(made, 2));
    EXPECT_EQ(settled.taken_away, made == 3 ? 1u : 0u);
    EXPECT_EQ(settled.unsettled, 0u);
    EXPECT_EQ(directory.files.count(kJournal), 0u);
    EXPECT_GE(directory.syncs, 1);
    EXPECT_EQ(foreseen.put_back, settled.put_back);
    EXPECT_EQ(foreseen.taken_away, settled.taken_away);
    // Settling again finds nothing to do.
    const StepSettled again = SettleStep(kJournal, entries, &directory, true);
    EXPECT_FALSE(again.began);
  }
}

TEST(StepJournalTest, AStepThatMovesEarlierFilesAsideIsUndoneAtAnyMove) {
  // A host without an exchange moves each earlier file to the journal's
  // temporary name, then its new file from a temporary of its own to the
  // output's name: cut short after any of those moves, the earlier tree
  // comes back, and the new files wait where they were made.
  const std::vector<JournalEntry> entries = ThreeSwaps();
  const std::map<std::string, std::uint64_t> kEarlierWithNewWaiting = {
      {"KRO!1.000", 21}, {"kro!1.001", 22}, {"new 0", 11}, {"new 1", 12}};
  const std::size_t kMoves = 5;  // aside and in place for two, in place for the table
  for (std::size_t made = 0; made <= kMoves; ++made) {
    SCOPED_TRACE("moves made: " + std::to_string(made));
    MemoryMoves directory;
    directory.files[kJournal] = {1, 99, 300};
    std::size_t moves = made;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const JournalEntry& entry = entries[i];
      const std::string waiting = entry.replaces ? "new " + std::to_string(i) : entry.temporary;
      directory.files[waiting] = entry.new_file;
      if (entry.replaces) directory.files[entry.Output()] = {1, entry.earlier.node, 9};
      if (entry.replaces && moves > 0) {
        --moves;
        directory.files[entry.temporary] = directory.files[entry.Output()];
        directory.files.erase(entry.Output());
      }
      if (moves > 0) {
        --moves;
        directory.files[entry.Output()] = entry.new_file;
        directory.files.erase(waiting);
      }
    }
    const StepSettled settled = SettleStep(kJournal, entries, &directory, true);
    EXPECT_EQ(settled.began, made > 0);
    EXPECT_FALSE(settled.finished);
    EXPECT_EQ(settled.unsettled, 0u);
    EXPECT_EQ(settled.put_back, (made + 1) / 2 > 2 ? 2u : (made + 1) / 2);
    EXPECT_EQ(directory.files.count(kJournal), 0u);
    std::map<std::string, std::uint64_t> outputs;
    for (const auto& [name, identity] : directory.files) {
      if (name.find(".kroveve-") == std::string::npos) outputs[name] = identity.node;
    }
    std::map<std::string, std::uint64_t> expected = kEarlierWithNewWaiting;
    if (made >= 2) expected.erase("new 0");
    if (made >= 4) expected.erase("new 1");
    EXPECT_EQ(outputs, expected);
    EXPECT_EQ(directory.files.count(entries[2].temporary), made < 5 ? 1u : 0u);
  }
}

TEST(StepJournalTest, AStepWhoseEarlierFileIsGoneIsFinished) {
  // A fallback swap killed between its renames leaves the earlier file at
  // another name only: the step cannot come back, so it is finished.
  const std::vector<JournalEntry> entries = ThreeSwaps();
  MemoryMoves directory = Directory(entries, 1);
  directory.files.erase(entries[0].temporary);
  const StepSettled settled = SettleStep(kJournal, entries, &directory, true);
  EXPECT_TRUE(settled.finished);
  EXPECT_EQ(settled.put_in_place, 2u);
  EXPECT_EQ(Outputs(directory), kNewTree);
  EXPECT_EQ(directory.files.count(kJournal), 0u);
}

TEST(StepJournalTest, NamesThatHoldOtherFilesStayWithTheJournal) {
  const std::vector<JournalEntry> entries = ThreeSwaps();
  const struct {
    const char* label;
    std::string name;       // planted over
    JournaledFile planted;  // what stands there
    std::string fail_replace_of;
  } kCases[] = {
      // A file put at a temporary's name since: it is not moved to the output.
      {"another file at a temporary", entries[0].temporary, {1, 77, 5}, ""},
      // The new file's node with another size: a node reused.
      {"the node reused", "KRO!1.000", {1, 11, 101}, ""},
      {"a move refused", "", {}, entries[1].temporary},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    MemoryMoves directory = Directory(entries, 2);
    if (!c.name.empty()) directory.files[c.name] = c.planted;
    directory.fail_replace_of = c.fail_replace_of;
    const MemoryMoves before = directory;
    const StepSettled settled = SettleStep(kJournal, entries, &directory, true);
    EXPECT_EQ(settled.unsettled, 1u);
    EXPECT_EQ(directory.files.count(kJournal), 1u);
    ASSERT_EQ(settled.kept.size(), 1u);
    // The entry that could not be settled keeps its names as they were.
    const std::string kept = settled.kept[0];
    EXPECT_EQ(directory.files.count(kept), before.files.count(kept));
    if (directory.files.count(kept)) {
      EXPECT_EQ(directory.files[kept], before.files.at(kept));
    }
    // A planted file never reaches an output's name.
    for (const auto& [name, identity] : directory.files) {
      if (name.find(".kroveve-") == std::string::npos) {
        EXPECT_NE(identity.node, 77u) << name;
      }
    }
  }
}

}  // namespace
