// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/dry_run_platform.h"

DosError DryRunPlatform::Create(const DosName&, FileHandle* handle) {
  *handle = next_dropped_++;
  return kDosOk;
}

DosError DryRunPlatform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                               std::uint32_t* count) {
  if (!IsDropped(handle)) return PlatformWrapper::Write(handle, buffer, size, count);
  *count = size;
  return kDosOk;
}

DosError DryRunPlatform::Close(FileHandle handle) {
  return IsDropped(handle) ? kDosOk : PlatformWrapper::Close(handle);
}

DosError DryRunPlatform::FileSize(FileHandle handle, std::uint64_t* size) {
  if (!IsDropped(handle)) return PlatformWrapper::FileSize(handle, size);
  *size = 0;
  return kDosOk;
}
