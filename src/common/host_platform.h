#ifndef KROVEVE_COMMON_HOST_PLATFORM_H_
#define KROVEVE_COMMON_HOST_PLATFORM_H_

#include "common/platform.h"

// The platform of the OS the program was built for, made ready for a run:
// standard handles secured and the interrupt keys set to end the run with
// status 255, dropping the files still being written. One per process.
Platform* StartHostPlatform();

#endif  // KROVEVE_COMMON_HOST_PLATFORM_H_
