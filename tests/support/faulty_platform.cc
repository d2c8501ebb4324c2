// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "faulty_platform.h"

bool FaultyPlatform::Strike(unsigned operation, const char* name) {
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
  return Strike(operation, name) && fault_ == Fault::kError;
}

DosError FaultyPlatform::OpenRead(const DosName& name, FileHandle* handle) {
  if (StrikeWithError(kFaultOpenRead, "OpenRead")) return error_;
  return inner()->OpenRead(name, handle);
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
  // A failed close leaves the file with the inner platform, unfinished: the
  // run's end drops it, as the hosts drop an output whose close failed.
  if (StrikeWithError(kFaultClose, "Close")) return error_;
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
