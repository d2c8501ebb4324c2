// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_TEMP_FILES_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_TEMP_FILES_WIN32_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/dos_error.h"
#include "platform/platform.h"
#include "platform/win32/step_journal_win32.h"

// The temporary files of the outputs being written: each is created under a
// name nobody can guess, only where nothing stands, and either put in place
// of its output's name when the run succeeds or removed. One registry per
// process, for the console control and crash handlers too, which run on
// threads of their own.

class WindowsTemporaries {
 public:
  // Makes this the registry RemoveAllTemporaries clears.
  void Start();

  // Creates a temporary for the output `final_name`; its slot, or -1 with
  // the Windows error in `*error`.
  int Create(const std::wstring& final_name, HANDLE* file, DWORD* error);
  // Closes the file of `slot`, finished, its data on disk: it waits for
  // PutInPlace, in the order closed. One whose bytes are those of the file
  // at `final_name`, which may stay (StaysWhenSame), is removed and that
  // file stays instead. On failure the temporary is removed.
  DosError Close(int slot, const std::wstring& final_name);
  // Puts every finished temporary in place of its output, all or nothing,
  // in the order closed: a journal of the step on disk first, in each
  // directory; then each earlier file goes to a temporary name, the new
  // file to the real one, checked to be the one written; the journals go
  // once all are in place, then the earlier files. kDosOk, or the error and
  // the output of the first that fails: every file put in place is then
  // taken back, newest first, and the temporaries stay finished, for
  // DropFinished; the journal stays with what could not be taken back.
  DosError PutInPlace(std::wstring* failed);
  // Removes every finished temporary.
  void DropFinished();
  // Closes the file of `slot`, removes it and frees the slot.
  void Drop(int slot);

  // An earlier file the last PutInPlace could not remove or put back, a
  // new file it could not take back, or its journal kept.
  struct Left {
    std::wstring final_name;  // the output whose file it was
    std::wstring left_as;     // where it stays, under a temporary's name
    DosError error = kDosOk;
    bool new_file = false;  // a new file at a name that was free
    bool put_back = false;  // the journal stays: the next run puts it back
    bool journal = false;   // the journal itself, `error` kDosOk when kept on purpose
  };
  std::vector<Left> EarlierFilesLeft();
  // What the last PutInPlace that succeeded did with the outputs.
  OutputTally Tally();

  // An output created and not yet put in place: its final name, where its
  // bytes are now (its temporary, or the earlier file it repeats), and
  // whether it is still being written; its size when finished.
  struct Output {
    std::wstring final_name;
    std::wstring temp_name;
    bool writing = false;
    std::uint64_t size = 0;
  };
  // The finished outputs in the order closed, then those being written.
  std::vector<Output> Outputs();

 private:
  struct Temporary {
    std::wstring name;  // empty when the slot is free
    HANDLE handle = INVALID_HANDLE_VALUE;
  };
  friend TreeLeft RemoveAllTemporaries();

  // Looks at the name of the finished output `pending` before the step:
  // what stands there, as spelled, and where it goes; 0 or the Windows
  // error. The step is added to steps_.
  DWORD LookBeforeStep(std::size_t pending);
  // Writes the journals of steps_ (one per directory); 0 or the error.
  DWORD WriteJournals();
  // The step of PutInPlace for steps_[step]; 0 or the Windows error.
  DWORD PutOneInPlace(std::size_t step);
  // Takes back every step of PutInPlace made so far, newest first; an
  // earlier file that cannot be put back is left, with `error`.
  void TakeBackSteps(DosError error);
  // Lets the journals go once a step is taken back: removed when nothing is
  // left, else kept for the next run, and told.
  void EndJournals();

  std::vector<Temporary> temporaries_;
  // A finished output; `slot` is -1 for one that repeated its earlier file.
  struct Pending {
    int slot;
    std::wstring final_name;
    std::uint64_t size;
    DWORD volume;  // the temporary's file, checked where it is put
    std::uint64_t index;
  };
  std::vector<Pending> finished_;
  // The steps of a PutInPlace under way, for taking them back (also from
  // the crash and console handlers).
  struct Step {
    std::size_t pending;        // in finished_
    std::wstring earlier_as;    // where the earlier file goes; empty for a free name
    std::wstring earlier_name;  // its name, as it is spelled on disk
    JournaledFile earlier;      // as it was looked at
    bool aside = false;         // the earlier file is at `earlier_as`
    bool placed = false;        // the new file is at the real name
  };
  std::vector<Step> steps_;
  std::vector<HeldJournal> journals_;  // of the step under way
  static WindowsTemporaries* started_;
  bool committed_ = false;  // every new file is in place: the earlier ones go
  bool placed_ = false;     // a final step of this run put its new tree in place
  std::vector<Left> left_;
  OutputTally tally_;
};

// Holds the lock of the started registry, which its members, the run's
// readers and the console and crash handlers take.
class TemporariesLock {
 public:
  TemporariesLock();
  ~TemporariesLock();
  TemporariesLock(const TemporariesLock&) = delete;
  TemporariesLock& operator=(const TemporariesLock&) = delete;
};

// Opens what stands at `name` itself, a link or a directory too, for
// reading its information (and its bytes when `read`).
HANDLE OpenAsItIs(const std::wstring& name, bool read);

// A file's index on its volume.
inline std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& information) {
  return (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

// A temporary name for `final_name` (see temp_name.h) from the system's
// random numbers.
std::wstring TemporaryNameFor(const std::wstring& final_name);

// True when the file at `final_name` may stay in place of an output whose
// bytes it holds: a plain file of one name whose attributes are no more
// than a new file's (a hidden or system file would lose them).
bool StaysWhenSame(const std::wstring& final_name);

// Removes the entry at `name` itself (a link, never what it leads to), one
// with the read-only attribute too, as a POSIX unlink ignores the file's
// mode; true when it is gone. A file that stays keeps its attributes.
bool RemoveEntry(const std::wstring& name);

// For tests: called with the count of moves a final step has made, after
// each, to stop it there as a kill would.
using StepMoveHook = void (*)(int moves);
void SetStepMoveHook(StepMoveHook hook);

// Closes and removes every temporary of the started registry, after taking
// back a final step under way; for a run ended by the console or a crash.
// Returns what is left of the tree.
TreeLeft RemoveAllTemporaries();

#endif  // KROVEVE_PLATFORM_WIN32_TEMP_FILES_WIN32_H_
