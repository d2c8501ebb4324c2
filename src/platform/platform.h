// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_PLATFORM_H_
#define KROVEVE_PLATFORM_PLATFORM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_text.h"
#include "base/dos_error.h"

// A name as the DOS file services take it: at most 79 characters.
using DosName = BoundedText<79>;

// A path of the host, for telling the sysop where a DOS name led.
using HostPathText = BoundedText<1024>;

// An open file of the platform; small integers, like DOS handles.
using FileHandle = int;
inline constexpr FileHandle kNoHandle = -1;
inline constexpr FileHandle kConsoleHandle = 1;  // standard output
inline constexpr FileHandle kErrorHandle = 2;    // standard error

// Tells whether `name`, as written, is a name the program gives an output.
using OutputNameTest = bool (*)(std::string_view name);

// What standard output is connected to.
enum class ConsoleKind {
  kRedirected,     // a file or a pipe: bytes go out exactly as written
  kTerminal,       // a terminal of a single-byte character set
  kUtf8Terminal,   // a terminal whose locale says UTF-8
  kCp437Terminal,  // a console showing every byte of code page 437 as its glyph
  kUtf8Log,        // asked for a log: UTF-8 text, LF line ends, no bell, no screen clearing
};

// What stands at an output's name before the run creates it.
enum class EarlierOutput {
  kNone,          // nothing: the output is a new file
  kReplaced,      // a file that the output replaces whatever it holds
  kKeptWhenSame,  // a file that stays as it is when the output's bytes are its own
  // A file no run may replace (immutable, append-only): it stays when the
  // output's bytes are its own, else closing the output fails.
  kKeptOrRefused,
};

// What a final step did with the run's outputs: the count of each kind.
struct OutputTally {
  int made = 0;       // new files, where nothing stood
  int replaced = 0;   // earlier files replaced by other bytes
  int unchanged = 0;  // earlier files kept, as the outputs repeat them
  int files() const { return made + replaced + unchanged; }
};

// A file that the final step could not remove: an earlier file taken out of
// place (the next run removes it), or, after a failed step, a new file that
// could not be taken back from a name that was free.
struct LeftBehind {
  DosName name;          // the output whose file it is
  HostPathText left_as;  // where it stays meanwhile
  DosError error = 0;    // why it could not be removed
  bool new_file = false;
  bool temporary = false;           // an output's temporary (unchanged, or of a failed run)
  bool stale = false;               // a file left of an earlier tree, at its own name
  bool next_run_removes = true;     // a host without the clean-up of leftovers says no
  bool next_run_puts_back = false;  // the step's journal stays: the next run puts it back
  bool journal = false;  // the step's journal itself, kept for what it could not take back
                         // (`error` 0) or not removable
  // Not a file: the directory of `name` could not be synced once the new
  // tree was in place, so a power cut may bring back what was removed.
  bool unsynced = false;
  bool unlisted = false;  // not a file: the run's directory could not be listed for stale files
};

// What the last final step did, and what the run leaves behind, for the
// lines that end the run; a dry run tells what a run would do.
struct StepReport {
  // What the last PutFilesInPlace that succeeded did with the files closed
  // before it.
  OutputTally tally;
  // The files the last PutFilesInPlace removed as left of an earlier tree:
  // every file of the run's own directory whose name, in upper case, is an
  // output's (the host platform's `is_output`) and that the run did not
  // write, in any letter case.
  std::vector<std::string> stale;
  // The files that the last PutFilesInPlace could not remove or take back,
  // and the temporaries of unchanged outputs that Close could not remove;
  // empty on most runs.
  std::vector<LeftBehind> left;
};

// What the host knows of the place where an output is made, as facts for a
// sysop told that it cannot be made, replaced or fitted there.
struct OutputPlace {
  bool known = false;              // false: the host could tell nothing
  HostPathText path;               // the output's host path, from the root
  HostPathText directory;          // the directory it is made in, from the root
  bool directory_writable = true;  // for the run's user: a file can be made there
  BoundedText<64> user;            // the run's user, by name (else number)
  BoundedText<64> owner;           // the directory's owner, by name (else number)
  std::uint32_t mode = 0;          // the directory's permission bits
  bool immutable = false;          // the earlier file may be neither changed nor replaced
  bool append_only = false;        // the earlier file may only grow
  // The earlier file is user `earlier_owner`'s in a sticky directory of
  // another user's: only they (or root) may move it away.
  bool sticky_kept = false;
  BoundedText<64> earlier_owner;
  bool room_known = false;       // the free room of the directory's file system:
  std::uint64_t free_bytes = 0;  // for the run's user
  std::uint64_t free_files = 0;  // inodes; the most there is where there is no count
  std::uint64_t block_size = 0;  // what one file's bytes are rounded up to
  bool journals_step = false;    // the final step writes its journal beside the outputs
};

