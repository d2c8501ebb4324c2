// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/console.h"

#include "base/ascii.h"
#include "base/byte_buffer.h"
#include "base/cp437.h"
#include "dos/checked_io.h"
#include "dos/run_end.h"

namespace {

// `text` without its CR and bell bytes: a log's lines end in LF alone, and
// a bell in a log only hides the text from grep.
std::string WithoutCrAndBell(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\a'; });
  return text;
}

}  // namespace

std::string ForConsoleKind(std::string_view bytes, ConsoleKind kind) {
  if (kind == ConsoleKind::kRedirected) return std::string(bytes);
  if (kind == ConsoleKind::kUtf8Log) return WithoutCrAndBell(TerminalText(bytes, true));
  return TerminalText(bytes, kind == ConsoleKind::kUtf8Terminal,
                      kind == ConsoleKind::kCp437Terminal);
}

std::string ForErrorLine(std::string_view line, ConsoleKind kind) {
  // A CR of the text shows as its glyph in a log too: it is the board's.
  const ConsoleKind shown = kind == ConsoleKind::kUtf8Log ? ConsoleKind::kUtf8Terminal : kind;
  std::string text = LineEndsShown(ForConsoleKind(line, shown), TakesUtf8(kind));
  return kind == ConsoleKind::kUtf8Log ? WithoutCrAndBell(std::move(text)) : text;
}

ChosenConsole::ChosenConsole(Platform* inner) : PlatformWrapper(inner) {
  BoundedText<255> value;
  if (!inner->GetEnvironment("KROVEVE_CONSOLE", &value) || value.empty()) return;
  if (CompareIgnoringCase(value.view(), "utf-8") == 0 ||
      CompareIgnoringCase(value.view(), "utf8") == 0) {
    choice_ = Choice::kUtf8;
  } else if (CompareIgnoringCase(value.view(), "dos") == 0) {
    choice_ = Choice::kDos;
  } else {
    unknown_ = value.view();
  }
}

std::string ChosenConsole::UnknownWarning() const {
  return "KROVEVE_CONSOLE=" + unknown_ +
         " is neither utf-8 nor dos: each standard handle is written as what it is connected to";
}

ConsoleKind ChosenConsole::Chosen(ConsoleKind connected) const {
  switch (choice_) {
    case Choice::kUtf8:
      return ConsoleKind::kUtf8Log;
    case Choice::kDos:
      // A terminal gets the code page's bytes; its control bytes stay "?".
      return connected == ConsoleKind::kRedirected ? connected : ConsoleKind::kCp437Terminal;
    case Choice::kAsConnected:
      break;
  }
  return connected;
}

void ChosenConsole::ClearScreen() {
  if (choice_ != Choice::kUtf8) PlatformWrapper::ClearScreen();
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
  line_open_ = buffer_[size_ - 1] != '\n';
  DosError error;
  if (kind_ != ConsoleKind::kRedirected) {
    std::string text = ForConsoleKind(std::string_view(buffer_, size_), kind_);
    error = WriteAll(platform_, kConsoleHandle, text.data(), text.size());
  } else {
    error = WriteAll(platform_, kConsoleHandle, buffer_, size_);
  }
  size_ = 0;
  return error;
}

void Console::Flush() {
  DosError error = WritePending();
  if (error == kDosOk) error = deferred_;
  deferred_ = kDosOk;
  if (error != kDosOk) FailFileOperation(error, "writing", "the console");
}

bool Console::WriteOutBeforeMessage() {
  const DosError error = WritePending();
  if (deferred_ == kDosOk) deferred_ = error;
  const bool open = line_open_;
  line_open_ = false;  // the message's line end ends it in the file
  return open;
}

void Console::FlushQuietly() { (void)WritePending(); }
