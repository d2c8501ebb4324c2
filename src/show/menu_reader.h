// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_SHOW_MENU_READER_H_
#define KROVEVE_SHOW_MENU_READER_H_

#include <string>
#include <vector>

#include "base/dos_error.h"
#include "platform/platform.h"

// A menu file read back as the lister reads it: a line ends at CR LF, so a
// CR or LF alone stays in the line (and breaks the lister's screen).
struct ReadMenu {
  std::string name;  // e.g. "KRO!1.003"
  bool exists = false;
  DosError open_error = kDosOk;    // why it could not be read
  std::vector<std::string> lines;  // CP437, without their CR LF
  bool cut = false;                // the data ends inside the last line
};

// What the lister finds at a menu's name.
enum class MenuState { kMissing, kEmpty, kDamaged, kSound };

// A file that is there but is no menu of 4 + 3n whole lines is damaged;
// one of no bytes at all is empty.
MenuState StateOf(const ReadMenu& menu);

// Reads menu file `name` into `menu`: lines end at CR LF only, so a CR or
// LF alone stays in its line to be reported, and the data ends at the end of
// the file or at a Ctrl-Z. The error when it cannot be opened; one that
// cannot be read to its end ends the program (RunEnd).
DosError ReadMenuFile(Platform* platform, const std::string& name, ReadMenu* menu);

#endif  // KROVEVE_SHOW_MENU_READER_H_
