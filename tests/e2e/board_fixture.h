#ifndef KROVEVE_TESTS_E2E_BOARD_FIXTURE_H_
#define KROVEVE_TESTS_E2E_BOARD_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "board_builder.h"
#include "host_fixture.h"
#include "run_binary.h"

inline const std::string kBannerLines = "KRO!VEVE 1.0.0 - menu trees for the file lister\r\n\r\n";
inline const std::string kExiting = "Exiting... Arborescence files haven't been changed.\n\r\n";

// A board whose drive C: is the folder "c" of a scratch directory; the
// program runs in its folder "out".
struct Board {
  Board() {
    std::filesystem::create_directories(scratch_ / "c");
    std::filesystem::create_directories(scratch_ / "out");
    environment_ = {{"KROVEVE_DRIVE_C", scratch_ / "c"}, {"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}};
  }
  void Put(const std::string& relative, const std::string& contents) {
    WriteHostFile(scratch_ / relative, contents);
  }
  RunResult RunHere(const std::string& input = "", Output output = Output::kCaptured) {
    return RunKroveve(scratch_ / "out", environment_, input, output);
  }
  // Every file of the output folder, by name.
  std::map<std::string, std::string> OutFiles() {
    std::map<std::string, std::string> files;
    for (auto& entry : std::filesystem::directory_iterator(scratch_ / "out")) {
      files[entry.path().filename().string()] =
          entry.is_directory() ? "<dir>" : ReadHostFile(entry.path().string());
    }
    return files;
  }
  // The host keeps lower-case names on disk; the board's files say upper case.
  void PutStartupFiles(const std::string& conference_list) {
    Put("out/KRO!VEVE.CFG", SettingsFile("Main menu", "All areas", " / ", "A", "Files in ",
                                         "", "BBS"));
    Put("c/pcb/pcboard.dat", HostDataFile("C:\\PCB\\CNAMES"));
    Put("c/pcb/cnames", conference_list);
  }

  // Every path of the scratch directory outside "out", with its size: what
  // a run must never change.
  std::map<std::string, std::uintmax_t> OutsideSnapshot() {
    std::map<std::string, std::uintmax_t> snapshot;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             scratch_.path(), std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::string relative = it->path().string().substr(scratch_.path().size());
      if (relative.rfind("/out", 0) == 0 || relative == "/console.out") {
        if (it->is_directory(error) && !it->is_symlink(error)) it.disable_recursion_pending();
        continue;
      }
      if (it->is_symlink(error)) {
        snapshot[relative] = 0;
        it.disable_recursion_pending();
      } else {
        snapshot[relative] = it->is_regular_file(error) ? it->file_size(error) : 1;
      }
    }
    return snapshot;
  }

  ScratchDirectory scratch_;
  std::map<std::string, std::string> environment_;
};

class BoardTest : public ::testing::Test, public Board {};

using EndToEndTest = BoardTest;

#endif  // KROVEVE_TESTS_E2E_BOARD_FIXTURE_H_
