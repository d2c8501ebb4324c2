// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_DOS_ERROR_H_
#define KROVEVE_BASE_DOS_ERROR_H_

#include <cstdint>
#include <string_view>

// The error numbers the DOS services (and the runtime above them) report.
// Batch files test the exit status against these, so they are kept as DOS had them.
using DosError = std::uint16_t;

inline constexpr DosError kDosOk = 0;
inline constexpr DosError kDosInvalidFunction = 1;  // a service this host does not have
inline constexpr DosError kDosFileNotFound = 2;
inline constexpr DosError kDosPathNotFound = 3;
inline constexpr DosError kDosTooManyOpenFiles = 4;
inline constexpr DosError kDosAccessDenied = 5;
inline constexpr DosError kDosInvalidHandle = 6;
inline constexpr DosError kDosNotEnoughMemory = 8;
inline constexpr DosError kDosInvalidData = 13;  // a text line with no end in sight
inline constexpr DosError kDosInvalidDrive = 15;
inline constexpr DosError kDosNoMoreFiles = 18;
inline constexpr DosError kDosLockViolation = 33;  // a lock held by another process
inline constexpr DosError kDosShortRead = 100;     // a block read delivered fewer bytes
inline constexpr DosError kDosDiskFull = 101;      // a write was cut short
inline constexpr DosError kDosWriteProtected = 150;
inline constexpr DosError kDosNotReady = 152;
inline constexpr DosError kDosIoFailure = 162;  // any other hardware or I/O failure

// True for the errors that say a file or directory is not there to be had:
// not found, no such path, an invalid drive, a drive not ready, access
// denied. A board lives with these (a missing download directory counts no
// files); any other error is a failure of the machine and ends the run.
inline constexpr bool IsUnavailable(DosError error) {
  return error == kDosFileNotFound || error == kDosPathNotFound || error == kDosAccessDenied ||
         error == kDosInvalidDrive || error == kDosNotReady;
}

// What an error number means, in words for the sysop.
inline constexpr std::string_view DosErrorWords(DosError error) {
  switch (error) {
    case kDosInvalidFunction:
      return "not a service of this host";
    case kDosFileNotFound:
      return "no such file";
    case kDosPathNotFound:
      return "no such directory";
    case kDosTooManyOpenFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "access denied (read-only, a directory, not a plain file, or a link in the run's own "
             "directory)";
    case kDosInvalidHandle:
      return "bad handle (a standard handle is closed)";
    case kDosNotEnoughMemory:
      return "not enough memory";
    case kDosInvalidDrive:
      return "invalid drive";
    case kDosInvalidData:
      return "a line with no end within 64 KiB: not a text file";
    case kDosLockViolation:
      return "the directory is locked by another process";
    case kDosShortRead:
      return "the file is shorter than its size said";
    case kDosDiskFull:
      return "the disk is full";
    case kDosWriteProtected:
      return "write-protected (a read-only file system)";
    case kDosNotReady:
      return "drive not ready";
    default:
      return "input/output error";
  }
}

#endif  // KROVEVE_BASE_DOS_ERROR_H_
