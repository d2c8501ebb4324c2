// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_SUPPORT_FAKE_BOARD_H_
#define KROVEVE_TESTS_SUPPORT_FAKE_BOARD_H_

#include <string>

#include "board_builder.h"
#include "virtual_file_system.h"

// Puts a settings file, PCBDAT, the host data file and `conference_list` as
// C:\PCB\CNAMES on the fake.
inline void AddStartupFiles(VirtualFileSystem* fs, const std::string& conference_list,
                            const std::string& settings = SettingsFile("Root", "Info", " > ", "A",
                                                                       "Files: ", "", "")) {
  fs->AddFile("KRO!VEVE.CFG", settings);
  fs->environment["PCBDAT"] = "C:\\PCB\\PCBOARD.DAT";
  fs->AddFile("C:\\PCB\\PCBOARD.DAT", HostDataFile("C:\\PCB\\CNAMES"));
  fs->AddFile("C:\\PCB\\CNAMES", conference_list);
}

#endif  // KROVEVE_TESTS_SUPPORT_FAKE_BOARD_H_
