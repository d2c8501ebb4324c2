// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/posix_error.h"

#include <cerrno>

// Folds many errno values into fewer DOS errors, so the cause cannot be read back: EEXIST and
// EISDIR both give kDosAccessDenied. ENOENT gives kDosFileNotFound even when a directory is
// missing, so a caller wanting kDosPathNotFound must convert it. Unlisted values become
// kDosIoFailure, never success.
DosError PosixError(int error_number) {
  switch (error_number) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    case EROFS:
      return kDosWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDosNotReady;
    default:
      return kDosIoFailure;
  }
}
