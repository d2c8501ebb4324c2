// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/diagnostics.h"

#include <cstdio>
#include <string>

#include "base/cp437.h"
#include "base/dos_name_parts.h"
#include "base/lock_wait.h"
#include "dos/checked_io.h"
#include "dos/console.h"

// Only `text` goes through ForErrorLine; the prefix and the closing LF are added afterwards, so
// the one real line end of the result is the one put here.
std::string Diagnostics::Line(std::string_view text) {
  // Names and paths come from the board and the disk: a terminal gets them
  // as the console gets the report.
  const ConsoleKind kind = platform_->GetErrorKind();
  // A log or a script reads one warning a line, and the console's filter
  // keeps line ends, so those from the data are made visible here.
  return prefix_ + ForErrorLine(text, kind) + "\n";
}

// The shared way out for notes and warnings. The result of the write is dropped on purpose of the
// signature: a message that cannot reach standard error has no other place to go, and the run
// carries on.
void Diagnostics::Say(std::string_view text) {
  std::string line = Line(text);
  // The order of the tests matters: WriteOutBeforeMessage writes out what the console has
  // collected and clears its mark of an unfinished line, so it may be called only when a message
  // really follows in the same file.
  if (console_ != nullptr && platform_->OutputsShareAFile() && console_->WriteOutBeforeMessage()) {
    // The console's last line had no line end, so this one ends it. It goes in after Line has run,
    // since ForErrorLine would have made a line end within the text visible instead.
    line.insert(0, "\n");
  }
  (void)WriteAll(platform_, kErrorHandle, line.data(), line.size());
}

// Renders the texts ahead of time, one for each state the tree can be left in, with prefix and
// line end already in place. Nothing is written or counted here, and the lines suit the kind of
// standard error found at this call.
InterruptLines Diagnostics::LinesForInterrupt() {
  InterruptLines lines;
  lines[TreeLeft::kEarlierKept] = Line("interrupted; the earlier tree is kept");
  lines[TreeLeft::kNewWhole] =
      Line("interrupted once the final step had put the new tree in place; it is whole");
  lines[TreeLeft::kMixed] = Line(
      "interrupted after a final step that failed and could not be taken back: the tree holds "
      "files of both runs, and the next run replaces them");
  return lines;
}

// Only a count of exactly 1 takes the singular: 0 gives "0 files".
std::string FilesInWords(int files) {
  return std::to_string(files) + (files == 1 ? " file" : " files");
}

std::string TallyInWords(const OutputTally& tally) {
  return std::to_string(tally.made) + " new, " + std::to_string(tally.replaced) + " replaced, " +
         std::to_string(tally.unchanged) + " unchanged";
}

// Goes through Say, not Warn, so the summary of a run never adds to the warning count. With 2
// made, 1 replaced, 0 unchanged and 4 removed, the part after the file count reads "2 new, 1
// replaced, 0 unchanged; 4 removed".
void Diagnostics::RunDone(const OutputTally& tally, std::size_t removed) {
  Say(FilesInWords(tally.files()) + ": " + TallyInWords(tally) + "; " + std::to_string(removed) +
      " removed");
}

// The one place where `count_` grows in these methods: whatever should count as a warning must
// come through here, and a plain note through Say. The count rises even if the line cannot be
// written.
void Diagnostics::Warn(std::string_view text) {
  ++count_;
  Say(text);
}

// `at` must be an index inside `text`, as it is used without a check. For "A", a tab and "B" with
// `at` 1, the message shows "A?B", names 0x09 and advises a space, since taking the tab out would
// join the two parts.
void Diagnostics::BrokenByte(std::string_view what, std::string_view text, std::size_t at,
                             std::string_view origin, std::string_view menu_line) {
  // The bytes themselves would reach a terminal: each shows as "?".
  std::string shown(text);
  for (char& c : shown) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the test
    // below 0x20 and turn into "?". They are kept here and left to the filter in Line.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  char code[8];
  // The byte is read from `text`, not from `shown`, where it has already become "?". The cast
  // keeps a high byte to two hex digits, so the code is four characters and its end mark.
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(text[at]));
  Warn(std::string(what) + " \"" + shown + "\"" + std::string(origin) + " holds the control byte " +
       code + ", which the lister shows broken (" + std::string(menu_line) +
       "): " + (text[at] == '\t' ? "use a space in its place" : "take it out"));
}

