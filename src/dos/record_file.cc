// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/record_file.h"

#include "dos/checked_io.h"
#include "dos/run_end.h"

// Reads a file through one handle, kept from Open to Close. Open hands its error back; later
// failures go to FailFileOperation, which throws. The other methods need a successful Open first.
DosError RecordReader::Open(Platform* platform, std::string_view name) {
  platform_ = platform;
  name_ = DosName(name);
  handle_ = kNoHandle;
  if (name_.empty()) return kDosFileNotFound;
  return platform->OpenRead(name_, &handle_);
}

std::uint64_t RecordReader::Size() {
  std::uint64_t size = 0;
  DosError error = platform_->FileSize(handle_, &size);
  if (error != kDosOk) FailFileOperation(error, "getting the size of", name_.view());
  return size;
}

void RecordReader::ReadExact(void* buffer, std::size_t size) {
  // The leading :: picks the free function; without it the name would mean this method.
  DosError error = ::ReadExact(platform_, handle_, buffer, size);
  if (error != kDosOk) FailFileOperation(error, "reading", name_.view());
}

void RecordReader::Close() {
  FileHandle handle = handle_;
  // Cleared before the close, as a failure throws.
  handle_ = kNoHandle;
  DosError error = platform_->Close(handle);
  if (error != kDosOk) FailFileOperation(error, "closing", name_.view());
}
