// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_
#define KROVEVE_TESTS_SUPPORT_VIRTUAL_FILE_SYSTEM_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "publish/pending_outputs.h"
#include "platform/platform.h"

// A file of the fake, by its exact DOS name.
struct VirtualFile {
  std::string contents;
  bool read_only = false;
  bool directory = false;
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
  std::vector<LeftBehind> EarlierFilesLeft() override { return {}; }
  std::vector<std::string> StaleOutputsRemoved() override { return stale_removed_; }
  OutputTally FilesPutInPlace() override { return tally_; }
  // Which names are outputs, for removing an earlier tree's; none when null.
  OutputNameTest is_output = nullptr;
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
  DosError DescribeName(const DosName& name, HostPathText* host_path) override;
  // The fake finds `name_facts` at every name.
  void ExamineName(const DosName&, NameFacts* facts) override { *facts = name_facts; }
  NameFacts name_facts;
  // The notices the platform's user installed.
  void SetNotices(HostNotices* installed) override { notices = installed; }
  HostNotices* notices = nullptr;
  // The fake tells `output_place` of every name.
  void DescribeOutputPlace(const DosName&, OutputPlace* place) override { *place = output_place; }
  void DescribeWorkingDirectory(HostPathText* host_path) override { host_path->Assign("/fake"); }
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
  struct Handle {
    bool open = false;
    bool output = false;
    std::string name;
    std::string data;  // what an output has been given so far, or a snapshot read
    std::size_t position = 0;
    bool standard_input = false;
    bool snapshot = false;  // reads `data`: an output's new content
  };
  // The content of the output `name` being written, or finished and not yet
  // in place; null when there is none.
  const std::string* Written(const std::string& name) const;
  std::vector<std::pair<std::string, std::string>> finished_;  // in the order closed
  std::vector<std::string> written_;  // every output created, until put in place
  // Keyed by the handle's index while written, by finished_'s once closed.
  PendingOutputs pending_;
  std::vector<std::string> stale_removed_;
  OutputTally tally_;  // of the last PutFilesInPlace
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
