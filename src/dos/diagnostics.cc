// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/diagnostics.h"

#include <cstdio>
#include <string>

#include "base/cp437.h"
#include "base/dos_name_parts.h"
#include "dos/checked_io.h"
#include "dos/console.h"

void Diagnostics::Say(std::string_view text) {
  // Names and paths come from the board and the disk: a terminal gets them
  // as the console gets the report.
  const ConsoleKind kind = platform_->GetErrorKind();
  std::string line = "kroveve: " + ForConsoleKind(text, kind);
  // A log or a script reads one warning a line, and the console's filter
  // keeps line ends, so those from the data are made visible here.
  for (std::size_t at = line.find_first_of("\r\n"); at != std::string::npos;
       at = line.find_first_of("\r\n", at)) {
    const std::string_view shown =
        kind == ConsoleKind::kUtf8Terminal ? kCp437ControlUtf8[static_cast<int>(line[at])] : "?";
    line.replace(at, 1, shown);
    at += shown.size();
  }
  line.push_back('\n');
  (void)WriteAll(platform_, kErrorHandle, line.data(), line.size());
}

void Diagnostics::Warn(std::string_view text) {
  ++count_;
  Say(text);
}

std::string Diagnostics::Describe(std::string_view name, DosError error) {
  HostPathText host_path;
  if (platform_->DescribeName(DosName(name), &host_path) == kDosInvalidDrive &&
      DosDrive(name) >= 0) {
    const char drive = static_cast<char>('A' + DosDrive(name));
    return std::string("drive ") + drive + ": is not mapped: set KROVEVE_DRIVE_" + drive +
           " to the directory that holds drive " + drive;
  }
  HostPathText explanation;
  platform_->ExplainName(DosName(name), &explanation);
  std::string text = std::string(host_path.view()) + ": " + std::string(DosErrorWords(error));
  if (!explanation.empty()) text += " (" + std::string(explanation.view()) + ")";
  return text;
}

void Diagnostics::CannotUse(std::string_view action, std::string_view name, DosError error,
                            std::string_view context) {
  std::string text = "cannot ";
  text.append(action);
  text.push_back(' ');
  text.append(name.empty() ? std::string_view("(an empty name)") : name);
  text.append(context);
  text.append(": ");
  text.append(Describe(name, error));
  Warn(text);
}

void Diagnostics::FileLeft(const LeftBehind& left) {
  const std::string name(left.name.view());
  if (left.new_file) {
    Warn("the new " + name + " could not be removed from the earlier tree: " +
         Describe(name, left.error) + "; the next run replaces it");
  } else {
    Warn("the earlier " + name + " is left as " + std::string(left.left_as.view()) + ": " +
         Describe(name, left.error) +
         (left.next_run_removes ? "; the next run removes it" : "; it may be deleted"));
  }
}

void Diagnostics::RuntimeError(DosError error, std::string_view operation, std::string_view name) {
  char head[32];
  std::snprintf(head, sizeof head, "runtime error %03d at ", static_cast<int>(error));
  std::string text = head;
  text.append(operation);
  if (name.empty()) {
    text += ": " + std::string(DosErrorWords(error));
  } else if (name == "the console") {
    text += " the console: standard output: " + std::string(DosErrorWords(error));
  } else if (name == kStandardInputName) {
    // No file stands behind it to look up on the host.
    text += " " + std::string(kStandardInputName) + ": " + std::string(DosErrorWords(error));
  } else {
    text += " " + std::string(name) + ": " + Describe(name, error);
  }
  Warn(text);
}