// What stands at a host path, the link followed.
enum class FileKind { kUnknown, kFile, kDirectory, kFifo, kDevice, kSocket, kOther };

// What the host found at a name, as facts for a sysop told that it failed;
// the words are the caller's. `path` empty: the host has nothing to tell.
struct NameFacts {
  HostPathText shown;                 // the host path the name stands for, as written (no look-up
                                      // in other letter cases): "standard input" for the empty name
  bool unmapped_drive = false;        // the name's drive is not mapped
  HostPathText working;               // the run's own directory, from the root: where
                                      // relative names are taken from; empty: untold
  bool dos_device = false;            // the name is a DOS device's: DOS opens no file
  HostPathText path;                  // the host path looked at, from the root
  HostPathText missing;               // set: `path` is the deepest directory there is,
                                      // as spelled on disk, with no `missing` in any case
  bool wanted_directory = false;      // the name ends in a separator
  bool in_working_directory = false;  // `path` is in the run's own directory
  bool symbolic_link = false;         // `path` is a symbolic link, not followed
  std::uint64_t links = 0;            // the hard links of a plain file that is no link
  FileKind kind = FileKind::kUnknown;  // unknown: `host_error` says why
  bool read_only = false;              // a plain file whose owner's write bit is clear
  BoundedText<128> host_error;         // the host's own reason `path` cannot be had
  bool denied = false;                 // `path` may not be read by the run's user:
  BoundedText<64> user;                // that user, by name (else number)
  BoundedText<64> owner;               // the owner of `path`, by name (else number)
  std::uint32_t mode = 0;              // its permission bits
};

// A note of the host's for the sysop, told as it happens; the words, the
// count and the filter of the terminal are the run's.
enum class HostNoticeKind {
  kSharedFileReplaced,  // `name` was a file of `links` hard links
  kOddFileReplaced,     // `name` was not a plain file
  // `name` was a file of user `owner`, neither the run's user nor the
  // directory's owner: told as a warning, also by CanCreate
  kForeignFileReplaced,
  kLockWaitUnreadable,  // KROVEVE_LOCK_WAIT is no number of seconds: the default holds
  kWaitingForLock,      // another run holds the output directory
  kStillLocked,         // ... and still did after `seconds`: no file was changed
  kUnfinishedStep,      // `step`: a final step cut short, by its journal `name`
};
// A final step that a run killed outright or a power cut left unfinished
// in a directory, as the next run found it and settled it, or, `repaired`
// false, as a dry run found it.
struct UnfinishedStepFacts {
  HostPathText directory;          // from the root
  bool repaired = false;           // false: what a run would do
  bool finished = false;           // finished rather than undone
  std::uint64_t put_back = 0;      // earlier files back at their names
  std::uint64_t taken_away = 0;    // new files taken from names that were free
  std::uint64_t put_in_place = 0;  // new files put in place to finish it
  std::uint64_t unsettled = 0;     // files that match neither tree: they and the journal stay
  DosError error = 0;              // why a move of the settling failed, if one did
};
// One notice: its kind and the fields that kind names.
struct HostNotice {
  HostNoticeKind kind = HostNoticeKind::kWaitingForLock;
  DosName name;
  std::uint64_t links = 0;
  long seconds = 0;
  BoundedText<64> owner;  // a user's name, else number
  UnfinishedStepFacts step;
};

// Where a platform tells its notices; the run installs one.
class HostNotices {
 public:
  virtual ~HostNotices() = default;
  // Tells `notice`; called on the thread that made the call it concerns.
  virtual void Tell(const HostNotice& notice) = 0;
};

// DOS attribute bits as the directory search reports them.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAll = 0x3F;  // every bit DOS defines

// A directory as the host knows it, whatever name led to it: its volume
// and its node there (a device and inode, a volume serial and file index).
struct DirectoryKey {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t node = 0;
  bool operator==(const DirectoryKey&) const = default;
};

// True when `directory` is the run's own directory `own`. A directory that
// cannot be told apart from it is taken as it: the run changes its own
// directory, so nothing there is trusted as another's would be.
inline bool IsRunsOwnDirectory(const DirectoryKey& directory, const DirectoryKey& own) {
  return !directory.known || !own.known || directory == own;
}

// True only when `directory` is known to be the run's own directory `own`:
// the one directory whose searches and reads show the run's pending outputs.
inline bool IsKnownRunsOwnDirectory(const DirectoryKey& directory, const DirectoryKey& own) {
  return directory.known && own.known && directory == own;
}

