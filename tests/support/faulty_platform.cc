// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "faulty_platform.h"

bool FaultyPlatform::Strike(unsigned operation, const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((operation & mask_) == 0) return false;
  // Only a transfer can come back short.
  if (fault_ == Fault::kShortTransfer && (operation & (kFaultRead | kFaultWrite)) == 0) {
    return false;
  }
  ++calls_;
  operations_.push_back(name);
  bool strike = fail_at_ > 0 && (calls_ == fail_at_ || (persistent_ && calls_ > fail_at_));
  if (strike && !fired_) {
    fired_ = true;
    fired_operation_ = name;
  }
  return strike;
}

bool FaultyPlatform::StrikeWithError(unsigned operation, const char* name) {
  // Only a transfer can come back short, so a short fault never strikes here.
  return Strike(operation, name);
}

DosError FaultyPlatform::OpenRead(const DosName& name, FileHandle* handle) {
  if (StrikeWithError(kFaultOpenRead, "OpenRead")) return error_;
  DosError error = inner()->OpenRead(name, handle);
  if (error == kDosOk) {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_.insert(*handle);
  }
  return error;
}

DosError FaultyPlatform::Create(const DosName& name, FileHandle* handle) {
  if (StrikeWithError(kFaultCreate, "Create")) return error_;
  return inner()->Create(name, handle);
}

DosError FaultyPlatform::Read(FileHandle handle, void* buffer, std::uint32_t size,
                              std::uint32_t* count) {
  if (Strike(kFaultRead, "Read")) {
    *count = 0;
    if (fault_ == Fault::kError) return error_;
    return inner()->Read(handle, buffer, size / 2, count);
  }
  return inner()->Read(handle, buffer, size, count);
}

DosError FaultyPlatform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                               std::uint32_t* count) {
  if (Strike(kFaultWrite, "Write")) {
    *count = 0;
    if (fault_ == Fault::kError) return error_;
    return inner()->Write(handle, buffer, size / 2, count);
  }
  return inner()->Write(handle, buffer, size, count);
}

DosError FaultyPlatform::Close(FileHandle handle) {
  bool reading = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reading = reading_.erase(handle) > 0;
  }
  if (StrikeWithError(kFaultClose, "Close")) {
    // The handle is released whatever the result: a file opened for reading
    // is closed all the same. A failed close leaves an output with the inner
    // platform, unfinished: the run's end drops it, as the hosts drop an
    // output whose close failed.
    if (reading) inner()->Close(handle);
    return error_;
  }
  return inner()->Close(handle);
}

DosError FaultyPlatform::FileSize(FileHandle handle, std::uint64_t* size) {
  if (StrikeWithError(kFaultFileSize, "FileSize")) return error_;
  return inner()->FileSize(handle, size);
}

DosError FaultyPlatform::FindFirst(const DosName& pattern, SearchRecord* record) {
  if (StrikeWithError(kFaultFindFirst, "FindFirst")) {
    record->search = -1;
    return error_;
  }
  return inner()->FindFirst(pattern, record);
}

DosError FaultyPlatform::FindNext(SearchRecord* record) {
  if (StrikeWithError(kFaultFindNext, "FindNext")) return error_;
  return inner()->FindNext(record);
}

DosError FaultyPlatform::PutFilesInPlace(DosName* failed) {
  if (StrikeWithError(kFaultPutInPlace, "PutFilesInPlace")) {
    failed->Assign("KRO!1.000");
    return error_;
  }
  return inner()->PutFilesInPlace(failed);
}
