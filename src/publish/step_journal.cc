// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "publish/step_journal.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "base/ascii.h"
#include "publish/temp_name.h"

namespace {

// The first line of a journal, and the output whose temporary name it takes.
constexpr std::string_view kHeader = "KRO!VEVE final step 1";
constexpr std::string_view kJournalOutput = "KRO!TBLE";
constexpr std::string_view kJournalMark = "step";
// A journal larger than this is no journal of a run's (thousands of lines).
constexpr std::size_t kMostEntries = 1000000;
constexpr std::size_t kLargestJournal = std::size_t{64} << 20;

// How far a swap of the step had come.
enum class Stage {
  kNotBegun,         // the new file at its temporary name, or taken back and gone
  kDone,             // the new file in place, the earlier at the temporary name (or none)
  kDoneEarlierGone,  // the new file in place, the earlier file removed
  // The earlier file moved to the temporary name, the output's name free: a
  // host that moves it aside before the new file takes its place.
  kAside,
  kUnknown,  // the names hold other files: left as they are
};

// Every name of a journal is in the journal's own directory, so on its one
// file system: the volume's number is not compared, as a remount after a
// power cut may give the same file system another.
bool Holds(const NameState& state, const JournaledFile& identity, bool with_size) {
  return state.exists && state.regular && state.identity.node == identity.node &&
         (!with_size || state.identity.size == identity.size);
}

Stage StageOf(const JournalEntry& entry, StepMoves* moves) {
  const NameState at_output = moves->Look(entry.Output());
  const NameState at_temporary = moves->Look(entry.temporary);
  if (Holds(at_temporary, entry.new_file, true)) return Stage::kNotBegun;
  if (Holds(at_output, entry.new_file, true)) {
    if (!at_temporary.exists) return entry.replaces ? Stage::kDoneEarlierGone : Stage::kDone;
    if (entry.replaces && Holds(at_temporary, entry.earlier, false)) return Stage::kDone;
    return Stage::kUnknown;
  }
  // Taken back by the run itself as it died, its new file removed.
  if (!at_temporary.exists) return Stage::kNotBegun;
  if (entry.replaces && !at_output.exists && Holds(at_temporary, entry.earlier, false)) {
    return Stage::kAside;
  }
  return Stage::kUnknown;
}

void AppendNumber(std::string* text, std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text->append(digits, end);
  text->push_back(' ');
}

bool ReadNumber(std::string_view* line, std::uint64_t* value) {
  const char* end = line->data() + line->size();
  auto [stop, error] = std::from_chars(line->data(), end, *value);
  if (error != std::errc() || stop == end || *stop != ' ') return false;
  line->remove_prefix(static_cast<std::size_t>(stop - line->data()) + 1);
  return true;
}

}  // namespace

NameState DirectoryStepMoves::Look(const std::string& name) {
  NameState state;
  FileState found;
  if (moves_->LookIn(directory_, name.c_str(), &found) != 0) {
    // What cannot be looked at is taken as there, and no one's: it stays.
    state.exists = true;
    return state;
  }
  state.exists = found.exists;
  state.regular = found.regular;
  state.identity = {found.volume, found.node, static_cast<std::uint64_t>(found.size)};
  return state;
}

int DirectoryStepMoves::Remove(const std::string& name) {
  const int error = moves_->RemoveIn(directory_, name.c_str());
  return moves_->Is(error, MoveRefusal::kNotFound) ? 0 : error;
}

std::string JournalEntry::Output() const {
  const std::size_t tail = kTemporaryMark.size() + kTemporaryRandomSize + 1;
  return temporary.size() > tail ? temporary.substr(0, temporary.size() - tail) : std::string();
}

std::string JournalName(const std::uint8_t* random) {
  std::uint8_t letters[kTemporaryRandomSize] = {};
  for (std::size_t i = 0; i < kJournalRandomSize; ++i) {
    letters[kJournalMark.size() + i] = random[i];
  }
  std::string name = TemporaryName(kJournalOutput, letters);
  name.replace(kJournalOutput.size() + kTemporaryMark.size(), kJournalMark.size(), kJournalMark);
  return name;
}

