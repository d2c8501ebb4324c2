// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_
#define KROVEVE_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "publish/host_moves.h"
#include "publish/output_ledger.h"
#include "publish/pending_outputs.h"

// A file of the fake, by its exact DOS name. Names of one `node` (given
// when it is 0) are hard links of one file.
struct VirtualFile {
  std::string contents;
  bool read_only = false;
  bool directory = false;
  std::uint64_t node = 0;
};

// The fake's moves, over its files by exact name, in one directory (its
// only handle is 1) on one volume, with POSIX's error numbers. Any call can
// be made to fail, and the file system can lack the exchange and the links.
class VirtualMoves : public HostMoves {
 public:
  explicit VirtualMoves(std::map<std::string, VirtualFile>* files) : files_(files) {}

  // The call of that number (from 1, of every move below but Random and
  // the error helpers) fails with `fail_error`; 0: none.
  int fail_at = 0;
  int fail_error = 5;  // EIO
  // Fails the calls from fail_at on, not only that one.
  bool fail_from_then_on = false;
  // A file system without the exchange and the placing in one call, or
  // without hard links.
  bool refuse_exchange = false;
  bool refuse_links = false;
  // Swaps without an exchange as the Windows host does (SwapsThroughSpare).
  bool through_spare = false;
  int calls = 0;
  std::vector<std::string> log;  // every call, as "Name arguments"

  int Exchange(const char* a, const char* b) override;
  int PlaceNew(const char* from, const char* to) override;
  int Link(const char* from, const char* to) override;
  int Rename(const char* from, const char* to) override;
  int Remove(const char* name) override;
  int Look(const char* name, FileState* state) override;
  int OpenDirectory(const char* path, int* directory) override;
  void CloseDirectory(int) override {}
  int LookAtDirectory(int directory, FileState* state) override;
  int LookIn(int directory, const char* name, FileState* state) override;
  int RenameIn(int directory, const char* from, const char* to) override;
  int RemoveIn(int directory, const char* name) override;
  int WriteNewIn(int directory, const char* name, std::string_view bytes, bool* made) override;
  int ReadOwnIn(int directory, const char* name, std::size_t most, std::string* text) override;
  int ListIn(int directory, const std::function<void(const char* name)>& each) override;
  int SyncDirectory(int directory) override;
  int SyncFileSystem(int directory) override;
  void Random(std::uint8_t* bytes, std::size_t size) override;
  bool Is(int error, MoveRefusal refusal) const override;
  int ErrorFor(MoveRefusal refusal) const override;
  DosError ToDos(int error) const override;
  // Every name is a whole DOS name: the fake's pending outputs are found by
  // it, and its one directory holds them all.
  std::string_view Separators() const override { return ""; }
  bool SwapsThroughSpare() const override { return through_spare; }

  // The node of the file at `name`, given one if it has none.
  std::uint64_t NodeOf(VirtualFile* file);

 private:
  // Counts the call `what`; its injected failure, or 0.
  int Call(const std::string& what);
  std::map<std::string, VirtualFile>* files_;
  std::uint64_t next_node_ = 1000;
  std::uint64_t random_ = 0;
};

// One entry a fake directory search reports.
struct VirtualEntry {
  std::string name;
  std::uint8_t attribute = kAttrArchive;
  std::uint64_t size = 0;
};

// An in-memory platform: files by exact name, search results by exact pattern,
// the outputs not yet in place seen at their names (in another letter case
// too) and in the working directory's searches, as on the real hosts,
// an environment, standard input and the console. It logs what is opened,
// created, closed and searched, so tests can assert the order directly.
// A created file is finished when closed (the run reads its new content)
// and takes its place at PutFilesInPlace, as on the real hosts; one whose
// bytes are the earlier file's is dropped when closed, the earlier file kept.
class VirtualFileSystem : public Platform {
 public:
  void AddFile(const std::string& name, const std::string& contents, bool read_only = false) {
    files[name] = VirtualFile{contents, read_only, false};
  }
  // Number of files still open (standard input not counted).
  int OpenCount() const;
  // Contents of a committed file; "<none>" when it does not exist.
  std::string Contents(const std::string& name) const;

