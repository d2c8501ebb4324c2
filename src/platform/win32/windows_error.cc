// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/windows_error.h"

// The codes are spelled out rather than taken from <windows.h> so that the
// table is tested on every host; they are Windows' own numbers.
DosError WindowsError(std::uint32_t error_code) {
  switch (error_code) {
    case 0:
      return kDosOk;
    case 2:  // ERROR_FILE_NOT_FOUND
      return kDosFileNotFound;
    case 3:    // ERROR_PATH_NOT_FOUND
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 206:  // ERROR_FILENAME_EXCED_RANGE
    case 267:  // ERROR_DIRECTORY
      return kDosPathNotFound;
    case 4:  // ERROR_TOO_MANY_OPEN_FILES
      return kDosTooManyOpenFiles;
    case 5:    // ERROR_ACCESS_DENIED
    case 32:   // ERROR_SHARING_VIOLATION
    case 33:   // ERROR_LOCK_VIOLATION
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return kDosAccessDenied;
    case 6:  // ERROR_INVALID_HANDLE
      return kDosInvalidHandle;
    case 8:   // ERROR_NOT_ENOUGH_MEMORY
    case 14:  // ERROR_OUTOFMEMORY
      return kDosNotEnoughMemory;
    case 15:  // ERROR_INVALID_DRIVE
      return kDosInvalidDrive;
    case 18:  // ERROR_NO_MORE_FILES
      return kDosNoMoreFiles;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return kDosDiskFull;
    case 19:  // ERROR_WRITE_PROTECT
      return kDosWriteProtected;
    case 21:  // ERROR_NOT_READY
      return kDosNotReady;
    default:
      return kDosIoFailure;
  }
}
