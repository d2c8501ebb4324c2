#ifndef KROVEVE_COMMON_CHECKED_IO_H_
#define KROVEVE_COMMON_CHECKED_IO_H_

#include <cstddef>

#include "common/platform.h"

// Reads exactly `size` bytes: a read that delivers fewer is kDosShortRead.
DosError ReadExact(Platform* platform, FileHandle handle, void* buffer, std::size_t size);

// Writes all `size` bytes: a write that takes fewer is kDosDiskFull.
DosError WriteAll(Platform* platform, FileHandle handle, const void* buffer, std::size_t size);

#endif  // KROVEVE_COMMON_CHECKED_IO_H_
