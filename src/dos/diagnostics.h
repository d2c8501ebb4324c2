// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_DOS_DIAGNOSTICS_H_
#define KROVEVE_DOS_DIAGNOSTICS_H_

#include <string>
#include <string_view>

#include "base/dos_error.h"
#include "platform/platform.h"

// The name standard input goes by in messages and in a runtime error's place.
inline constexpr std::string_view kStandardInputName = "standard input";

// What the sysop needs to fix a board, on standard error, one line each:
// "kroveve: " and the text. Standard output stays the DOS console, byte for
// byte. A standard error that cannot be written loses the line and nothing
// else: it never ends the run.
class Diagnostics {
 public:
  explicit Diagnostics(Platform* platform) : platform_(platform) {}

  // "kroveve: cannot ACTION NAME: HOST PATH: REASON", where the host path
  // is what the DOS name stands for; an unmapped drive is said so, with how
  // to map it.
  // `context` follows the name, e.g. " (record 7 of C:\DIR.LST)".
  void CannotUse(std::string_view action, std::string_view name, DosError error,
                 std::string_view context = "");

  // "kroveve: runtime error NNN at OPERATION NAME: HOST PATH: REASON";
  // without a host path for "the console", standard input, or when no file
  // failed.
  void RuntimeError(DosError error, std::string_view operation, std::string_view name);

  // "kroveve: the earlier NAME is left as LEFT_AS: HOST PATH: REASON; the
  // next run removes it" (or "it may be deleted", on a host whose runs do
  // not remove leftovers), for an earlier file the final step could not
  // remove or put back; "kroveve: the new NAME could not be removed from the
  // earlier tree: ..." for a new file it could not take back.
  void FileLeft(const LeftBehind& left);

  // A warning: an input that will not give what the sysop meant.
  void Warn(std::string_view text);

  // Any other line, such as a note before waiting. A CR or LF in `text`
  // (a name from the board or the disk) shows as "?", or as its code page
  // 437 glyph on a UTF-8 terminal, so the line stays one line.
  void Say(std::string_view text);

  // How many warnings and failures were told.
  int count() const { return count_; }

 private:
  // "HOST PATH: REASON" for `name`, or what to do about an unmapped drive.
  std::string Describe(std::string_view name, DosError error);

  Platform* platform_;
  int count_ = 0;
};

#endif  // KROVEVE_DOS_DIAGNOSTICS_H_
