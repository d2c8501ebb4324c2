#ifndef KROVEVE_COMMON_POSIX_ERROR_H_
#define KROVEVE_COMMON_POSIX_ERROR_H_

#include "common/dos_error.h"

// The DOS error number that stands for a POSIX errno value.
DosError PosixError(int error_number);

#endif  // KROVEVE_COMMON_POSIX_ERROR_H_