// One entry of a directory search, in a record the caller owns, as DOS
// fills its search record. `search` is the platform's own cursor.
struct SearchRecord {
  std::uint8_t attribute = 0;
  std::uint64_t size = 0;
  BoundedText<255> name;  // upper case; 8.3 where the host has such names
  int search = -1;
  // Set by FindFirst: the directory searched (SearchesRunsOwnDirectory tells
  // whether the run itself changes it).
  DirectoryKey directory;
};

// What a run ended from outside (an interrupt, a crash) leaves of the tree.
enum class TreeLeft {
  kEarlierKept,  // nothing of the new tree is in place
  kNewWhole,     // the final step had put the new tree in place
  kMixed,        // a final step that failed could not be taken back
};
inline constexpr std::size_t kTreeLeftKinds = 3;

// The lines an interrupt ends a run with on standard error, each whole with
// its line end, indexed by what it left of the tree.
struct InterruptLines {
  std::array<std::string, kTreeLeftKinds> lines;
  std::string& operator[](TreeLeft left) { return lines[static_cast<std::size_t>(left)]; }
  const std::string& operator[](TreeLeft left) const {
    return lines[static_cast<std::size_t>(left)];
  }
};

// The DOS services the program uses, as a seam: one implementation per host
// OS and an in-memory fake in the tests. Every verb returns a DOS error number
// (0 for success) and never ends the run; deciding what a failure means is the
// caller's job. A file name longer than 79 characters is cut before it gets here.
class Platform {
 public:
  virtual ~Platform() = default;

  // Opens an existing file for reading. The empty name is standard input.
  // A directory is refused with access denied.
  virtual DosError OpenRead(const DosName& name, FileHandle* handle) = 0;

  // Creates a file for writing that takes the place of `name` whole at
  // PutFilesInPlace; until then an earlier file of that name keeps its
  // content (the run sees the new one once it is closed). A read-only or
  // directory `name` is refused with access denied, and so is an earlier
  // file no run may replace (immutable, append-only) unless the output could
  // repeat it; Close then refuses other bytes with access denied.
  virtual DosError Create(const DosName& name, FileHandle* handle) = 0;

  // What Create would give for `name`, creating nothing: kDosOk when the
  // file could be created, `*earlier` telling what stands there now. For a
  // dry run, which foresees what a run would meet. An earlier file that no
  // run may replace is refused here, or, where the output could repeat it,
  // told as kKeptOrRefused: Close fails with access denied for other bytes.
  virtual DosError CanCreate(const DosName& name, EarlierOutput* earlier) = 0;

  // Reads up to `size` bytes; `*count` tells how many came (0 at the end).
  // On standard input it returns what has arrived rather than waiting to fill.
  virtual DosError Read(FileHandle handle, void* buffer, std::uint32_t size,
                        std::uint32_t* count) = 0;