// Expects `held` to be at least 1 and `highest` no smaller than `held`; the numbers are unsigned,
// and the last conference present is `held - 1`.
void Diagnostics::FewerConferences(std::string_view list, unsigned long held,
                                   std::string_view host_data, unsigned long highest) {
  // Conferences count from 0, so the number held is also the first number missing. With 3 held and
  // a highest of 5, the list has 0 to 2 and the message names 3 to 5; with a highest of 3 just one
  // is missing, and the singular wording is used.
  const std::string first_missing = std::to_string(held);
  Warn(std::string(list) + " holds " + std::to_string(held) +
       (held == 1 ? " conference (0)" : " conferences (0 to " + std::to_string(held - 1) + ")") +
       ", but line 108 of " + std::string(host_data) + " says the highest is conference " +
       std::to_string(highest) + ": " +
       (held == highest ? "conference " + first_missing + " is not processed and has"
                        : "conferences " + first_missing + " to " + std::to_string(highest) +
                              " are not processed and have") +
       " no line in KRO!TBLE; restore " + std::string(list) + " from a backup, or lower line 108");
}

namespace {

// Permission bits as the sysop's tools show them: "1777".
std::string OctalMode(std::uint32_t mode) {
  char text[8];
  // The mask drops the file type bits and leaves at most four octal digits: 0100644 becomes
  // "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What the host found at a name, in the sysop's words: the first fact that
// explains a failure; empty when none does. `*denial` tells whether that
// fact is the run's user refused.
std::string FactsInWords(const NameFacts& facts, bool* denial) {
  *denial = false;
  // Tested before the path, because this answer holds whether or not the host found a path for the
  // name.
  if (facts.dos_device) return "a DOS device name: DOS would open the device, never a file";
  const std::string path(facts.path.view());
  if (path.empty()) return "";
  if (!facts.missing.empty()) {
    // A missing part of the path settles the matter: the facts below describe something that was
    // found.
    return path + " has no " + std::string(facts.missing.view()) + " in any letter case";
  }
  // Compared below with what the caller wanted, so a directory is a fault only where a file was
  // wanted, and the other way round.
  const bool directory = facts.kind == FileKind::kDirectory;
  std::string said;
  if (facts.symbolic_link && facts.in_working_directory) {
    said = "a symbolic link in the run's own directory, which is not followed";
  } else if (facts.links > 1 && facts.in_working_directory) {
    said = "a file of " + std::to_string(facts.links) +
           " hard links in the run's own directory, whose bytes may be another file's";
  } else if (facts.denied) {
    *denial = true;
    // The only branch that sets `*denial`; Describe then replaces the generic list of refusals
    // with a plain "access denied".
    said = "not readable by user " + std::string(facts.user.view()) + " (owner " +
           std::string(facts.owner.view()) + ", mode " + OctalMode(facts.mode) + ")";
  } else if (facts.kind == FileKind::kUnknown) {
    said = facts.host_error.view();
  } else if (directory != facts.wanted_directory) {
    said = directory ? "a directory" : "not a directory";
  } else if (facts.kind == FileKind::kFifo) {
    said = "a FIFO";
  } else if (facts.kind == FileKind::kDevice) {
    said = "a device";
  } else if (facts.kind == FileKind::kSocket) {
    said = "a socket";
  } else if (!facts.host_error.empty()) {
    said = facts.host_error.view();
  } else if (facts.read_only) {
    // Comes last, since a read-only file may fail for any of the reasons above, and those explain
    // more.
    said = "read-only: its owner's write bit is clear";
  }
  // A path without a fact explains nothing, so the result is empty and Describe leaves out the
  // parentheses.
  return said.empty() ? "" : path + ": " + said;
}

}  // namespace

// Turns a notice of the host into a line. The choice between Say and Warn in each case decides
// whether it counts as a warning, and `seconds` changes its meaning with the kind: the wait that
// will be used, or the wait that has passed.
void Diagnostics::Tell(const HostNotice& notice) {
  const std::string name(notice.name.view());
  switch (notice.kind) {
    case HostNoticeKind::kSharedFileReplaced:
    case HostNoticeKind::kOddFileReplaced:
      Say(name +
          (notice.kind == HostNoticeKind::kSharedFileReplaced
               ? " was a file shared by " + std::to_string(notice.links) + " hard links"
               : std::string(" was not a plain file")) +
          ": it is replaced by a new file with the default mode and the run's own owner, and "
          "nothing of it is kept");
      return;
    case HostNoticeKind::kForeignFileReplaced:
      // Another user's plant in the lister's directory: a warning, which a
      // --strict run refuses for.
      Warn(name + " was a file of " + std::string(notice.owner.view()) +
           ", neither the run's user nor the directory's owner: it is replaced by a new file with "
           "the default mode and the run's own owner, and nothing of it is kept");
      return;
    case HostNoticeKind::kLockWaitUnreadable:
      Say("KROVEVE_LOCK_WAIT is not a number of seconds from 0 to " +
          std::to_string(kLongestLockWaitSeconds) + "; waiting " + std::to_string(notice.seconds) +
          " s");
      return;
    case HostNoticeKind::kWaitingForLock:
      Say("another run is writing in this directory; waiting for it to end");
      return;
    case HostNoticeKind::kStillLocked:
      Say("the directory is still locked after " + std::to_string(notice.seconds) +
          " s (KROVEVE_LOCK_WAIT): another run, or anyone who can read the directory, holds its "
          "lock; no file was changed");
      return;
    case HostNoticeKind::kUnfinishedStep:
      TellUnfinishedStep(name, notice.step);
      return;
  }
}

// Has three outcomes: names that could not be settled give a warning and end the method, a step
// already repaired gives a note, and one still waiting for repair gives a warning about what a run
// will do first.
void Diagnostics::TellUnfinishedStep(const std::string& journal, const UnfinishedStepFacts& step) {
  auto files = [](std::uint64_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? " file" : " files");
  };
  const std::string directory(step.directory.view());
  const std::string cut_short = "a final step cut short (a run killed outright, or a power cut)";
  if (step.unsettled > 0) {
    Warn(cut_short + " in " + directory + " cannot be settled: " + std::to_string(step.unsettled) +
         " of its names " +
         (step.error != 0 ? "could not be put back (" + std::string(DosErrorWords(step.error)) + ")"
                          : std::string("hold neither the earlier nor the new file")) +
         "; its journal " + journal + " stays, and so do the temporaries it names");
    // Leaves before the counts are put into words, as they would suggest a step that had been
    // completed or undone.
    return;
  }
  std::string done;
  if (step.finished) {
    done = files(step.put_in_place, "new") + " put in place";
  } else {
    // An undone step may have two parts: with 2 put back and 1 taken away this gives "2 earlier
    // files put back, 1 new file removed". The second part is left out when nothing was taken
    // away.
    done = files(step.put_back, "earlier") + " put back";
    if (step.taken_away > 0) done += ", " + files(step.taken_away, "new") + " removed";
  }
  if (step.repaired) {
    // The repair itself is no fault of this run's: a note, not a warning.
    Say(cut_short + " was " + (step.finished ? "finished" : "undone") + " in " + directory + ": " +
        done);
  } else {
    Warn(directory + " holds " + cut_short + ": a run first " +
         (step.finished ? "finishes" : "undoes") + " it: " + done);
  }
}

