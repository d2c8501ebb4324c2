#ifndef KROVEVE_TESTS_COMMON_FAKE_BOARD_H_
#define KROVEVE_TESTS_COMMON_FAKE_BOARD_H_

#include <string>

#include "board_builder.h"
#include "run/conference_pass.h"
#include "virtual_file_system.h"

// What every run prints first.
inline std::string BannerLines() { return std::string(kBanner) + "\r\n\r\n"; }

inline const char kStartupFailureEnd[] =
    "Exiting... Arborescence files haven't been changed.\n\r\n";

// Puts a settings file, PCBDAT, the host data file and `conference_list` as
// C:\PCB\CNAMES on the fake.
inline void AddStartupFiles(VirtualFileSystem* fs, const std::string& conference_list,
                            const std::string& settings = SettingsFile("Root", "Info", " > ",
                                                                       "A", "Files: ", "", "")) {
  fs->AddFile("KRO!VEVE.CFG", settings);
  fs->environment["PCBDAT"] = "C:\\PCB\\PCBOARD.DAT";
  fs->AddFile("C:\\PCB\\PCBOARD.DAT", HostDataFile("C:\\PCB\\CNAMES"));
  fs->AddFile("C:\\PCB\\CNAMES", conference_list);
}

#endif  // KROVEVE_TESTS_COMMON_FAKE_BOARD_H_
