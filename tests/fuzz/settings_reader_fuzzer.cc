// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The settings reader over an arbitrary KRO!VEVE.CFG.
#include "dos/console.h"
#include "fuzz_support.h"
#include "inputs/settings_reader.h"
#include "virtual_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  VirtualFileSystem fs;
  fs.AddFile("KRO!VEVE.CFG", std::string(reinterpret_cast<const char*>(data), size));
  Console console(&fs);
  Settings settings;
  // Any bytes are settings but those of LF line ends and no CR.
  const StartupFailure failure = ReadSettings(&fs, &console, &settings);
  FUZZ_CHECK(!failure || failure.kind == StartupFailure::kLineFeedsOnly);
  FUZZ_CHECK(!settings.exclude_name.empty());
  FUZZ_CHECK(!settings.exclude_ext.empty());
  FUZZ_CHECK(fs.OpenCount() == 0);
  FUZZ_CHECK(fs.console.empty());
  return 0;
}