std::string Diagnostics::Describe(std::string_view name, DosError error,
                                  std::string_view written_at) {
  NameFacts facts;
  return Describe(name, error, written_at, &facts);
}

// Asks the platform about the name once and leaves the answer in `*examined`, so a caller can use
// further facts without a second look. `written_at` matters only for an unmapped drive.
std::string Diagnostics::Describe(std::string_view name, DosError error,
                                  std::string_view written_at, NameFacts* examined) {
  NameFacts& facts = *examined;
  platform_->ExamineName(DosName(name), &facts);
  // Returns without the words for `error`: the missing mapping is the cause, and the message names
  // the variable to set. Drive number 3, for example, gives drive D and KROVEVE_DRIVE_D.
  if (facts.unmapped_drive && DosDrive(name) >= 0) {
    const char drive = static_cast<char>('A' + DosDrive(name));
    return std::string("drive ") + drive + ": is not mapped: set KROVEVE_DRIVE_" + drive +
           " to the directory that holds drive " + drive +
           (written_at.empty() ? "" : ", or correct the drive on " + std::string(written_at));
  }
  // As long as a host path may be told.
  bool denial = false;
  const HostPathText explanation(FactsInWords(facts, &denial));
  // The generic words list every kind of refusal; where the host found the
  // one that holds, it is told alone.
  const bool told = denial && error == kDosAccessDenied;
  // Both conditions are needed: a refusal found on the host must not replace the words of a
  // different error.
  std::string text = std::string(facts.shown.view()) + ": " +
                     (told ? std::string("access denied") : std::string(DosErrorWords(error)));
  if (!explanation.empty()) text += " (" + std::string(explanation.view()) + ")";
  return text;
}

