// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_PLATFORM_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_PLATFORM_POSIX_H_

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/slot_table.h"
#include "platform/platform.h"
#include "platform/posix/dir_search_posix.h"
#include "platform/posix/dos_path_posix.h"
#include "platform/posix/file_attributes_posix.h"
#include "platform/posix/file_identity_posix.h"
#include "platform/posix/moves_posix.h"
#include "platform/posix/open_input_posix.h"
#include "platform/posix/output_dir_posix.h"
#include "platform/read_ahead_host.h"
#include "publish/output_ledger.h"

// The DOS services on a POSIX host: DOS names mapped to host paths; only
// regular files opened for reading; output files written under an
// unguessable temporary name (mode 0600) and put in place all together by
// the final step, keeping what the sysop set on the file they replace; the
// read-only attribute taken from the owner's write bit. An output's life is
// the ledger's (publish/output_ledger.h), which moves files with
// PosixMoves. Its members are defined by job: platform_posix.cc (start,
// reading, writing), outputs_posix.cc (creating, finishing and putting
// outputs in place), searches_posix.cc (searches, reading threads, the host's one platform) and
// name_facts_posix.cc (what is found of a name, for the sysop).
class PosixPlatform : public Platform, public ReadAheadHost {
 public:
  PosixPlatform();
  ~PosixPlatform() override;

  DosError OpenRead(const DosName& name, FileHandle* handle) override;
  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError CanCreate(const DosName& name, EarlierOutput* earlier) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t* count) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError PutFilesInPlace(DosName* failed) override;
  StepReport FinalStepReport() override { return ledger_.Report(); }
  std::vector<std::string> LinksAtOutputNames() override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  DirectoryKey OpenFileKey(FileHandle handle) override;
  DosError CreateEditText(std::string_view bytes, HostPathText* path) override;
  DosError RunEditor(std::string_view editor, const HostPathText& path, int* status) override;
  DosError ReadEditText(const HostPathText& path, std::string* bytes) override;
  void RemoveEditText(const HostPathText& path) override;
  void AbandonOpenFiles() override;
  bool GetEnvironment(const char* variable, BoundedText<255>* value) override;
  DosError FindFirst(const DosName& pattern, SearchRecord* record) override;
  DosError FindNext(SearchRecord* record) override;
  void FindClose(SearchRecord* record) override;
  void ClearScreen() override;
  ConsoleKind GetConsoleKind() override;
  ConsoleKind GetErrorKind() override;
  void ExamineName(const DosName& name, NameFacts* facts) override;
  void DescribeOutputPlace(const DosName& name, OutputPlace* place) override;
  // The host path of the run's own directory (NameFacts::working).
  void DescribeWorkingDirectory(HostPathText* host_path);
  void SetNotices(HostNotices* notices) override;
  bool InputIsTerminal() override { return !input_closed_ && isatty(0) == 1; }
  bool OutputsShareAFile() override;
  unsigned ConcurrentSearchLimit(unsigned run_handles) override;
  unsigned OnlineProcessors() override;
  bool InWorkingDirectory(const DosName& name) override;
  DirectoryKey WorkingDirectoryKey() override { return paths_.working(); }
  void SettleUnfinishedStep(bool repair) override;
  ReaderThread StartReader(std::function<void()> body) override;

  // Secures the standard handles (a closed one is held by /dev/null and
  // reports a bad handle) and finds the current drive. Call once before use.
  void Start();
  // Makes `host_path` the current directory and finds the current drive
  // again; for a program told where to work before it starts.
  DosError EnterDirectory(const char* host_path);
  // Which names are the run's outputs: its leftovers, and the listing of a
  // crowded own directory, are about those alone.
  void SetOutputNames(OutputNameTest is_output);
  // Makes room for `count` outputs at once, and gives the signal handlers
  // their ledger; once, before they are installed.
  void ReserveOutputs(int count);

 private:
  // The host path `name` stands for, as written (NameFacts::shown);
  // kDosInvalidDrive when its drive is not mapped.
  DosError DescribeName(const DosName& name, HostPathText* host_path);
  struct OpenFile {
    int fd = -1;
    int output = -1;      // an output: its record in the ledger
    KeptAttributes kept;  // an output: given to it when it is finished
    // An output that may repeat its earlier file: that file, open, and
    // read along as the output is written while the bytes agree.
    int earlier_fd = -1;
    // The earlier file may not be replaced (immutable, append-only): the
    // output fails unless it repeats that file.
    bool may_not_be_replaced = false;
  };
  // True when the earlier file at `path` is immutable or append-only.
  static bool MayNotBeReplaced(const std::string& path, const struct stat& status);
  // Tells that the earlier file of output `name`, of `status`, is another
  // user's and hands nothing on.
  void TellForeignFile(const DosName& name, const struct stat& status);

  // The host path an output `name` is created at, and what stands there;
  // a read-only file or a directory is refused. `note_new` remembers a
  // new name among the directory's.
  DosError ResolveOutput(const DosName& name, bool note_new, std::string* path, struct stat* status,
                         bool* exists);
  // False when the host path `path` surely does not pass through the working
  // directory: an absolute path that none of its names begins.
  bool MayLeadThroughWorkingDirectory(const std::string& path) const;
  DosError Register(int fd, int output, KeptAttributes kept, FileHandle* handle);
  // Removes the temporary of the output `output` and forgets it.
  void DropOutput(int output);
  // Where an output's bytes are now, and the file the run left there.
  struct WrittenFile {
    std::string path;
    FileIdentity identity;
  };
  // The output, finished or being written, that the DOS name `name` reaches,
  // by its name in the run's own directory (exactly, else in another letter
  // case when nothing stands at the name as written): `*found` and where it
  // is. The error of a status read that could not tell, else kDosOk.
  DosError FindWritten(std::string_view name, WrittenFile* written, bool* found);
  // Opens the output `written` for reading: only the very file the run left
  // there, never what the directory's owner put at its name since. The
  // descriptor, or -1 with errno set (EACCES for another file).
  static int OpenWritten(const WrittenFile& written);
  // Takes the directory of the output path `path` (OutputDirectories::Take),
  // forgetting the leftovers it clears from the run's own directory;
  // `fresh`: this call took it, so what stands in it may have changed.
  DosError TakeDirectory(const std::string& path, bool* fresh = nullptr);
  // True when the closed output `file`, whose temporary `temp_status`
  // describes, is its earlier file over again: the same bytes, and the
  // attributes it would be given are the ones that file has.
  // `earlier` gets that file's status.
  bool RepeatsEarlierFile(OpenFile* file, const struct stat& temp_status, struct stat* earlier);

  // The verified directories below the run's own, when they are held.
  VerifiedDirectories* Verified() { return hold_verified_ ? &verified_ : nullptr; }
  // The descriptor limit from which verified directories are held.
  static constexpr unsigned long kHoldVerifiedFrom = 1024;

  DosPathMapper paths_;
  VerifiedDirectories verified_;
  bool hold_verified_ = false;
  OutputDirectories output_directories_;
  HostNotices* notices_ = nullptr;
  SlotTable<OpenFile> files_{3};  // 0 to 2 are the standard handles
  SlotTable<PosixSearch> searches_;
  mode_t creation_mask_ = 022;
  PosixMoves moves_;
  OutputLedger ledger_{&moves_};
  OutputNameTest is_output_ = nullptr;
  bool console_closed_ = false;
  bool input_closed_ = false;
};

#endif  // KROVEVE_PLATFORM_POSIX_PLATFORM_POSIX_H_
