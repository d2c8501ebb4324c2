// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_INPUTS_SETTINGS_READER_H_
#define KROVEVE_INPUTS_SETTINGS_READER_H_

#include "base/bounded_text.h"
#include "dos/console.h"
#include "dos/diagnostics.h"
#include "inputs/startup_failure.h"
#include "platform/platform.h"

// The settings file's name, in the current directory.
inline constexpr char kSettingsFileName[] = "KRO!VEVE.CFG";

// The seven values of KRO!VEVE.CFG.
struct Settings {
  Text255 root_item_name;
  Text255 root_item_info;
  Text255 path_separator;
  char level_mode = 0;  // '1' selects levels by leading spaces
  Text255 header_prefix;
  Text255 exclude_name;  // "." when empty: then it excludes nothing
  Text255 exclude_ext;   // likewise

  bool space_levels() const { return level_mode == '1'; }
};

// Reads KRO!VEVE.CFG of the current directory into `settings`. A file that
// cannot be opened is returned as the failure, with nothing read, and so is
// a file of LF line ends, which reads as one line; a read or close failure
// ends the run as a fatal file error.
StartupFailure ReadSettings(Platform* platform, Console* console, Settings* settings);

#endif  // KROVEVE_INPUTS_SETTINGS_READER_H_