std::string Diagnostics::RelativeNote(std::string_view name, const HostPathText& working) {
  // Only a name without a drive or a leading separator is taken from the
  // run's directory; a bare one's explanation already shows that directory,
  // while "..\" and "SUB\" lead away from it unseen.
  if (name.find_first_of("\\/") == std::string_view::npos || DosDrive(name) >= 0 ||
      IsDosSeparator(name[0])) {
    return "";
  }
  if (working.empty()) return "";
  std::size_t end = 0;
  while (end < name.size() && !IsDosSeparator(name[end])) ++end;
  // The separator is kept with the first part: for "SUB\A.TXT" `end` stops at 3 and the note
  // speaks of "SUB\".
  const std::string_view first = name.substr(0, end < name.size() ? end + 1 : end);
  return "; " + std::string(first) + " is taken from the current directory " +
         std::string(working.view());
}

void Diagnostics::CannotUse(std::string_view action, std::string_view name, DosError error,
                            std::string_view context, std::string_view note,
                            std::string_view written_at) {
  std::string text = "cannot ";
  text.append(action);
  text.push_back(' ');
  text.append(name.empty() ? std::string_view("(an empty name)") : name);
  text.append(context);
  text.append(": ");
  NameFacts facts;
  // Must run before RelativeNote, because this call fills `facts.working`.
  text.append(Describe(name, error, written_at, &facts));
  text.append(RelativeNote(name, facts.working));
  if (!note.empty()) text += "; " + std::string(note);
  Warn(text);
}

// Remembers only the last directory told, so repeats in a row are silent, while going from one
// directory to another and back tells the first again. Returns whether a line was said, and as a
// note it leaves the warning count alone.
bool Diagnostics::UnwritableDirectory(const OutputPlace& place) {
  const std::string directory(place.directory.view());
  if (directory == unwritable_told_) return false;
  unwritable_told_ = directory;
  Say("the output directory " + directory + " is not writable by user " +
      std::string(place.user.view()) + " (owner " + std::string(place.owner.view()) + ", mode " +
      OctalMode(place.mode) + ")");
  return true;
}

