// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_DRY_RUN_PLATFORM_H_
#define KROVEVE_RUN_DRY_RUN_PLATFORM_H_

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dos/diagnostics.h"
#include "platform/platform_wrapper.h"
#include "publish/pending_outputs.h"

// The platform of `kroveve --check`: everything is read from the platform
// below as a run reads it, and every file the run creates is kept in memory
// and never put in place, so nothing at all is written (no temporary, no
// lock). The run sees what a real run sees: an output is read with its new
// content under its name (in any letter case), all of it once finished and
// what it holds so far while it is written, and a search of the
// run's own directory shows each output once, as it now is. What the
// platform below foresees of each creation (a directory the run cannot
// write in, a read-only file or a directory at the name) is told as the
// run's failure would be, and the dry run goes on.
class DryRunPlatform : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  // Where the foreseen failures are told.
  void TellFailuresTo(Diagnostics* diagnostics) { diagnostics_ = diagnostics; }
  // The verdict line: the problems told and the files a run would write.
  std::string Verdict(int problems) const;
  // How many failures that would end a run were foreseen.
  int foreseen() const { return foreseen_; }

  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  DosError OpenRead(const DosName& name, FileHandle* handle) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t* count) override;
  DosError PutFilesInPlace(DosName* failed) override;
  // With the platform's own leftovers, a listing for stale files that a run
  // would find cut short, as that run says it.
  StepReport FinalStepReport() override;
  DosError FindFirst(const DosName& pattern, SearchRecord* record) override;
  DosError FindNext(SearchRecord* record) override;
  void FindClose(SearchRecord* record) override;
  void AbandonOpenFiles() override;
  // A dry run leaves the screen as it was: the sysop compares its report
  // with what is there.
  void ClearScreen() override {}
  // A dry run only says what a run would settle.
  void SettleUnfinishedStep(bool) override { inner()->SettleUnfinishedStep(false); }

 private:
  // Handles of the outputs kept in memory and of the reads of them, far
  // above any the platform below gives.
  static constexpr FileHandle kFirstDropped = 1 << 24;
  static bool IsDropped(FileHandle handle) { return handle >= kFirstDropped; }

  // An output created in the run: its name as created, its bytes, and what
  // stands at its name now.
  struct Output {
    std::string name;
    std::string bytes;
    EarlierOutput earlier = EarlierOutput::kNone;
    std::uint64_t held_bytes = 0;  // of the room, its file's blocks as they now stand
    bool unchanged = false;        // closed with its earlier file's bytes: not swapped
  };
  // The first moment a run would find no room on the file system of its
  // directory: what it was doing, to which output, and what it then held.
  struct Shortage {
    bool found = false;
    const char* operation = "";
    std::string name;
    std::uint64_t needed = 0;
    bool inodes = false;
  };
  // Under the lock: the run makes the file of `output`, and holds it until
  // its final step, or until it is closed when its earlier file stays.
  void HoldFile(const Output& output);
  // Under the lock: the blocks of `output` as its bytes now stand.
  void HoldBytes(Output* output);
  // Under the lock: `output` is closed repeating its earlier file, whose
  // place it leaves: a run removes its temporary there and then.
  void ReleaseFile(Output* output);
  // Tells the shortage a run would end at, if any.
  void ForeseeRoom();
  // True when the earlier file at `name` holds exactly `bytes`.
  bool SameAsEarlier(const std::string& name, const std::string& bytes);
  // A read of an output, as it stood when opened.
  struct Reading {
    std::string bytes;
    std::size_t position = 0;
  };
  // The output, finished or being written, that `name` reaches in the run's
  // own directory: exactly, else in another letter case; null for none.
  const Output* Written(std::string_view name);
  // Fills `record` from the next entry of a search of the run's own
  // directory: each output once, as it now is. Under the lock.
  DosError NextInWorkingDirectory(SearchRecord* record, DosError inner_error);

  // The reading threads read through the dry run too: its tables are
  // shared under this lock.
  std::mutex mutex_;
  FileHandle next_dropped_ = kFirstDropped;
  std::map<FileHandle, Output> outputs_;
  std::map<FileHandle, Reading> readings_;
  // The outputs as the run sees them, by their handles.
  PendingOutputs pending_;
  // Per search of the run's own directory (by its cursor): what it shows of
  // the outputs, and whether the directory's own entries are done.
  struct Shown {
    OverlaidSearch overlay;
    bool listed = false;
  };
  std::map<int, Shown> searches_;
  Diagnostics* diagnostics_ = nullptr;
  std::string unwritable_directory_;  // told of once, not once per file
  int foreseen_ = 0;
  OutputTally tally_;                      // what a run's final step would do
  std::vector<std::string> would_remove_;  // by a run, from its final step
  DosError unlisted_ = kDosOk;             // the failure that cut the listing for them short
  // The room of the run's own directory, asked once, and what a run holds
  // of it at each moment: the file of every output being written, and of
  // every one finished with other bytes than its earlier file's.
  bool room_asked_ = false;
  OutputPlace room_;
  std::uint64_t held_files_ = 0;
  std::uint64_t held_bytes_ = 0;
  Shortage shortage_;
  std::string last_changed_;  // the changed output closed last, which a failed step names
};

#endif  // KROVEVE_RUN_DRY_RUN_PLATFORM_H_
