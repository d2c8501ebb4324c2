// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_POSIX_ERROR_H_
#define KROVEVE_PLATFORM_POSIX_POSIX_ERROR_H_

#include "base/dos_error.h"

// The DOS error number that stands for a POSIX errno value.
DosError PosixError(int error_number);

#endif  // KROVEVE_PLATFORM_POSIX_POSIX_ERROR_H_