namespace {

// 1234567 as "1,234,567".
std::string WithCommas(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right, so an insertion never shifts a position still to be used. For 1234567
  // commas go in at 4 and then at 1; stopping at 3 keeps "123" from getting a leading comma.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

// `inodes` selects the unit for both figures, so `needed` must be given in the same unit: inodes
// when it is true, bytes otherwise.
void Diagnostics::NoRoom(DosError error, std::string_view operation, std::string_view name,
                         const OutputPlace& place, std::uint64_t needed, bool inodes) {
  char head[32];
  std::snprintf(head, sizeof head, "runtime error %03d at ", static_cast<int>(error));
  const std::string what = inodes ? " free inodes" : " bytes free";
  Warn(std::string(head) + std::string(operation) + " " + std::string(name) +
       ": the file system of " + std::string(place.directory.view()) + " has " +
       WithCommas(inodes ? place.free_files : place.free_bytes) + what + ", and the run's new " +
       "files need " + WithCommas(needed) + (inodes ? " inodes" : " bytes") +
       " beside the earlier ones until its final step");
}

// The first flag that is set decides the wording, so the order of the branches is a ranking. Each
// branch warns and says what becomes of the leftover, which tells the sysop whether to act.
void Diagnostics::FileLeft(const LeftBehind& left) {
  const std::string name(left.name.view());
  if (left.journal) {
    const std::string left_as(left.left_as.view());
    // The journal is described under the name it was left as. With kDosOk there is no failure to
    // explain, and the journal is still of use to the next run.
    Warn("the final step's journal is left as " + left_as +
         (left.error == kDosOk
              ? std::string(": the next run puts back with it what this one could not")
              : ": " + Describe(left_as, left.error) + "; the next run removes it"));
  } else if (left.unlisted) {
    Warn("the run's directory could not be listed for the files of an earlier tree: " +
         Describe(".", left.error) + "; the next run removes them");
  } else if (left.unsynced) {
    Warn("the directory of " + name + " could not be synced after the final step: " +
         Describe(name, left.error) + "; after a power cut the next run removes what comes back");
  } else if (left.stale) {
    Warn("the earlier " + name + " could not be removed: " + Describe(name, left.error) +
         "; the next run removes it");
  } else if (left.temporary) {
    Warn("the temporary of " + name + " is left as " + std::string(left.left_as.view()) + ": " +
         Describe(name, left.error) +
         (left.next_run_removes ? "; the next run removes it" : "; it may be deleted"));
  } else if (left.new_file) {
    Warn("the new " + name + " could not be removed from the earlier tree: " +
         Describe(name, left.error) + "; the next run replaces it");
  } else {
    // Reached when none of the flags above is set. Putting back is tested before removing, so it
    // wins if both are set.
    Warn("the earlier " + name + " is left as " + std::string(left.left_as.view()) + ": " +
         Describe(name, left.error) +
         (left.next_run_puts_back ? "; the next run puts it back"
          : left.next_run_removes ? "; the next run removes it"
                                  : "; it may be deleted"));
  }
}

void Diagnostics::RuntimeError(DosError error, std::string_view operation, std::string_view name) {
  char head[32];
  std::snprintf(head, sizeof head, "runtime error %03d at ", static_cast<int>(error));
  std::string text = head;
  text.append(operation);
  // A refused creation: the generic reason lists every kind of refusal, so
  // the one that holds is told instead, where the host knows it.
  OutputPlace place;
  const bool creating = operation == "creating";
  // These names have no file on the host behind them, so looking up their directory or free space
  // would be pointless.
  const bool a_file = !name.empty() && name != "the console" && name != kStandardInputName;
  // Closing counts beside creating, since an output that is renamed into place at its close can be
  // refused there too.
  const bool refused_output =
      error == kDosAccessDenied && (creating || operation == "closing") && a_file;
  // A full disk is its file system's, which the sysop then looks at.
  const bool full = error == kDosDiskFull && a_file;
  if (refused_output || full) platform_->DescribeOutputPlace(DosName(name), &place);
  if (name.empty()) {
    text += ": " + std::string(DosErrorWords(error));
  } else if (name == "the console") {
    text += " the console: standard output: " + std::string(DosErrorWords(error));
  } else if (name == kStandardInputName) {
    // No file stands behind it to look up on the host.
    text += " " + std::string(kStandardInputName) + ": " + std::string(DosErrorWords(error));
  } else if (full && place.known && place.room_known) {
    // A count of UINT64_MAX means that the file system gives no number of inodes, so it is put
    // into words instead of being printed.
    text += " " + std::string(name) + ": " + std::string(place.path.view()) +
            ": the disk is full: the file system of " + std::string(place.directory.view()) +
            " has " + WithCommas(place.free_bytes) + " bytes free and " +
            (place.free_files == UINT64_MAX ? std::string("no count of inodes")
                                            : WithCommas(place.free_files) + " free inodes") +
            "; the run's new files stand beside the earlier ones until its final step";
  } else if (place.known && creating && !place.directory_writable) {
    // The note with owner and mode comes first, and only if this directory was not the last one
    // told; its result is not needed, as the error below is reported either way.
    UnwritableDirectory(place);
    text += " " + std::string(name) + ": " + std::string(place.path.view()) +
            ": access denied: its directory is not writable by user " +
            std::string(place.user.view());
  } else if (place.known && (place.immutable || place.append_only)) {
    const std::string path(place.path.view());
    const char* flag = place.immutable ? "i" : "a";
    text += " " + std::string(name) + ": " + path + ": the earlier file is " +
            (place.immutable ? "immutable" : "append-only") + " (chattr +" + flag +
            "), so no run can replace it, root neither; chattr -" + flag + " " + path + " lifts it";
  } else if (place.known && place.sticky_kept) {
    const std::string owner(place.earlier_owner.view());
    text += " " + std::string(name) + ": " + std::string(place.path.view()) +
            ": the earlier file is user " + owner + "'s and its directory " +
            std::string(place.directory.view()) + " is sticky (mode " + OctalMode(place.mode) +
            ", owner " + std::string(place.owner.view()) + "), so user " +
            std::string(place.user.view()) + " may not replace it: run as " + owner + ", or have " +
            owner + " remove the earlier files once";
  } else {
    // Used when the host has no more exact reason to offer, and for reads and other operations on
    // files.
    text += " " + std::string(name) + ": " + Describe(name, error);
  }
  // Counts and writes the message, then returns: ending the run is left to the caller.
  Warn(text);
}
