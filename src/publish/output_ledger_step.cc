// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The final step of OutputLedger: the publishing protocol.
#include <algorithm>

#include "base/ascii.h"
#include "base/path_text.h"
#include "publish/output_ledger.h"
#include "publish/step_journal.h"
#include "publish/temp_name.h"

// The journal of the step in one of its directories.
struct OutputLedger::Journal {
  int directory = -1;   // the host's handle
  std::string spelled;  // as the outputs' paths spell it
  std::string prefix;   // what the outputs' paths put before a name in it
  std::vector<JournalEntry> entries;
  std::string name;  // empty until written
};

namespace {

// A path as the sysop is told it: the working directory's own without "./".
std::string Shown(std::string_view path) {
  return std::string(path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

}  // namespace

std::string OutputLedger::SpareFor(int record) {
  std::uint8_t random[kTemporaryRandomSize];
  moves_->Random(random, sizeof random);
  return TemporaryName(OutputOf(record), random, Mark());
}

DosError OutputLedger::PutInPlace(const std::string& own_directory, DosName* failed) {
  failed->Clear();
  left_behind_.clear();
  stale_removed_.clear();
  placed_.clear();
  tally_ = OutputTally{};
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> changed;
  for (int record : finished_) {
    if (StateOf(record) == OutputState::kFinished) changed.push_back(record);
  }
  const std::string_view separators = moves_->Separators();
  // An unchanged output is the earlier file the run read as it: what the
  // owner put at its name since is not the run's, and nothing is swapped.
  for (int record : finished_) {
    if (StateOf(record) != OutputState::kUnchanged) continue;
    FileState state;
    const std::string output = OutputOf(record);
    const int error = moves_->Look(output.c_str(), &state);
    failed->Assign(LastPartOf(output, separators));
    if (error != 0) return moves_->ToDos(error);
    if (!IsSameFile(state, records_[record].made)) return kDosAccessDenied;
    failed->Clear();
  }
  DosError error = kDosOk;
  std::vector<Journal> journals;  // one for each directory of the step
  if (!changed.empty()) {
    error = Prepare(changed, &journals, failed);
    if (error == kDosOk) {
      error = WriteJournals(&journals);
      if (error != kDosOk) failed->Assign(LastPartOf(OutputOf(changed.back()), separators));
    }
    if (error == kDosOk) error = SwapAll(changed, &journals, failed);
  }
  for (const Journal& journal : journals) moves_->CloseDirectory(journal.directory);
  if (error != kDosOk) return error;  // the temporaries stay, for DropFinished
  RemoveStale(own_directory);
  for (int record : finished_) {
    const OutputState state = StateOf(record);
    ++(state == OutputState::kUnchanged  ? tally_.unchanged
       : records_[record].earlier.exists ? tally_.replaced
                                         : tally_.made);
    if (state != OutputState::kUnchanged) placed_.push_back(OutputOf(record));
    Set(record, OutputState::kFree);
  }
  finished_.clear();
  pending_.ClearFinished();
  return kDosOk;
}

DosError OutputLedger::Prepare(const std::vector<int>& changed, std::vector<Journal>* journals,
                               DosName* failed) {
  // The new files' data is on disk before any takes an earlier file's
  // place: a power cut then leaves one tree or the other, never empty
  // files. One sync per file system costs less than one per file.
  const std::string_view separators = moves_->Separators();
  std::vector<std::uint64_t> synced;
  std::vector<std::string> spelled;     // each directory opened once, not once a file
  std::vector<std::size_t> spelled_at;  // its journal
  std::vector<FileState> identities;    // of each journal's directory
  for (int record : changed) {
    const std::string output = OutputOf(record);
    const std::string directory = DirectoryPartOf(output, separators);
    if (std::find(spelled.begin(), spelled.end(), directory) != spelled.end()) continue;
    int handle = -1;
    FileState state;
    int error_number = moves_->OpenDirectory(directory.c_str(), &handle);
    if (error_number == 0) error_number = moves_->LookAtDirectory(handle, &state);
    if (error_number != 0) {
      failed->Assign(LastPartOf(output, separators));
      if (handle >= 0) moves_->CloseDirectory(handle);
      return moves_->ToDos(error_number);
    }
    std::size_t at = journals->size();
    for (std::size_t i = 0; i < identities.size(); ++i) {
      if (identities[i].volume == state.volume && identities[i].node == state.node) at = i;
    }
    spelled.push_back(directory);
    spelled_at.push_back(at);
    if (at < journals->size()) {
      moves_->CloseDirectory(handle);
      continue;
    }
    const std::size_t cut = output.find_last_of(separators);
    journals->push_back({handle,
                         directory,
                         cut == std::string::npos ? std::string() : output.substr(0, cut + 1),
                         {},
                         {}});
    identities.push_back(state);
    if (std::find(synced.begin(), synced.end(), state.volume) != synced.end()) continue;
    synced.push_back(state.volume);
    if (const int sync_error = moves_->SyncFileSystem(handle)) {
      failed->Assign(LastPartOf(OutputOf(changed.back()), separators));
      return moves_->ToDos(sync_error);
    }
  }
  for (int record : changed) {
    const Record& file = records_[record];
    const std::size_t spelled_as = static_cast<std::size_t>(
        std::find(spelled.begin(), spelled.end(), DirectoryPartOf(OutputOf(record), separators)) -
        spelled.begin());
    JournalEntry entry;
    entry.temporary = std::string(LastPartOf(file.temporary, separators));
    entry.replaces = file.earlier.exists;
    entry.new_file = {file.made.volume, file.made.node,
                      static_cast<std::uint64_t>(file.made.size < 0 ? 0 : file.made.size)};
    entry.earlier = {file.earlier.volume, file.earlier.node, 0};
    (*journals)[spelled_at[spelled_as]].entries.push_back(std::move(entry));
  }
  return kDosOk;
}

DosError OutputLedger::WriteJournals(std::vector<Journal>* journals) {
  // Every journal on disk before the first swap of the step, in any of its
  // directories: the next run settles whatever a kill leaves.
  int error_number = 0;
  for (Journal& journal : *journals) {
    const std::string text = JournalText(journal.entries);
    bool made = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::uint8_t random[kJournalRandomSize];
      moves_->Random(random, sizeof random);
      journal.name = JournalName(random);
      // Held as it is made: a crash while it is written removes it.
      HoldJournal(journal.prefix + journal.name);
      error_number = moves_->WriteNewIn(journal.directory, journal.name.c_str(), text, &made);
      if (made || !moves_->Is(error_number, MoveRefusal::kExists)) break;
      ReleaseJournal(journal.prefix + journal.name);
    }
    if (!made) {
      ReleaseJournal(journal.prefix + journal.name);
      journal.name.clear();
    }
    // The journal's name is on disk too.
    if (error_number == 0) error_number = moves_->SyncDirectory(journal.directory);
    if (error_number != 0) break;
  }
  if (error_number == 0) return kDosOk;
  for (Journal& written : *journals) {
    if (written.name.empty()) continue;
    const int removed = moves_->RemoveIn(written.directory, written.name.c_str());
    if (removed != 0 && !moves_->Is(removed, MoveRefusal::kNotFound)) {
      // Named: the next run removes a journal of no swap.
      LeftBehind left;
      left.name.Assign(written.name);
      left.left_as.Assign(Shown(written.prefix + written.name));
      left.error = moves_->ToDos(removed);
      left.journal = true;
      left_behind_.push_back(left);
    } else {
      ReleaseJournal(written.prefix + written.name);
    }
    written.name.clear();
  }
  return moves_->ToDos(error_number);
}

DosError OutputLedger::SwapAll(const std::vector<int>& changed, std::vector<Journal>* journals,
                               DosName* failed) {
  DosError error = kDosOk;
  const std::string last_shown = Shown(OutputOf(changed.back()));
  for (int record : changed) {
    const std::string spare = SpareFor(record);
    if (const int error_number = SwapIn(record, spare.c_str())) {
      error = moves_->ToDos(error_number);
      failed->Assign(Shown(OutputOf(record)));
      break;
    }
  }
  // The new names on disk before any earlier file goes.
  for (std::size_t i = 0; error == kDosOk && i < journals->size(); ++i) {
    if (const int error_number = moves_->SyncDirectory((*journals)[i].directory)) {
      error = moves_->ToDos(error_number);
      failed->Assign(last_shown);
    }
  }
  // The commit: the journals go, and that is on disk, before any earlier
  // file is removed. A journal that stays is a step the next run undoes.
  for (std::size_t i = 0; error == kDosOk && i < journals->size(); ++i) {
    Journal& journal = (*journals)[i];
    int error_number = moves_->RemoveIn(journal.directory, journal.name.c_str());
    if (moves_->Is(error_number, MoveRefusal::kNotFound)) error_number = 0;
    if (error_number == 0) {
      ReleaseJournal(journal.prefix + journal.name);
      journal.name.clear();
      error_number = moves_->SyncDirectory(journal.directory);
    }
    if (error_number != 0) {
      error = moves_->ToDos(error_number);
      failed->Assign(last_shown);
    }
  }
  if (error != kDosOk) {
    UndoUnfinishedStep();
    for (int record : changed) {
      // An earlier file that could not be put back is all that is left of
      // it; a new file that could not be taken back is in the earlier tree.
      // An earlier file still at the renames' second name is not in the
      // journal: the next run removes it with the other leftovers.
      // A swap whose outcome could not be looked at is told as its new file,
      // which the kept journal identifies for the next run.
      const bool earlier = StateOf(record) == OutputState::kSwapped;
      bool aside = StateOf(record) == OutputState::kSwapping && spare_in_use_ == kEarlierAtSpare;
      // Through a spare name, the new file waits there; the earlier file is
      // at its name, or at the temporary's, which the journal knows.
      // What cannot be looked at is told as at the temporary's name.
      FileState at_output;
      const bool new_at_spare =
          StateOf(record) == OutputState::kSwapping && spare_in_use_ == kNewAtSpare;
      if (new_at_spare &&
          (moves_->Look(OutputOf(record).c_str(), &at_output) != 0 || !at_output.exists)) {
        const std::string output = OutputOf(record);
        LeftBehind left;
        left.name.Assign(LastPartOf(output, moves_->Separators()));
        left.left_as.Assign(Shown(records_[record].temporary));
        left.error = error;
        left.next_run_puts_back = true;
        left_behind_.push_back(left);
        continue;
      }
      if (new_at_spare) {
        // The earlier file at its name: only the new file is left over.
        LeftBehind left;
        left.name.Assign(LastPartOf(OutputOf(record), moves_->Separators()));
        left.left_as.Assign(Shown(spare_));
        left.error = error;
        left.temporary = true;
        left_behind_.push_back(left);
        continue;
      }
      const bool unknown = !aside && (StateOf(record) == OutputState::kSwapping ||
                                      StateOf(record) == OutputState::kPlacing);
      if (earlier || aside || unknown || StateOf(record) == OutputState::kPlaced) {
        const std::string output = OutputOf(record);
        LeftBehind left;
        left.name.Assign(LastPartOf(output, moves_->Separators()));
        left.left_as.Assign(Shown(aside ? spare_ : earlier ? records_[record].temporary : output));
        left.error = error;
        left.new_file = !earlier && !aside;
        left.next_run_puts_back = !aside;
        left_behind_.push_back(left);
        if (unknown) {
          // Its temporary's name holds the one file or the other: named too.
          left.left_as.Assign(Shown(records_[record].temporary));
          left.new_file = false;
          left.temporary = StateOf(record) == OutputState::kPlacing;
          left_behind_.push_back(left);
        }
      }
    }
    swaps_ = 0;
    // The journals stay with what could not be taken back, for the next run
    // to settle; else they go with the temporaries.
    const bool kept = !left_behind_.empty();
    for (Journal& journal : *journals) {
      if (journal.name.empty()) continue;
      int error_number = kept ? 0 : moves_->RemoveIn(journal.directory, journal.name.c_str());
      if (moves_->Is(error_number, MoveRefusal::kNotFound)) error_number = 0;
      if (!kept && error_number == 0) {
        ReleaseJournal(journal.prefix + journal.name);
        continue;
      }
      LeftBehind left;
      left.name.Assign(journal.name);
      left.left_as.Assign(Shown(journal.prefix + journal.name));
      left.error = error_number != 0 ? moves_->ToDos(error_number) : kDosOk;
      left.journal = true;
      left_behind_.push_back(left);
    }
    return error;
  }
  committed_ = 1;
  placed_tree_ = 1;
  tree_placed_ = 1;
  for (int record : changed) {
    const std::string left_as = Shown(records_[record].temporary);
    const int error_number =
        StateOf(record) == OutputState::kSwapped ? moves_->Remove(records_[record].temporary) : 0;
    if (error_number != 0 && !moves_->Is(error_number, MoveRefusal::kNotFound)) {
      LeftBehind left;
      left.name.Assign(LastPartOf(OutputOf(record), moves_->Separators()));
      left.left_as.Assign(left_as);
      left.error = moves_->ToDos(error_number);
      left_behind_.push_back(left);
    }
    Set(record, OutputState::kFree);
  }
  swaps_ = 0;
  committed_ = 0;
  // What is left of a removal a power cut may bring back is a leftover that
  // the next run removes; said, as the sysop may look for it.
  for (const Journal& journal : *journals) {
    const int error_number = moves_->SyncDirectory(journal.directory);
    if (error_number == 0) continue;
    LeftBehind left;
    left.name.Assign(last_shown);
    left.error = moves_->ToDos(error_number);
    left.unsynced = true;
    left_behind_.push_back(left);
    break;
  }
  return kDosOk;
}

void OutputLedger::RemoveStale(const std::string& own_directory) {
  if (is_output_ == nullptr) return;
  const std::string_view separators = moves_->Separators();
  std::vector<std::string> written;
  for (int record : finished_) {
    if (records_[record].own_directory) {
      written.emplace_back(LastPartOf(OutputOf(record), separators));
    }
  }
  // Outputs made elsewhere leave the run's own directory to its owner.
  if (written.empty()) return;
  // Sorted for the look-up of each entry: thousands of outputs meet as many.
  std::sort(written.begin(), written.end());
  // A directory that cannot be listed keeps its earlier files, said.
  auto unlisted = [this](int error) {
    LeftBehind left;
    left.error = moves_->ToDos(error);
    left.unlisted = true;
    left_behind_.push_back(left);
  };
  int directory = -1;
  if (const int error = moves_->OpenDirectory(own_directory.c_str(), &directory)) {
    unlisted(error);
    return;
  }
  const int listed = moves_->ListIn(directory, [&](const char* entry) {
    const std::string name = entry;
    std::string upper = name;
    for (char& c : upper) c = UpperAscii(c);
    if (!is_output_(upper) || std::binary_search(written.begin(), written.end(), name)) return;
    // The entry itself goes, never what a link leads to; a directory stays.
    FileState state;
    int error = moves_->LookIn(directory, entry, &state);
    if (error == 0 && (!state.exists || state.directory)) return;
    if (error == 0) error = moves_->RemoveIn(directory, entry);
    if (error == 0) {
      stale_removed_.push_back(name);
    } else if (!moves_->Is(error, MoveRefusal::kNotFound)) {
      LeftBehind left;
      left.name.Assign(name);
      left.left_as.Assign(name);
      left.error = moves_->ToDos(error);
      left.stale = true;
      left_behind_.push_back(left);
    }
  });
  if (listed != 0) unlisted(listed);
  if (!stale_removed_.empty()) {
    if (const int error = moves_->SyncDirectory(directory)) {
      LeftBehind left;
      left.name.Assign(stale_removed_.front());
      left.error = moves_->ToDos(error);
      left.unsynced = true;
      left_behind_.push_back(left);
    }
  }
  moves_->CloseDirectory(directory);
  std::sort(stale_removed_.begin(), stale_removed_.end());
}
