// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_TERMINAL_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_TERMINAL_POSIX_H_

#include "platform/platform.h"

// What the standard handle `fd` is on a POSIX host: redirected (or closed),
// or a terminal whose locale (LC_ALL, LC_CTYPE, LANG) says UTF-8 or not.
ConsoleKind PosixConsoleKind(int fd, bool closed);

// Homes the cursor and erases a terminal of the ANSI family; nothing for a
// redirected console or a dumb terminal.
void ClearPosixScreen(ConsoleKind kind);

#endif  // KROVEVE_PLATFORM_POSIX_TERMINAL_POSIX_H_
