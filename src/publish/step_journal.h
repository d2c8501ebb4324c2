// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PUBLISH_STEP_JOURNAL_H_
#define KROVEVE_PUBLISH_STEP_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "publish/host_moves.h"

// The rollback journal of the final step. Before its first swap in a
// directory, a run writes there, synced, what it is about to put where; it
// removes the journal, synced, once every swap is made and durable, before
// any earlier file goes. A run killed outright or a power cut in between
// leaves the journal, and the next run that takes the directory first
// settles the step with it: undoes it (every earlier file back at its
// name), or, where an earlier file is already gone, finishes it. Only the
// program's own temporary names are moved back to the output names they
// belong to, and only files the journal identifies.

// A file as the host identifies it: its volume, its node there, its size.
struct JournaledFile {
  std::uint64_t volume = 0;
  std::uint64_t node = 0;
  std::uint64_t size = 0;
  bool operator==(const JournaledFile&) const = default;
};

// One swap of the step, in one directory, by names in that directory.
struct JournalEntry {
  // The temporary name the earlier file goes to: the new file's, on a host
  // that exchanges the two; on one that moves the earlier file aside before
  // placing the new one, a name of its own. The output's name before the mark.
  std::string temporary;
  bool replaces = false;   // an earlier file stood at the output's name
  JournaledFile new_file;  // the new file, size included
  JournaledFile earlier;   // the earlier file, when `replaces` (its size is not kept)
  // The output's name: the temporary's without its mark.
  std::string Output() const;
};

// The journal's name for the random letters and digits `random` (8 bytes):
// a temporary name of the table's ("KRO!TBLE.kroveve-step" and 8 letters or
// digits and "~"), which the lister never reads and no stale rule takes for
// an output.
inline constexpr std::size_t kJournalRandomSize = 8;
std::string JournalName(const std::uint8_t* random);

// True when `name` has the journal's form; `any_case` for a name as a DOS
// search shows it.
bool IsJournalName(std::string_view name, bool any_case = false);

// The journal's bytes for the swaps `entries`, in the order they are made.
std::string JournalText(const std::vector<JournalEntry>& entries);

// Reads the journal `text` into `entries`; false for a journal that is not
// whole (cut short as it was written: no swap had begun) or that names
// anything but the program's own temporaries of outputs (`is_output`).
bool ReadJournal(std::string_view text, OutputNameTest is_output,
                 std::vector<JournalEntry>* entries);

// What stands at a name of the directory, as the host looked at it
// (never through a link).
struct NameState {
  bool exists = false;
  bool regular = false;  // a plain file, not a link
  JournaledFile identity;
};

// The host's few moves in the journal's directory, by names there. Each
// returns 0 or the host's error number.
class StepMoves {
 public:
  virtual ~StepMoves() = default;
  // What stands at `name`.
  virtual NameState Look(const std::string& name) = 0;
  // Moves `from` to `to` in one call, over what stands there.
  virtual int Replace(const std::string& from, const std::string& to) = 0;
  // Removes `name`.
  virtual int Remove(const std::string& name) = 0;
  // Makes the directory's names durable.
  virtual int SyncDirectory() = 0;
};

// The journal's moves made with a host's moves in the directory `directory`
// it holds open: no host keeps moves of its own for the journal.
class DirectoryStepMoves : public StepMoves {
 public:
  DirectoryStepMoves(HostMoves* moves, int directory) : moves_(moves), directory_(directory) {}
  NameState Look(const std::string& name) override;
  int Replace(const std::string& from, const std::string& to) override {
    return moves_->RenameIn(directory_, from.c_str(), to.c_str());
  }
  int Remove(const std::string& name) override;
  int SyncDirectory() override { return moves_->SyncDirectory(directory_); }

 private:
  HostMoves* moves_;
  int directory_;
};

// What settling a journal did, or would do (`repaired` false).
struct StepSettled {
  bool began = false;     // some swap of the step had been made
  bool finished = false;  // finished rather than undone
  bool repaired = false;
  std::uint64_t put_back = 0;      // earlier files back at their names
  std::uint64_t taken_away = 0;    // new files taken from names that were free
  std::uint64_t put_in_place = 0;  // new files put in place to finish it
  std::uint64_t unsettled = 0;     // files that match neither tree, or a move that failed
  int error = 0;                   // the host's error of the first move that failed
  // The temporary names that must stay: what they hold may be all that is
  // left of an earlier file. The journal stays with them.
  std::vector<std::string> kept;
};

// Settles the step of the journal `journal` and its `entries` with `moves`;
// with `repair` false only looks and says what a run would do. The journal
// is removed once nothing is left unsettled.
StepSettled SettleStep(const std::string& journal, const std::vector<JournalEntry>& entries,
                       StepMoves* moves, bool repair);

// Settles every journal in the directory `directory` that `moves` holds
// open (told to `notices` as the directory `shown`): with `repair`, the
// names moved back; else only what a run would do. The temporaries' names
// that must stay go to `*kept`, with the journals themselves. A journal the
// host does not trust as the run's user's own (HostMoves::ReadOwnIn) is no
// journal: nothing is moved for it.
void SettleJournalsIn(HostMoves* moves, int directory, const std::string& shown,
                      OutputNameTest is_output, bool repair, HostNotices* notices,
                      std::vector<std::string>* kept);

// What a run does first in a directory it takes, under its lock: settles
// the journals there (SettleJournalsIn, repairing), then removes the
// temporaries that killed runs left (the names this program and
// kroveve-levels make, nothing else) but for those the journals keep. The
// names removed go to `*cleared`.
void ClearDirectory(HostMoves* moves, int directory, const std::string& shown,
                    OutputNameTest is_output, HostNotices* notices,
                    std::vector<std::string>* cleared);

// True when the directory `directory` holds a name of a journal's form.
bool HoldsJournal(HostMoves* moves, int directory);

#endif  // KROVEVE_PUBLISH_STEP_JOURNAL_H_
