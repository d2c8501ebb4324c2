// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_PLATFORM_POSIX_STATUS_FAILURES_H_
#define KROVEVE_TESTS_PLATFORM_POSIX_STATUS_FAILURES_H_

#include <string>

// The status reads of the test binary that fail, as the machine can make
// them fail (EIO, ENOMEM, ...): by a descriptor (fstat), or by a name (stat,
// lstat, fstatat).
enum class StatusRead { kByDescriptor = 1, kByName = 2 };

// From now on, every status read of the kind `read` whose answer would be
// the file at `path` fails with `error_number`; 0 fails none.
void FailStatusReads(const std::string& path, StatusRead read, int error_number);

// Fails none again when it goes.
struct StatusFailureScope {
  StatusFailureScope(const std::string& path, StatusRead read, int error_number) {
    FailStatusReads(path, read, error_number);
  }
  ~StatusFailureScope() { FailStatusReads("", StatusRead::kByDescriptor, 0); }
  StatusFailureScope(const StatusFailureScope&) = delete;
  StatusFailureScope& operator=(const StatusFailureScope&) = delete;
};

#endif  // KROVEVE_TESTS_PLATFORM_POSIX_STATUS_FAILURES_H_
