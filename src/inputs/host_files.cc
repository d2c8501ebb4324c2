// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "inputs/host_files.h"

#include <string>

StartupFailure OpenConferenceFile(Platform* platform, Console* console, Diagnostics* diagnostics,
                                  TextReader* conferences, HighestConference* highest) {
  Text255 host_data_name;
  if (!platform->GetEnvironment("PCBDAT", &host_data_name) || host_data_name.empty()) {
    return StartupFailure{StartupFailure::kPcbdatMissing, Text255(), kDosOk,
                          StartupFailure::kPcbdat, Text255()};
  }
  StartupFailure::Source host_data_source = StartupFailure::kPcbdat;
  if (host_data_name.size() < 2 || host_data_name[1] != ':') {
    Text255 drive;
    if (platform->GetEnvironment("PCBDRIVE", &drive) && !drive.empty()) {
      host_data_source = StartupFailure::kPcbdriveAndPcbdat;
    }
    Text255 joined;
    platform->GetEnvironment("PCBDRIVE", &joined);  // stays empty when absent
    joined.Append(host_data_name.view());
    host_data_name = joined;
  }

  TextReader host_data;
  if (DosError error = host_data.Open(platform, host_data_name.view(), console)) {
    return StartupFailure{StartupFailure::kCannotOpen, host_data_name, error, host_data_source,
                          Text255()};
  }
  Text255 conference_list_name;
  for (int line = 1; line <= 31; ++line) host_data.ReadLine(&conference_list_name);
  const bool line_feeds_only = host_data.LineFeedsOnly();
  if (highest != nullptr && !line_feeds_only) {
    // A data file shorter than that leaves it empty; a line too long to be
    // a field's ends the look, not the run.
    highest->host_data.Assign(host_data.name());
    for (int line = 32; line <= 108; ++line) {
      if (host_data.ReadFirstLine(&highest->line) == TextReader::LineEnd::kNotFound) {
        highest->line.Clear();
        break;
      }
    }
  }
  host_data.Close();
  // Read as one line, its line 31 is empty: the conference list would come
  // from standard input, which a nightly job gives empty.
  if (line_feeds_only)
    return StartupFailure{StartupFailure::kLineFeedsOnly, host_data_name, kDosOk, host_data_source,
                          Text255()};
  if (conference_list_name.empty() && platform->InputIsTerminal()) {
    diagnostics->Say("line 31 of " + std::string(host_data.name()) +
                     " is empty, so the conference list is read from this terminal: type it, "
                     "then end it with Ctrl-D (Ctrl-Z and Enter on Windows)");
  }

  // The empty name opens standard input and cannot fail.
  if (DosError error = conferences->Open(platform, conference_list_name.view(), console)) {
    return StartupFailure{StartupFailure::kCannotOpen, conference_list_name, error,
                          StartupFailure::kLine31, Text255(host_data.name())};
  }
  return StartupFailure{};
}
