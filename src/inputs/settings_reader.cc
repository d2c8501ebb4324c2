// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "inputs/settings_reader.h"

#include "dos/text_file.h"

StartupFailure ReadSettings(Platform* platform, Console* console, Settings* settings) {
  TextReader file;
  if (DosError error = file.Open(platform, kSettingsFileName, console)) {
    return StartupFailure{StartupFailure::kCannotOpen, Text255(kSettingsFileName), error,
                          StartupFailure::kFixedName, Text255()};
  }
  file.ReadLine(&settings->root_item_name);
  file.ReadLine(&settings->root_item_info);
  file.ReadLine(&settings->path_separator);
  Text255 line;
  file.ReadLine(&line);
  settings->level_mode = line.empty() ? '\0' : line[0];
  file.ReadLine(&settings->header_prefix);
  file.ReadLine(&settings->exclude_name);
  file.ReadLine(&settings->exclude_ext);
  // "." can never equal a base name or an extension split at the dot.
  if (settings->exclude_name.empty()) settings->exclude_name.Assign(".");
  if (settings->exclude_ext.empty()) settings->exclude_ext.Assign(".");
  const bool line_feeds_only = file.LineFeedsOnly();
  file.Close();
  // Its one line would become the root item's name: nothing it means.
  if (line_feeds_only) {
    return StartupFailure{StartupFailure::kLineFeedsOnly, Text255(kSettingsFileName), kDosOk,
                          StartupFailure::kFixedName, Text255()};
  }
  return StartupFailure{};
}
