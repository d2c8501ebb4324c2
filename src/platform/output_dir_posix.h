// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_OUTPUT_DIR_POSIX_H_
#define KROVEVE_PLATFORM_OUTPUT_DIR_POSIX_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// A temporary name for the output `final_path` (see temp_name.h), drawn
// from the kernel's randomness: nobody can guess it ahead.
std::string TemporaryNameFor(const std::string& final_path);

// The directories a run writes in. Each is locked (flock on the directory
// itself, so no file is added) for the rest of the run, so a second run in
// the same directory waits for the first and says so on standard error; once
// held, it is cleared of the temporary files of earlier runs that were
// killed outright. A file system without locks is used unlocked, and then
// nothing is cleared, since another run may be using its temporaries.
class OutputDirectories {
 public:
  OutputDirectories() = default;
  OutputDirectories(const OutputDirectories&) = delete;
  OutputDirectories& operator=(const OutputDirectories&) = delete;
  ~OutputDirectories();

  // Takes the directory of `file_path` (a host path) unless it is held.
  void Take(const std::string& file_path);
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
};

#endif  // KROVEVE_PLATFORM_OUTPUT_DIR_POSIX_H_