bool IsJournalName(std::string_view name, bool any_case) {
  const std::size_t random_at = kJournalOutput.size() + kTemporaryMark.size() + kJournalMark.size();
  if (name.size() != random_at + kJournalRandomSize + 1 || name.back() != '~') return false;
  std::string head(kJournalOutput);
  head.append(kTemporaryMark);
  head.append(kJournalMark);
  for (std::size_t i = 0; i < random_at; ++i) {
    if (any_case ? UpperAscii(name[i]) != UpperAscii(head[i]) : name[i] != head[i]) return false;
  }
  for (std::size_t i = random_at; i + 1 < name.size(); ++i) {
    const char c = any_case ? UpperAscii(name[i]) : name[i];
    const char first = any_case ? 'A' : 'a';
    if (!((c >= first && c <= first + 25) || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string JournalText(const std::vector<JournalEntry>& entries) {
  std::string text(kHeader);
  text.push_back('\n');
  for (const JournalEntry& entry : entries) {
    text.append(entry.replaces ? "S " : "P ");
    AppendNumber(&text, entry.new_file.volume);
    AppendNumber(&text, entry.new_file.node);
    AppendNumber(&text, entry.new_file.size);
    AppendNumber(&text, entry.earlier.volume);
    AppendNumber(&text, entry.earlier.node);
    text.append(entry.temporary);
    text.push_back('\n');
  }
  // The last line: a journal cut short as it was written lacks it.
  text.append("end ");
  AppendNumber(&text, entries.size());
  text.back() = '\n';
  return text;
}

bool ReadJournal(std::string_view text, OutputNameTest is_output,
                 std::vector<JournalEntry>* entries) {
  entries->clear();
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // every line ends, the last one too
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (lines.size() > kMostEntries + 2) return false;
  }
  if (lines.size() < 2 || lines.front() != kHeader) return false;
  std::string_view last = lines.back();
  std::uint64_t count = 0;
  if (last.substr(0, 4) != "end ") return false;
  last.remove_prefix(4);
  auto [stop, error] = std::from_chars(last.data(), last.data() + last.size(), count);
  if (error != std::errc() || stop != last.data() + last.size() || count != lines.size() - 2) {
    return false;
  }
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    JournalEntry entry;
    if (line.substr(0, 2) != "S " && line.substr(0, 2) != "P ") return false;
    entry.replaces = line[0] == 'S';
    line.remove_prefix(2);
    if (!ReadNumber(&line, &entry.new_file.volume) || !ReadNumber(&line, &entry.new_file.node) ||
        !ReadNumber(&line, &entry.new_file.size) || !ReadNumber(&line, &entry.earlier.volume) ||
        !ReadNumber(&line, &entry.earlier.node)) {
      return false;
    }
    // Only a temporary of the program's own, of an output in this very
    // directory, is ever moved.
    if (line.find_first_of("/\\") != std::string_view::npos ||
        !IsOwnTemporaryName(line, is_output)) {
      return false;
    }
    entry.temporary = std::string(line);
    entries->push_back(std::move(entry));
  }
  return true;
}

StepSettled SettleStep(const std::string& journal, const std::vector<JournalEntry>& entries,
                       StepMoves* moves, bool repair) {
  StepSettled settled;
  settled.repaired = repair;
  std::vector<Stage> stages;
  for (const JournalEntry& entry : entries) {
    stages.push_back(StageOf(entry, moves));
    settled.began = settled.began || stages.back() != Stage::kNotBegun;
    // An earlier file already removed cannot come back: the step is finished instead.
    settled.finished = settled.finished || stages.back() == Stage::kDoneEarlierGone;
  }
  bool moved = false;
  auto failed = [&settled](std::size_t i, int error, const std::vector<JournalEntry>& all) {
    ++settled.unsettled;
    if (settled.error == 0) settled.error = error;
    settled.kept.push_back(all[i].temporary);
  };
  for (std::size_t n = 0; n < entries.size(); ++n) {
    // Undone newest first, finished in the order the step went.
    const std::size_t i = settled.finished ? n : entries.size() - 1 - n;
    const JournalEntry& entry = entries[i];
    // An earlier file aside cannot be finished: its new file is elsewhere.
    if (stages[i] == Stage::kUnknown || (settled.finished && stages[i] == Stage::kAside)) {
      failed(i, 0, entries);
      continue;
    }
    if (settled.finished && stages[i] == Stage::kNotBegun) {
      if (!Holds(moves->Look(entry.temporary), entry.new_file, true)) {
        failed(i, 0, entries);  // its new file is gone: this name keeps the earlier one
        continue;
      }
      ++settled.put_in_place;
      if (!repair) continue;
      if (const int error = moves->Replace(entry.temporary, entry.Output())) {
        --settled.put_in_place;
        failed(i, error, entries);
        continue;
      }
      moved = true;
    } else if (!settled.finished && (stages[i] == Stage::kDone || stages[i] == Stage::kAside)) {
      // The earlier file over the new one, in one call; a new file at a
      // name that was free is removed.
      const bool earlier = entry.replaces && moves->Look(entry.temporary).exists;
      ++(earlier ? settled.put_back : settled.taken_away);
      if (!repair) continue;
      const int error =
          earlier ? moves->Replace(entry.temporary, entry.Output()) : moves->Remove(entry.Output());
      if (error != 0) {
        --(earlier ? settled.put_back : settled.taken_away);
        failed(i, error, entries);
        continue;
      }
      moved = true;
    }
  }
  if (!repair) return settled;
  if (moved) {
    if (const int error = moves->SyncDirectory()) {
      // Undurable moves: the journal stays for the next run to settle again.
      if (settled.error == 0) settled.error = error;
      ++settled.unsettled;
      return settled;
    }
  }
  if (settled.unsettled == 0) {
    int error = moves->Remove(journal);
    if (error == 0) error = moves->SyncDirectory();
    if (error != 0) {
      settled.error = error;
      ++settled.unsettled;
    }
  }
  return settled;
}

void SettleJournalsIn(HostMoves* moves, int directory, const std::string& shown,
                      OutputNameTest is_output, bool repair, HostNotices* notices,
                      std::vector<std::string>* kept) {
  std::vector<std::string> journals;
  if (moves->ListIn(directory, [&journals](const char* name) {
        if (IsJournalName(name)) journals.emplace_back(name);
      }) != 0) {
    return;
  }
  std::sort(journals.begin(), journals.end());
  DirectoryStepMoves step_moves(moves, directory);
  for (const std::string& journal : journals) {
    std::string text;
    std::vector<JournalEntry> entries;
    // Another's file at a journal's name moves nothing; one cut short as it
    // was written means no swap had begun.
    if (moves->ReadOwnIn(directory, journal.c_str(), kLargestJournal, &text) != 0 ||
        !ReadJournal(text, is_output, &entries)) {
      continue;
    }
    const StepSettled settled = SettleStep(journal, entries, &step_moves, repair);
    if (settled.unsettled > 0) {
      kept->insert(kept->end(), settled.kept.begin(), settled.kept.end());
      kept->push_back(journal);
    }
    if ((!settled.began && settled.unsettled == 0) || notices == nullptr) continue;
    HostNotice notice;
    notice.kind = HostNoticeKind::kUnfinishedStep;
    notice.name.Assign(journal);
    notice.step.directory.Assign(shown);
    notice.step.repaired = repair;
    notice.step.finished = settled.finished;
    notice.step.put_back = settled.put_back;
    notice.step.taken_away = settled.taken_away;
    notice.step.put_in_place = settled.put_in_place;
    notice.step.unsettled = settled.unsettled;
    notice.step.error = settled.error != 0 ? moves->ToDos(settled.error) : kDosOk;
    notices->Tell(notice);
  }
}

bool HoldsJournal(HostMoves* moves, int directory) {
  bool found = false;
  moves->ListIn(directory, [&found](const char* name) { found = found || IsJournalName(name); });
  return found;
}

void ClearDirectory(HostMoves* moves, int directory, const std::string& shown,
                    OutputNameTest is_output, HostNotices* notices,
                    std::vector<std::string>* cleared) {
  // A final step cut short is settled first: the temporaries it names may
  // hold the only copies of earlier files, and stay while it is unsettled.
  std::vector<std::string> kept;
  SettleJournalsIn(moves, directory, shown, is_output, true, notices, &kept);
  moves->ListIn(directory, [&](const char* name) {
    // A directory of such a name is refused by the removal, and stays.
    if ((IsOwnTemporaryName(name, is_output) || IsLevelsTemporaryName(name, std::strlen(name))) &&
        std::find(kept.begin(), kept.end(), name) == kept.end() &&
        moves->RemoveIn(directory, name) == 0) {
      cleared->emplace_back(name);
    }
  });
}
