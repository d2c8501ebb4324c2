// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/console.h"

#include "base/byte_buffer.h"
#include "base/cp437.h"
#include "dos/checked_io.h"
#include "dos/run_end.h"

// Collects report text in a fixed buffer and sends it to the console handle, converted for a
// terminal or unchanged when redirected. Both flushes go through WritePending: Flush turns its
// error into the end of the run, FlushQuietly drops it.
std::string ForConsoleKind(std::string_view bytes, ConsoleKind kind) {
  if (kind == ConsoleKind::kRedirected) return std::string(bytes);
  return TerminalText(bytes, kind == ConsoleKind::kUtf8Terminal,
                      kind == ConsoleKind::kCp437Terminal);
}

void Console::Write(std::string_view text) {
  AppendBuffered(buffer_, &size_, text, [this] { Flush(); });
}

void Console::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
  Flush();
}

DosError Console::WritePending() {
  if (size_ == 0) return kDosOk;
  DosError error;
  if (kind_ != ConsoleKind::kRedirected) {
    std::string text = ForConsoleKind(std::string_view(buffer_, size_), kind_);
    error = WriteAll(platform_, kConsoleHandle, text.data(), text.size());
  } else {
    error = WriteAll(platform_, kConsoleHandle, buffer_, size_);
  }
  // Emptied even after a failed write, so a later FlushQuietly does not send the same bytes again.
  size_ = 0;
  return error;
}

void Console::Flush() {
  DosError error = WritePending();
  if (error != kDosOk) FailFileOperation(error, "writing", "the console");
}

void Console::FlushQuietly() { (void)WritePending(); }
