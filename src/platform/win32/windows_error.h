// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_WINDOWS_ERROR_H_
#define KROVEVE_PLATFORM_WIN32_WINDOWS_ERROR_H_

#include <cstdint>

#include "base/dos_error.h"

// The DOS error number that stands for a Windows error code (GetLastError).
DosError WindowsError(std::uint32_t error_code);

#endif  // KROVEVE_PLATFORM_WIN32_WINDOWS_ERROR_H_
