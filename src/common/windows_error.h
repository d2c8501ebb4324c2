#ifndef KROVEVE_COMMON_WINDOWS_ERROR_H_
#define KROVEVE_COMMON_WINDOWS_ERROR_H_

#include <cstdint>

#include "common/dos_error.h"

// The DOS error number that stands for a Windows error code (GetLastError).
DosError WindowsError(std::uint32_t error_code);

#endif  // KROVEVE_COMMON_WINDOWS_ERROR_H_
