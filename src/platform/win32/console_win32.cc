// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/console_win32.h"

#include <cstdlib>
#include <string>

#include "platform/host_platform.h"
#include "platform/win32/temp_files_win32.h"
#include "publish/output_ledger.h"

namespace {

// The console's output code page before the run set 437; 0 when it was
// never changed. Every way out puts it back: the console is the sysop's.
UINT g_saved_output_cp = 0;

void RestoreConsole() {
  if (g_saved_output_cp != 0) SetConsoleOutputCP(g_saved_output_cp);
}

// What an interrupt says; the console's handler runs on a thread of its own.
InterruptLines g_interrupt_lines;

// Takes back what the run has not finished, after a final step under way
// on another thread has ended (a crash inside it, on its own thread, is let
// in); what is left of the tree.
TreeLeft TakeBack() {
  OutputsLock lock;
  if (OutputLedger* ledger = OutputLedger::ForSignals()) ledger->TakeBack();
  return OutputLedger::WhatSignalsFind();
}

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    const TreeLeft left = TakeBack();
    RestoreConsole();
    const std::string& line = g_interrupt_lines[left];
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    ExitProcess(255);
  }
  return FALSE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  TakeBack();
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

void SetInterruptLines(const InterruptLines& lines) { g_interrupt_lines = lines; }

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