  // Writes `size` bytes; `*count` tells how many were taken.
  virtual DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                         std::uint32_t* count) = 0;

  // Closes a file. A created file is then finished: from then on the run
  // sees it under its name, with its new content (OpenRead, a directory
  // search of its directory, a name in another letter case), but the earlier
  // file of that name stays on disk, whole, until PutFilesInPlace. A
  // finished file whose bytes and attributes are the earlier file's is
  // dropped: the earlier file stays, untouched. The handle is released
  // whatever the result.
  virtual DosError Close(FileHandle handle) = 0;

  // Puts every created file closed so far in place of its earlier file, all
  // or nothing, in one step that interrupts do not break into: their data is
  // made durable first, and the earlier files are removed only once every
  // new one is in place and that is durable too. kDosOk, or the error of the
  // first that could not be, whose name `*failed` gets; every file already
  // put in place is then taken back, so the earlier files are as they were,
  // and the new ones stay unfinished, for AbandonOpenFiles to drop. The
  // rules of it all are an OutputLedger's (publish/), over the host's moves.
  virtual DosError PutFilesInPlace(DosName* failed) = 0;

  // What the last PutFilesInPlace did, and the files the run leaves behind,
  // those AbandonOpenFiles could not remove too (see StepReport).
  virtual StepReport FinalStepReport() = 0;

  // The names, in upper case, of the run's own directory at which a
  // symbolic link stands and that are an output's: a search there never
  // shows a link, but a final step removes it as left of an earlier tree.
  // For a dry run's foresight; none on a host without such links.
  virtual std::vector<std::string> LinksAtOutputNames() { return {}; }

  // The size in bytes of an open file.
  virtual DosError FileSize(FileHandle handle, std::uint64_t* size) = 0;

  // Which file an open file is, whatever name led to it, as a volume and a
  // node (as DirectoryKey tells a directory); unknown where the host cannot
  // tell.
  virtual DirectoryKey OpenFileKey(FileHandle handle) {
    (void)handle;
    return DirectoryKey{};
  }

  // Closes every file still open and drops every created one not yet put
  // in place, leaving the earlier file of its name as it was. Used when a
  // run ends early.
  virtual void AbandonOpenFiles() = 0;

  // Writes `bytes` to a new file for the sysop to edit, readable by the
  // run's user alone and made where nobody else can replace it or plant a
  // link at its name (TMPDIR when that is such a directory, else the host's
  // own); `*path` gets its host path. A host without an editor to start
  // says kDosInvalidFunction.
  virtual DosError CreateEditText(std::string_view bytes, HostPathText* path) {
    (void)bytes;
    path->Clear();
    return kDosInvalidFunction;
  }

  // Runs `editor` (a command line of the host's shell; empty: the host's
  // own editor, vi) on the file at `path` and waits for it to end; `*status`
  // gets its exit status, not 0 when it was killed. The interrupt keys are
  // the editor's meanwhile.
  virtual DosError RunEditor(std::string_view editor, const HostPathText& path, int* status) {
    (void)editor;
    (void)path;
    *status = 1;
    return kDosInvalidFunction;
  }

  // The whole of the edited text at `path`: a plain file of the run's user,
  // never read through a link.
  virtual DosError ReadEditText(const HostPathText& path, std::string* bytes) {
    (void)path;
    bytes->clear();
    return kDosInvalidFunction;
  }

  // Removes the text at `path` that CreateEditText made.
  virtual void RemoveEditText(const HostPathText& path) { (void)path; }

  // Looks up an environment variable; false when it is absent.
  virtual bool GetEnvironment(const char* variable, BoundedText<255>* value) = 0;

  // Starts a directory search over a pattern (`*` and `?` in its last part)
  // for entries of every kind, as the attribute mask 0x3F asks DOS, and fills
  // `record` with the first match. kDosNoMoreFiles when nothing matches.
  // Every started search must be ended with FindClose.
  virtual DosError FindFirst(const DosName& pattern, SearchRecord* record) = 0;
  // Fills `record` with the next match, or returns kDosNoMoreFiles.
  virtual DosError FindNext(SearchRecord* record) = 0;
  // Ends a search; harmless on a record whose search never started.
  virtual void FindClose(SearchRecord* record) = 0;

  // Clears the screen when standard output is one; nothing otherwise.
  virtual void ClearScreen() = 0;

  // What standard output is connected to.
  virtual ConsoleKind GetConsoleKind() = 0;

  // What standard error is connected to.
  virtual ConsoleKind GetErrorKind() = 0;

  // True when standard input is a terminal: a person is to type it.
  virtual bool InputIsTerminal() = 0;

  // True when standard output and standard error reach one file, pipe or
  // terminal (a log of both), where their lines follow each other.
  virtual bool OutputsShareAFile() = 0;

  // What the host finds at `name`, for a sysop told that it failed: the
  // host path it stands for, or that its drive is not mapped; for a name
  // that does not exist, the deepest directory of it that does, as it is
  // spelled on disk, and the part that is missing; else what stands there,
  // or the host's own reason it cannot be had. No more where the host has
  // nothing to add. A name ending in a separator is a directory.
  virtual void ExamineName(const DosName& name, NameFacts* facts) = 0;

  // The facts of the place where Create would make `name`; `known` stays
  // false where the host has none.
  virtual void DescribeOutputPlace(const DosName& name, OutputPlace* place) = 0;

  // Where the platform's notices go from now on; null drops them.
  virtual void SetNotices(HostNotices* notices) = 0;

  // The directory relative names are taken from, the one the run works in,
  // as the host knows it; unknown where the host cannot tell.
  virtual DirectoryKey WorkingDirectoryKey() = 0;

  // Settles a final step that a run killed outright or a power cut left
  // unfinished in the run's own directory, before the run reads anything
  // there (the step of another directory is settled when the run first
  // writes there): the earlier tree is put back, or the new one finished,
  // and the notices told. With `repair` false nothing is written: the
  // notices are told what a run would do. A host without journals has none.
  virtual void SettleUnfinishedStep(bool repair) { (void)repair; }
};

// True when the search that filled `record` is of the run's own directory,
// by whatever name it was reached.
inline bool SearchesRunsOwnDirectory(Platform* platform, const SearchRecord& record) {
  return IsRunsOwnDirectory(record.directory, platform->WorkingDirectoryKey());
}

// True only when the search that filled `record` is known to be of the run's
// own directory: one that may show the run's pending outputs.
inline bool SearchesKnownRunsOwnDirectory(Platform* platform, const SearchRecord& record) {
  return IsKnownRunsOwnDirectory(record.directory, platform->WorkingDirectoryKey());
}

#endif  // KROVEVE_PLATFORM_PLATFORM_H_