  DosError OpenRead(const DosName& name, FileHandle* handle) override;
  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError CanCreate(const DosName& name, EarlierOutput* earlier) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t* count) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError PutFilesInPlace(DosName* failed) override;
  StepReport FinalStepReport() override { return ledger_.Report(); }
  // Makes this fake's ledger the one an interrupt would find, as a host's is.
  void InstallLedgerForSignals() { ledger_.InstallForSignals(); }
  // Which names are outputs, for removing an earlier tree's; none when null.
  OutputNameTest is_output = nullptr;
  // The moves of the final step, with their failure injection.
  VirtualMoves moves{&files};
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  DirectoryKey OpenFileKey(FileHandle handle) override;
  void AbandonOpenFiles() override;
  bool GetEnvironment(const char* variable, BoundedText<255>* value) override;
  DosError FindFirst(const DosName& pattern, SearchRecord* record) override;
  DosError FindNext(SearchRecord* record) override;
  void FindClose(SearchRecord* record) override;
  void ClearScreen() override { log.push_back("clear"); }
  ConsoleKind GetConsoleKind() override { return console_kind; }
  ConsoleKind GetErrorKind() override { return error_kind; }
  // The fake's host path is "/fake/" and the name; a drive letter in
  // `unmapped_drives` is not mapped.
  // The fake finds `name_facts` at every name, with the path it stands for.
  void ExamineName(const DosName& name, NameFacts* facts) override {
    *facts = name_facts;
    facts->unmapped_drive = DescribeName(name, &facts->shown) == kDosInvalidDrive;
    facts->working.Assign("/fake");
  }
  NameFacts name_facts;
  // The notices the platform's user installed.
  void SetNotices(HostNotices* installed) override { notices = installed; }
  HostNotices* notices = nullptr;
  // The fake tells `output_place` of every name.
  void DescribeOutputPlace(const DosName&, OutputPlace* place) override { *place = output_place; }
  // The directory of a pattern without a directory part.
  DirectoryKey WorkingDirectoryKey() override;
  OutputPlace output_place;
  bool InputIsTerminal() override { return input_terminal; }
  bool OutputsShareAFile() override { return outputs_shared; }
  std::map<std::string, VirtualFile> files;
  // False: a search of the working directory shows only its entries, none
  // of the outputs not yet in place.
  bool shows_pending_outputs = true;
  // Pattern -> what the search reports; an absent pattern is a missing path.
  // A pattern without a directory part searches the working directory.
  std::map<std::string, std::vector<VirtualEntry>> searches;
  // A search's directory is the one its pattern spells (in upper case),
  // unless named here as another spelling of a directory, as a link is.
  std::map<std::string, std::string> same_directory;
  // The volume and node the host gives a directory (as spelt after
  // same_directory); any other is on volume 1, its node a hash of its name.
  std::map<std::string, DirectoryKey> directory_keys;
  // A file name -> the name of the file it is another spelling of, as a
  // link or a path through ".." is; OpenFileKey tells them as one file.
  std::map<std::string, std::string> same_file;
  std::map<std::string, std::string> environment;
  std::string input;    // standard input
  std::string console;  // everything written to standard output
  std::string errors;   // everything written to standard error
  std::string unmapped_drives;
  bool input_terminal = false;
  bool outputs_shared = false;  // the console and the errors are one log
  ConsoleKind console_kind = ConsoleKind::kRedirected;
  ConsoleKind error_kind = ConsoleKind::kRedirected;
  bool read_only_directory = false;  // CanCreate refuses every name
  std::vector<std::string> log;
  int entries_read = 0;  // entries handed out by the searches
  int open_searches = 0;

 private:
  // "/fake/" and the name; kDosInvalidDrive for an unmapped drive.
  DosError DescribeName(const DosName& name, HostPathText* host_path);
  struct Handle {
    bool open = false;
    bool output = false;
    int record = -1;  // an output's in the ledger
    std::string name;
    std::string data;  // what an output has been given so far, or a snapshot read
    std::size_t position = 0;
    bool standard_input = false;
    bool snapshot = false;  // reads `data`: an output's new content
  };
  // The content of the output `name` being written, or finished and not yet
  // in place; null when there is none.
  const std::string* Written(const std::string& name);
  // What stands at `name`, as the ledger is told it.
  FileState StateOf(const std::string& name);
  // As many outputs at once as the largest board of a test has.
  static constexpr int kMostOutputs = 4096;
  // The outputs' life, as on the real hosts; its records hold the handle's
  // index while written.
  OutputLedger ledger_{&moves};
  std::vector<std::string> finished_;  // the changed outputs, in the order closed
  struct Search {
    std::vector<VirtualEntry> entries;
    std::size_t next = 0;
    bool active = false;
    OverlaidSearch overlay;  // for a search of the working directory
  };
  Handle* Lookup(FileHandle handle);
  DosError Next(SearchRecord* record);

  std::vector<Handle> handles_;
  std::vector<Search> search_state_;
  std::size_t input_position_ = 0;
};

#endif  // KROVEVE_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_
