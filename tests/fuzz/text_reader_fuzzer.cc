// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The DOS text reader over arbitrary bytes: every line within 255 characters,
// no CR in a line, nothing read past a Ctrl-Z, always an end.
#include <cstring>

#include "dos/text_file.h"
#include "fuzz_support.h"
#include "virtual_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  VirtualFileSystem fs;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  fs.AddFile("F", bytes);
  TextReader reader;
  FUZZ_CHECK(reader.Open(&fs, "F", nullptr) == kDosOk);
  std::size_t data_end = bytes.find('\x1A');
  if (data_end == std::string::npos) data_end = bytes.size();
  std::size_t lines = 0;
  Text255 line;
  while (!reader.AtEnd()) {
    reader.ReadLine(&line);
    FUZZ_CHECK(line.size() <= 255);
    FUZZ_CHECK(std::memchr(line.data(), '\r', line.size()) == nullptr);
    FUZZ_CHECK(std::memchr(line.data(), '\x1A', line.size()) == nullptr);
    FUZZ_CHECK(++lines <= data_end);  // every line but the last ends in a CR
  }
  reader.ReadLine(&line);
  FUZZ_CHECK(line.empty());  // at the end a line reads empty
  reader.Close();
  FUZZ_CHECK(fs.OpenCount() == 0);
  return 0;
}
