// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_DRIVE_MAP_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_DRIVE_MAP_WIN32_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The board's drives: KROVEVE_DRIVE_X names the folder that holds drive X:,
// with the rules of the POSIX hosts. A name on a mapped drive, or one from
// its root while the working folder lies in a mapped drive, is put under
// that folder, "." and ".." taken as DOS takes them (never above the
// drive's root); any other name is the OS's own.
class DriveMap {
 public:
  // Reads the drives' variables and finds the current drive; call again
  // when the working folder changes.
  void Start();

  // The host path of `name` (code page 437, ending at a NUL).
  std::wstring HostName(const DosName& name) const;

 private:
  static std::wstring FullPath(const std::wstring& path);
  // `rest` under `root`, or relative when `root` is empty (then climbing at
  // most `climb` levels, as far as the current drive's root).
  static std::wstring UnderRoot(const std::wstring& root, std::string_view rest, std::size_t climb);

  std::wstring roots_[26];
  int current_ = -1;
  std::size_t current_depth_ = 0;
};

#endif  // KROVEVE_PLATFORM_WIN32_DRIVE_MAP_WIN32_H_
