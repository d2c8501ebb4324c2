// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_DOS_CONSOLE_H_
#define KROVEVE_DOS_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/platform_wrapper.h"

// The console report on standard output, in code page 437, exactly as it is
// when redirected. On a terminal, control bytes other than CR, LF and the
// bell are shown as their CP437 glyphs (UTF-8) or "?", so a board's text
// cannot drive the terminal; on a UTF-8 terminal bytes from 0x80 up are
// shown as their CP437 characters (the 0xF9 dot as "\u2219"). Text is
// collected and written at
// each line end, before standard input is waited on, and at the end of the
// run, so a line is never split over writes needlessly. A failed write ends
// the run as a fatal file error.
// `bytes` as a standard handle of `kind` is to get them: unchanged when
// redirected, made safe for a terminal otherwise (see TerminalText).
// A log (kUtf8Log) gets UTF-8 with LF line ends and no bell.
std::string ForConsoleKind(std::string_view bytes, ConsoleKind kind);

// True when `kind` takes text in UTF-8.
inline bool TakesUtf8(ConsoleKind kind) {
  return kind == ConsoleKind::kUtf8Terminal || kind == ConsoleKind::kUtf8Log;
}

// `line`, one line of standard error for a handle of `kind`: made safe as
// the console is, with a CR or LF of its text shown (see LineEndsShown).
std::string ForErrorLine(std::string_view line, ConsoleKind kind);

// The standard handles as KROVEVE_CONSOLE asks: "utf-8" writes UTF-8 text
// with LF line ends, no bell and no screen clearing, for a log or a journal
// that Linux tools read; "dos" gives the DOS bytes even on a terminal (its
// control bytes still shown as "?"); unset, each handle is written as what
// it is connected to. Any other value is told by unknown(), and ignored.
class ChosenConsole : public PlatformWrapper {
 public:
  explicit ChosenConsole(Platform* inner);

  // The value of KROVEVE_CONSOLE that is no choice; empty when there is none.
  const std::string& unknown() const { return unknown_; }
  // The warning for unknown(), with the program's name left to the caller.
  std::string UnknownWarning() const;

  ConsoleKind GetConsoleKind() override { return Chosen(PlatformWrapper::GetConsoleKind()); }
  ConsoleKind GetErrorKind() override { return Chosen(PlatformWrapper::GetErrorKind()); }
  void ClearScreen() override;

 private:
  enum class Choice { kAsConnected, kUtf8, kDos };
  ConsoleKind Chosen(ConsoleKind connected) const;

  Choice choice_ = Choice::kAsConnected;
  std::string unknown_;
};

class Console {
 public:
  explicit Console(Platform* platform) : platform_(platform), kind_(platform->GetConsoleKind()) {}

  // Adds bytes without a line end.
  void Write(std::string_view text);
  // Adds bytes and CR LF, then writes the line out.
  void WriteLine(std::string_view text);
  // Writes out what has been collected.
  void Flush();
  // Writes out what it can and reports no failure; for the last words of a run.
  void FlushQuietly();

  // Before a line on standard error that goes to the same file: writes out
  // what is collected, so the file keeps the order things happened in, and
  // tells whether the console's line is left unfinished there, once per
  // such line (the caller then ends it). A failed write ends the run at the
  // next Flush.
  bool WriteOutBeforeMessage();

 private:
  static constexpr std::size_t kBufferSize = 1024;
  DosError WritePending();

  Platform* platform_;
  ConsoleKind kind_;
  char buffer_[kBufferSize];
  std::size_t size_ = 0;
  bool line_open_ = false;      // the last byte written out ends no line
  DosError deferred_ = kDosOk;  // a failed write, for the next Flush
};

#endif  // KROVEVE_DOS_CONSOLE_H_
