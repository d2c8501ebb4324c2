// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_DOS_RECORD_FILE_H_
#define KROVEVE_DOS_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

// Reads a file of fixed-size records, as DIR.LST is read: opened for
// reading, sized, read in exact blocks, closed. Once the file is open, a
// failure to size, read or close it ends the run as a fatal file error
// under the file's name.
class RecordReader {
 public:
  // Opens `name` for reading; the empty name (standard input) is refused as
  // a missing file. Returns the DOS error of the open: the caller decides
  // what it means.
  DosError Open(Platform* platform, std::string_view name);

  // The size of the file in bytes ("getting the size of NAME").
  std::uint64_t Size();

  // Reads exactly `size` bytes; fewer is error 100 ("reading NAME").
  void ReadExact(void* buffer, std::size_t size);

  // Closes the file ("closing NAME").
  void Close();

 private:
  Platform* platform_ = nullptr;
  FileHandle handle_ = kNoHandle;
  DosName name_;
};

#endif  // KROVEVE_DOS_RECORD_FILE_H_
