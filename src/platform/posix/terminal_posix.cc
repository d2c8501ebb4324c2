// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/terminal_posix.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

ConsoleKind PosixConsoleKind(int fd, bool closed) {
  if (closed || !isatty(fd)) return ConsoleKind::kRedirected;
  // The locale's character set, as setlocale would find it.
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(variable);
    if (locale != nullptr && *locale != '\0') break;
  }
  if (locale == nullptr) return ConsoleKind::kTerminal;
  std::string lower;
  for (const char* c = locale; *c != '\0'; ++c) {
    if (*c != '-') lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
  }
  return lower.find("utf8") != std::string::npos ? ConsoleKind::kUtf8Terminal
                                                 : ConsoleKind::kTerminal;
}

void ClearPosixScreen(ConsoleKind kind) {
  if (kind == ConsoleKind::kRedirected) return;
  // The counterpart of setting the text video mode: home and erase, as every
  // terminal of the ANSI family takes it; a dumb terminal gets nothing.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return;
  static const char kClear[] = "\x1b[H\x1b[2J";
  (void)!write(STDOUT_FILENO, kClear, sizeof kClear - 1);
}
