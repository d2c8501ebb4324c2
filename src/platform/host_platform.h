// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_HOST_PLATFORM_H_
#define KROVEVE_PLATFORM_HOST_PLATFORM_H_

#include "platform/platform.h"
#include "platform/read_ahead_host.h"

// The platform of the OS the program was built for, made ready for a run:
// standard handles secured and the interrupt keys set to end the run with
// status 255, dropping the files still being written. One per process.
// `is_output` tells the names the program writes its outputs under, and
// `outputs` how many it may write in one run (each is kept as a temporary
// until the run puts them all in place), for a program that writes any.
// `*read_ahead`, if given, gets the threads, processors and limits of the
// host, for reading the board ahead on threads through this platform.
Platform* StartHostPlatform(OutputNameTest is_output = nullptr, unsigned outputs = 0,
                            ReadAheadHost** read_ahead = nullptr);

// Has an interrupt of the started host platform write the one of `lines`
// that tells what it left (a host may keep only its first 512 bytes);
// before this, an interrupt says nothing.
void SetInterruptLines(const InterruptLines& lines);

// Makes `host_path` (a path of the host, not a DOS name) the current
// directory of the started host platform; for a program given the directory
// to work in on its command line.
DosError EnterHostDirectory(const char* host_path);

#endif  // KROVEVE_PLATFORM_HOST_PLATFORM_H_
