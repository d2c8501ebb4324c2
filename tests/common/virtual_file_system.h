#ifndef KROVEVE_TESTS_COMMON_VIRTUAL_FILE_SYSTEM_H_
#define KROVEVE_TESTS_COMMON_VIRTUAL_FILE_SYSTEM_H_

#include <map>
#include <string>
#include <vector>

#include "common/platform.h"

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
// an environment, standard input and the console. It logs what is opened,
// created, closed and searched, so tests can assert the order directly.
// Created files take their place only when closed, as on the real hosts.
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
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size,
                std::uint32_t* count) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  void AbandonOpenFiles() override;
  bool GetEnvironment(const char* variable, BoundedText<255>* value) override;
  DosError FindFirst(const DosName& pattern, std::uint8_t attribute_mask,
                     SearchRecord* record) override;
  DosError FindNext(SearchRecord* record) override;
  void FindClose(SearchRecord* record) override;
  void ClearScreen() override { log.push_back("clear"); }
  ConsoleKind GetConsoleKind() override { return console_kind; }
  DosError ChangeDirectory(const char*) override { return kDosOk; }

  std::map<std::string, VirtualFile> files;
  // Pattern -> what the search reports; an absent pattern is a missing path.
  std::map<std::string, std::vector<VirtualEntry>> searches;
  std::map<std::string, std::string> environment;
  std::string input;    // standard input
  std::string console;  // everything written to standard output
  std::string errors;   // everything written to standard error
  ConsoleKind console_kind = ConsoleKind::kRedirected;
  std::vector<std::string> log;
  int open_searches = 0;

 private:
  struct Handle {
    bool open = false;
    bool output = false;
    std::string name;
    std::string data;  // what an output has been given so far
    std::size_t position = 0;
    bool standard_input = false;
  };
  struct Search {
    std::vector<VirtualEntry> entries;
    std::size_t next = 0;
    bool active = false;
  };
  Handle* Lookup(FileHandle handle);
  DosError Next(SearchRecord* record);

  std::vector<Handle> handles_;
  std::vector<Search> search_state_;
  std::size_t input_position_ = 0;
};

// The operations a FaultyPlatform can fail, as a mask.
enum FaultOperation : unsigned {
  kFaultOpenRead = 1u << 0,
  kFaultCreate = 1u << 1,
  kFaultRead = 1u << 2,
  kFaultWrite = 1u << 3,
  kFaultClose = 1u << 4,
  kFaultFileSize = 1u << 5,
  kFaultFindFirst = 1u << 6,
  kFaultFindNext = 1u << 7,
  kFaultAll = 0xFF,
};

// Forwards to another platform and fails its Nth eligible call (an operation
// in the mask) with a chosen DOS error, once or from then on. The error
// kDosShortRead makes a read or write return half of what was asked instead;
// with it only reads and writes are eligible calls.
class FaultyPlatform : public Platform {
 public:
  explicit FaultyPlatform(Platform* inner) : inner_(inner) {}

  // Fails eligible call number `n` (1-based); 0 fails nothing.
  void FailCall(int n, DosError error, unsigned mask = kFaultAll, bool persistent = false) {
    fail_at_ = n;
    error_ = error;
    mask_ = mask;
    persistent_ = persistent;
  }
  int calls() const { return calls_; }
  bool fired() const { return fired_; }
  // The operation that failed first, e.g. "Create".
  const std::string& fired_operation() const { return fired_operation_; }

  DosError OpenRead(const DosName& name, FileHandle* handle) override;
  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size,
                std::uint32_t* count) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  void AbandonOpenFiles() override { inner_->AbandonOpenFiles(); }
  bool GetEnvironment(const char* variable, BoundedText<255>* value) override {
    return inner_->GetEnvironment(variable, value);
  }
  DosError FindFirst(const DosName& pattern, std::uint8_t attribute_mask,
                     SearchRecord* record) override;
  DosError FindNext(SearchRecord* record) override;
  void FindClose(SearchRecord* record) override { inner_->FindClose(record); }
  void ClearScreen() override { inner_->ClearScreen(); }
  ConsoleKind GetConsoleKind() override { return inner_->GetConsoleKind(); }
  DosError ChangeDirectory(const char* host_path) override {
    return inner_->ChangeDirectory(host_path);
  }

 private:
  // True when this call is to fail.
  bool Strike(unsigned operation, const char* name);

  Platform* inner_;
  int fail_at_ = 0;
  DosError error_ = 0;
  unsigned mask_ = kFaultAll;
  bool persistent_ = false;
  int calls_ = 0;
  bool fired_ = false;
  std::string fired_operation_;
};

#endif  // KROVEVE_TESTS_COMMON_VIRTUAL_FILE_SYSTEM_H_
