// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_DOS_CHECKED_IO_H_
#define KROVEVE_DOS_CHECKED_IO_H_

#include <cstddef>

#include "platform/platform.h"

// Reads exactly `size` bytes: a read that delivers fewer is kDosShortRead.
DosError ReadExact(Platform* platform, FileHandle handle, void* buffer, std::size_t size);

// Writes all `size` bytes: a write that takes fewer is kDosDiskFull.
DosError WriteAll(Platform* platform, FileHandle handle, const void* buffer, std::size_t size);

#endif  // KROVEVE_DOS_CHECKED_IO_H_
