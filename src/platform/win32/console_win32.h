// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_CONSOLE_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_CONSOLE_WIN32_H_

#include <windows.h>

// Makes Ctrl-C, Ctrl-Break, closing the console and a crash end the run
// with the temporaries removed and the console as it was (status 255 for
// the keys, 3 for a crash), with no dialog box.
void InstallWindowsEndHandlers();

// Remembers the console's output code page, which ClearConsole sets to
// 437, and puts it back at every end of the process.
void KeepConsoleCodePage();

// The counterpart of video mode 3 on the console `out`: code page 437 and
// an empty screen.
void ClearConsole(HANDLE out);

#endif  // KROVEVE_PLATFORM_WIN32_CONSOLE_WIN32_H_
