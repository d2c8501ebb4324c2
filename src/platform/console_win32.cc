// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/console_win32.h"

#include <cstdlib>

#include "platform/temp_files_win32.h"

namespace {

// The console's output code page before the run set 437; 0 when it was
// never changed. Every way out puts it back: the console is the sysop's.
UINT g_saved_output_cp = 0;

void RestoreConsole() {
  if (g_saved_output_cp != 0) SetConsoleOutputCP(g_saved_output_cp);
}

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    RemoveAllTemporaries();
    RestoreConsole();
    ExitProcess(255);
  }
  return FALSE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  RemoveAllTemporaries();
  RestoreConsole();
  ExitProcess(3);  // never 0, and no dialog
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void InstallWindowsEndHandlers() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(OnCrash);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void KeepConsoleCodePage() {
  g_saved_output_cp = GetConsoleOutputCP();
  std::atexit(RestoreConsole);
}

void ClearConsole(HANDLE out) {
  SetConsoleOutputCP(437);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  COORD home = {0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}
