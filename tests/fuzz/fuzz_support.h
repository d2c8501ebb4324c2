// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define KROVEVE_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <string>

// Stops the fuzzer with a finding when an invariant breaks.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// Counts CR LF line ends and checks the file is made of whole lines.
inline std::size_t CountDosLines(const std::string& contents) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (contents[i] == '\r') {
      FUZZ_CHECK(i + 1 < contents.size() && contents[i + 1] == '\n');
      ++lines;
    }
  }
  FUZZ_CHECK(contents.empty() || contents.back() == '\n');
  return lines;
}

#endif  // KROVEVE_TESTS_FUZZ_FUZZ_SUPPORT_H_
