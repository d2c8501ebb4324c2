// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_SUPPORT_FAULTY_PLATFORM_H_
#define KROVEVE_TESTS_SUPPORT_FAULTY_PLATFORM_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/platform_wrapper.h"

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
  kFaultPutInPlace = 1u << 8,
  kFaultAll = 0x1FF,
};

// What a failed call does.
enum class Fault {
  kError,          // returns the chosen DOS error
  kShortTransfer,  // a read or write moves half of what was asked, and succeeds
};

// A fault to inject: what the call does, and the error it returns.
struct FaultKind {
  Fault fault = Fault::kError;
  DosError error = kDosOk;  // for kError
};

// Shown by the test runner, e.g. "error 5" or "a short transfer".
inline std::string FaultName(const FaultKind& kind) {
  return kind.fault == Fault::kShortTransfer ? "a short transfer"
                                             : "error " + std::to_string(kind.error);
}

// Forwards to another platform and fails its Nth eligible call (an operation
// in the mask), once or from then on. For kShortTransfer only reads and
// writes are eligible calls. Safe across threads: the calls are counted in
// the order they arrive.
class FaultyPlatform : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  // Injects `kind` into eligible call number `n` (1-based); 0 fails nothing.
  void Inject(int n, FaultKind kind, unsigned mask = kFaultAll, bool persistent = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_at_ = n;
    fault_ = kind.fault;
    error_ = kind.error;
    mask_ = mask;
    persistent_ = persistent;
  }
  // Fails every eligible call about `subject` (a file's name, or a search's
  // pattern) with `kind`, whenever it comes: the same fault as failing one
  // call, met by name rather than by number.
  // With `occurrence`, only that call about it (1-based) fails.
  void InjectFor(const std::string& subject, FaultKind kind, unsigned mask = kFaultAll,
                 int occurrence = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_at_ = 0;
    fail_subject_ = subject;
    fail_occurrence_ = occurrence;
    fault_ = kind.fault;
    error_ = kind.error;
    mask_ = mask;
  }
  // Fails eligible call number `n` (1-based) with `error`; 0 fails nothing.
  void FailCall(int n, DosError error, unsigned mask = kFaultAll, bool persistent = false) {
    Inject(n, {Fault::kError, error}, mask, persistent);
  }

  int calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool fired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }
  // The operation that failed first, e.g. "Create".
  std::string fired_operation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_operation_;
  }
  // What the call that failed first was about: the name of its file (the
  // console as "the console", standard error as "standard error"), or its
  // search's pattern.
  std::string fired_subject() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_subject_;
  }
  // The operation of the call that failed first, as a mask of one bit.
  unsigned fired_mask() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_mask_;
  }
  // The thread that made the call that failed first.
  std::thread::id fired_thread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_thread_;
  }
  // Which of its thread's calls of its operation about its subject it was
  // (1-based).
  int fired_occurrence() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_occurrence_;
  }
  // The operation of every eligible call so far, in order.
  std::vector<std::string> operations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return operations_;
  }

  DosError OpenRead(const DosName& name, FileHandle* handle) override;
  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t* count) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  DosError FindFirst(const DosName& pattern, SearchRecord* record) override;
  DosError FindNext(SearchRecord* record) override;
  DosError PutFilesInPlace(DosName* failed) override;

 private:
  // True when this call is to fail.
  bool Strike(unsigned operation, const char* name, const std::string& subject);
  // The subject of a call on `handle` or on the search `search`.
  std::string HandleSubject(FileHandle handle) const;
  std::string SearchSubject(const SearchRecord& record) const;

  mutable std::mutex mutex_;
  int fail_at_ = 0;
  Fault fault_ = Fault::kError;
  DosError error_ = kDosOk;
  unsigned mask_ = kFaultAll;
  bool persistent_ = false;
  int calls_ = 0;
  bool fired_ = false;
  std::string fired_operation_;
  std::string fired_subject_;
  std::string fail_subject_;
  int fail_occurrence_ = 0;
  unsigned fired_mask_ = 0;
  std::thread::id fired_thread_;
  int fired_occurrence_ = 0;
  // Calls so far by thread, operation and subject.
  std::map<std::tuple<std::thread::id, std::string, std::string>, int> occurrences_;
  std::map<FileHandle, std::string> handle_names_;
  std::map<int, std::string> search_patterns_;
  std::vector<std::string> operations_;
  std::set<FileHandle> reading_;  // handles opened for reading, still open
};

#endif  // KROVEVE_TESTS_SUPPORT_FAULTY_PLATFORM_H_
