// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_E2E_RUN_BINARY_H_
#define KROVEVE_TESTS_E2E_RUN_BINARY_H_

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/install_paths.h"
#include "host_fixture.h"

// How standard output of a run is connected.
enum class Output { kCaptured, kDevFull, kClosed, kBrokenPipe };

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string console;
  std::string errors;  // standard error
};

// Runs `binary` in `directory` with exactly `environment` (and the test
// runner's KROVEVE_JOBS where `environment` has none, so that every run can
// be repeated on one thread), feeding `input` on standard input (a pipe that
// is then closed). `wrapper` runs the binary
// through another command, e.g. setpriv. Output other than kCaptured and
// `wrapper` are POSIX-only.
RunResult RunBinary(const char* binary, const std::string& directory,
                    const std::map<std::string, std::string>& environment,
                    const std::string& input = "", Output output = Output::kCaptured,
                    const std::vector<std::string>& arguments = {},
                    const std::vector<std::string>& wrapper = {});

// True where a drive without KROVEVE_DRIVE_X is an invalid drive (POSIX);
// on Windows it is the OS's own drive.
extern const bool kUnmappedDrivesAreInvalid;

// `dos_tail` ("/PCB/CNAMES") with the host's separators, as a host path
// after a drive's folder is shown.
std::string HostPath(std::string dos_tail);

// The host's explanation of a failure as standard error gives it after the
// reason, " (TEXT)"; Windows adds none.
std::string Explained(const std::string& text);

// What follows the reason of a missing KRO!VEVE.CFG: where the build
// installs the sample.
inline std::string SampleSettingsHint() {
  const std::string sample = kSampleSettingsFile;
  return sample.empty() ? "a sample KRO!VEVE.CFG comes beside the program in its archive: copy "
                          "it here and set its lines for the board"
                        : "a sample is installed as " + sample +
                              ": copy it here and set its lines for the board";
}

// Runs the real kroveve as RunBinary does.
inline RunResult RunKroveve(const std::string& directory,
                            const std::map<std::string, std::string>& environment,
                            const std::string& input = "", Output output = Output::kCaptured,
                            const std::vector<std::string>& arguments = {},
                            const std::vector<std::string>& wrapper = {}) {
  return RunBinary(KROVEVE_BINARY, directory, environment, input, output, arguments, wrapper);
}

#endif  // KROVEVE_TESTS_E2E_RUN_BINARY_H_
