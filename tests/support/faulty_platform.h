// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_SUPPORT_FAULTY_PLATFORM_H_
#define KROVEVE_TESTS_SUPPORT_FAULTY_PLATFORM_H_

#include <string>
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
  kFaultAll = 0xFF,
};

// What a failed call does.
enum class Fault {
  kError,          // returns the chosen DOS error
  kShortTransfer,  // a read or write moves half of what was asked, and succeeds
};

// Forwards to another platform and fails its Nth eligible call (an operation
// in the mask), once or from then on. For kShortTransfer only reads and
// writes are eligible calls.
class FaultyPlatform : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  // Fails eligible call number `n` (1-based) with `error`; 0 fails nothing.
  void FailCall(int n, DosError error, unsigned mask = kFaultAll, bool persistent = false) {
    Plan(n, Fault::kError, error, mask, persistent);
  }
  // Cuts eligible call number `n` (1-based) short.
  void ShortenCall(int n, unsigned mask = kFaultAll, bool persistent = false) {
    Plan(n, Fault::kShortTransfer, kDosOk, mask, persistent);
  }

  int calls() const { return calls_; }
  bool fired() const { return fired_; }
  // The operation that failed first, e.g. "Create".
  const std::string& fired_operation() const { return fired_operation_; }
  // The operation of every eligible call so far, in order.
  const std::vector<std::string>& operations() const { return operations_; }

  DosError OpenRead(const DosName& name, FileHandle* handle) override;
  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size, std::uint32_t* count) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  DosError FindFirst(const DosName& pattern, SearchRecord* record) override;
  DosError FindNext(SearchRecord* record) override;

 private:
  void Plan(int n, Fault fault, DosError error, unsigned mask, bool persistent) {
    fail_at_ = n;
    fault_ = fault;
    error_ = error;
    mask_ = mask;
    persistent_ = persistent;
  }
  // True when this call is to fail.
  bool Strike(unsigned operation, const char* name);
  // True when this call is to fail with the error (not a short transfer).
  bool StrikeWithError(unsigned operation, const char* name);

  int fail_at_ = 0;
  Fault fault_ = Fault::kError;
  DosError error_ = kDosOk;
  unsigned mask_ = kFaultAll;
  bool persistent_ = false;
  int calls_ = 0;
  bool fired_ = false;
  std::string fired_operation_;
  std::vector<std::string> operations_;
};

#endif  // KROVEVE_TESTS_SUPPORT_FAULTY_PLATFORM_H_
