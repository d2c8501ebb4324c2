// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The DIR.LST text of kroveve-levels both ways: any whole records come back
// byte for byte from their text, and any text is either refused with a line
// number or gives whole records whose own text gives them again.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "levels/levels_text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string records;
  std::vector<LevelsProblem> problems;
  if (data[0] & 1) {  // the input as records
    const std::string whole = input.substr(0, input.size() / 96 * 96);
    FUZZ_CHECK(TextToRecords(RecordsToText(whole), &records, &problems));
    FUZZ_CHECK(records == whole);
    return 0;
  }
  if (!TextToRecords(input, &records, &problems)) {
    FUZZ_CHECK(!problems.empty());
    for (const LevelsProblem& problem : problems) FUZZ_CHECK(problem.line > 0);
    return 0;
  }
  FUZZ_CHECK(records.size() % 96 == 0);
  std::string again;
  FUZZ_CHECK(TextToRecords(RecordsToText(records), &again, &problems));
  FUZZ_CHECK(again == records);
  return 0;
}
