// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_DOS_DIAGNOSTICS_H_
#define KROVEVE_DOS_DIAGNOSTICS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/dos_error.h"
#include "platform/platform.h"

class Console;

// How a DIR.LST that an editor shifted is got back, said after its size:
// its records cannot be told apart any more, so none is guessed at.
inline constexpr char kShiftedListWayBack[] =
    "restore it from a backup, then mark its levels with kroveve-levels";

// The name standard input goes by in messages and in a runtime error's place.
inline constexpr std::string_view kStandardInputName = "standard input";

// What the sysop needs to fix a board, on standard error, one line each:
// the program's name ("kroveve: ") and the text. Standard output stays the
// DOS console, byte for byte. A standard error that cannot be written loses
// the line and nothing else: it never ends the run. The platform's notices
// are told here too, once installed with Platform::SetNotices.
class Diagnostics : public HostNotices {
 public:
  explicit Diagnostics(Platform* platform, std::string_view program = "kroveve")
      : platform_(platform), prefix_(std::string(program) + ": ") {}

  // "kroveve: cannot ACTION NAME: HOST PATH: REASON", where the host path
  // is what the DOS name stands for; an unmapped drive is said so, with how
  // to map it.
  // `context` follows the name, e.g. " (record 7 of C:\DIR.LST)".
  // A relative name is followed by the directory it was taken from, and
  // `note`, when given, by "; " and the note. `written_at` is the line of a
  // text file where the name is written ("line 130 of ..\MAIN\CNAMES"),
  // which an unmapped drive's words name as the other fix.
  void CannotUse(std::string_view action, std::string_view name, DosError error,
                 std::string_view context = "", std::string_view note = "",
                 std::string_view written_at = "");

  // "kroveve: runtime error NNN at OPERATION NAME: HOST PATH: REASON";
  // without a host path for "the console", standard input, or when no file
  // failed.
  // A creation refused for want of write access to its directory is
  // preceded, once per directory, by the line of UnwritableDirectory; one
  // refused for a file that may not be replaced says so.
  void RuntimeError(DosError error, std::string_view operation, std::string_view name);

  // "kroveve: the output directory DIR is not writable by user USER (owner
  // OWNER, mode 0755)", once per directory however often it is asked; true
  // when the line is new.
  bool UnwritableDirectory(const OutputPlace& place);

  // The runtime error a run would meet on a file system without room for
  // its new files beside the earlier tree: "runtime error NNN at OPERATION
  // NAME: the file system of DIR has ... free, and ... are needed".
  void NoRoom(DosError error, std::string_view operation, std::string_view name,
              const OutputPlace& place, std::uint64_t needed, bool inodes);

  // "kroveve: the earlier NAME is left as LEFT_AS: HOST PATH: REASON; the
  // next run removes it" (or "it may be deleted", on a host whose runs do
  // not remove leftovers), for an earlier file the final step could not
  // remove or put back; "kroveve: the new NAME could not be removed from the
  // earlier tree: ..." for a new file it could not take back; "the earlier
  // NAME could not be removed: ..." for a stale one, and a line for a
  // directory that could not be synced after the step.
  void FileLeft(const LeftBehind& left);

  // "the name "A?B" (record 3 of C:\DIR.LST) holds the control byte 0x09,
  // which the lister shows broken (KRO!1.001 line 5): use a space in its
  // place", for `byte` at `at` of `text`, which `what` names ("the name",
  // "the info line") and `origin` places; `menu_line` is where it is written.
  void BrokenByte(std::string_view what, std::string_view text, std::size_t at,
                  std::string_view origin, std::string_view menu_line);

  // "C:\PCB\CNAMES holds 3 conferences (0 to 2), but line 108 of
  // C:\PCB\PCBOARD.DAT says the highest is conference 5: ...", for a
  // conference list that ends before the conference the host data file says
  // is its last.
  void FewerConferences(std::string_view list, unsigned long held, std::string_view host_data,
                        unsigned long highest);

  // The last line of a run that put its tree in place, for a log that is
  // read later: "5 files: 0 new, 1 replaced, 4 unchanged; 1 removed".
  void RunDone(const OutputTally& tally, std::size_t removed);

  // A warning: an input that will not give what the sysop meant.
  void Warn(std::string_view text);

  // Any other line, such as a note before waiting. A CR or LF in `text`
  // (a name from the board or the disk) shows as "?", or as its code page
  // 437 glyph on a UTF-8 terminal, so the line stays one line.
  void Say(std::string_view text);

  // The lines an interrupt ends a run with, as Say writes them: "kroveve:
  // interrupted; the earlier tree is kept", or that the new one is whole
  // once the final step put it in place. Made ahead, as the handler that
  // ends the run may only write them out.
  InterruptLines LinesForInterrupt();

  // A note of the platform's, as a line of Say: it is not a warning.
  void Tell(const HostNotice& notice) override;

  // How many warnings and failures were told.
  int count() const { return count_; }

  // The run's console report, which a line of standard error may follow in
  // one log: its collected text goes out first, and its unfinished line is
  // ended on standard error, never joined.
  void FollowConsole(Console* console) { console_ = console; }

  // "HOST PATH: REASON (WHAT THE HOST FOUND)" for `name`, or what to do
  // about an unmapped drive: map it, or correct it at `written_at`.
  std::string Describe(std::string_view name, DosError error, std::string_view written_at = "");
  // The same, with what the host found of `name` kept in `*examined`.
  std::string Describe(std::string_view name, DosError error, std::string_view written_at,
                       NameFacts* examined);

 private:
  // The line of a final step cut short that the host found (by its
  // journal `journal`): a note once settled, else a warning.
  void TellUnfinishedStep(const std::string& journal, const UnfinishedStepFacts& step);

  // The bytes Say writes for `text`.
  std::string Line(std::string_view text);

  // "; PART is taken from the current directory `working`" for a relative
  // name.
  std::string RelativeNote(std::string_view name, const HostPathText& working);

  Platform* platform_;
  Console* console_ = nullptr;
  std::string prefix_;  // "kroveve: "
  int count_ = 0;
  std::string unwritable_told_;  // the directory UnwritableDirectory told of
};

// "5 files", "1 file".
std::string FilesInWords(int files);

// What a final step does with the outputs: "0 new, 1 replaced, 4 unchanged".
std::string TallyInWords(const OutputTally& tally);

// Has `platform` tell its notices to `notices` while it lives.
class NoticesInstalled {
 public:
  NoticesInstalled(Platform* platform, HostNotices* notices) : platform_(platform) {
    platform_->SetNotices(notices);
  }
  ~NoticesInstalled() { platform_->SetNotices(nullptr); }
  NoticesInstalled(const NoticesInstalled&) = delete;
  NoticesInstalled& operator=(const NoticesInstalled&) = delete;

 private:
  Platform* platform_;
};

#endif  // KROVEVE_DOS_DIAGNOSTICS_H_
