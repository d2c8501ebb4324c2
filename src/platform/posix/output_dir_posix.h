// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_OUTPUT_DIR_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_OUTPUT_DIR_POSIX_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"
#include "base/lock_wait.h"
#include "platform/platform.h"
#include "platform/posix/open_input_posix.h"
#include "publish/temp_name.h"

// A temporary name for the output `final_path` (see temp_name.h), with
// `mark`, drawn from the kernel's randomness: nobody can guess it ahead.
std::string TemporaryNameFor(const std::string& final_path, std::string_view mark = kTemporaryMark);

// The directories a run writes in. Each is locked (flock on the directory
// itself, so no file is added) for the rest of the run, so a second run in
// the same directory waits for the first, telling the platform's notices so, for
// at most KROVEVE_LOCK_WAIT seconds: anyone who can read a directory can
// lock it. Once held, it is cleared of the temporary files of earlier runs
// that were killed outright (the names this program and kroveve-levels
// make, nothing else). A
// file system without locks is used unlocked, and then nothing is cleared,
// since another run may be using its temporaries.
class OutputDirectories {
 public:
  OutputDirectories() = default;
  OutputDirectories(const OutputDirectories&) = delete;
  OutputDirectories& operator=(const OutputDirectories&) = delete;
  ~OutputDirectories();

  // Which names are outputs, for telling the program's own leftovers.
  void SetOutputNames(OutputNameTest is_output) { is_output_ = is_output; }
  // Where the waits are told; null: untold.
  void SetNotices(HostNotices* notices) { notices_ = notices; }
  // Takes the directory of `file_path` (a host path) unless it is held;
  // kDosLockViolation when its lock stayed held for the whole wait. The
  // leftovers it clears go to `*cleared`, if given, and the directory's
  // identity to `*cleared_in`.
  DosError Take(const std::string& file_path, std::vector<std::string>* cleared = nullptr,
                DirectoryKey* cleared_in = nullptr);
  // "." names another directory from now on.
  void WorkingDirectoryChanged() { working_held_ = false; }

 private:
  struct Held {
    dev_t device;
    ino_t inode;
    int fd;
  };
  std::vector<Held> held_;
  bool working_held_ = false;  // "." is among them
  OutputNameTest is_output_ = nullptr;
  HostNotices* notices_ = nullptr;
};

#endif  // KROVEVE_PLATFORM_POSIX_OUTPUT_DIR_POSIX_H_
