// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The DOS text reader over arbitrary bytes, line for line against a small
// reader of its own here: the data ends at the first Ctrl-Z; a CR ends a
// line and one LF right after it is skipped; any other byte, an LF alone
// included, is a character; a line keeps its first 255 characters; a line
// with no end in 64 KiB past those is no text, and the read fails. A first
// line read as a listing's ends at a CR or an LF, and past the search it
// keeps its first 255 characters.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/run_end.h"
#include "dos/text_file.h"
#include "fuzz_support.h"
#include "virtual_file_system.h"

namespace {

constexpr std::size_t kLongestLine = 255 + 64 * 1024;

// The lines of `bytes`; `*too_long` when one of them has no end in time,
// the lines before it then given.
std::vector<std::string> ReferenceLines(const std::string& bytes, bool* too_long) {
  *too_long = false;
  const std::string data = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end = data.find('\r', at);
    if (end == std::string::npos) end = data.size();
    if (end - at > kLongestLine) {
      *too_long = true;
      return lines;
    }
    lines.push_back(data.substr(at, std::min<std::size_t>(end - at, 255)));
    at = end + 1;
    if (end < data.size() && at < data.size() && data[at] == '\n') ++at;
  }
  return lines;
}

// A listing's first line of `bytes` and how it ends.
TextReader::LineEnd ReferenceFirstLine(const std::string& bytes, std::string* line) {
  const std::string data = bytes.substr(0, bytes.find('\x1A'));
  const std::size_t end = std::min(data.find_first_of("\r\n"), data.size());
  *line = data.substr(0, std::min<std::size_t>(end, 255));
  if (end > kLongestLine) return TextReader::LineEnd::kNotFound;
  if (end == data.size()) return TextReader::LineEnd::kDataEnd;
  return data[end] == '\r' ? TextReader::LineEnd::kCarriageReturn : TextReader::LineEnd::kLineFeed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  VirtualFileSystem fs;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  fs.AddFile("F", bytes);
  bool too_long = false;
  const std::vector<std::string> expected = ReferenceLines(bytes, &too_long);
  TextReader reader;
  FUZZ_CHECK(reader.Open(&fs, "F", nullptr) == kDosOk);
  std::vector<std::string> lines;
  bool failed = false;
  Text255 line;
  try {
    while (!reader.AtEnd()) {
      reader.ReadLine(&line);
      lines.emplace_back(line.view());
      FUZZ_CHECK(lines.size() <= expected.size());
    }
    reader.ReadLine(&line);
    FUZZ_CHECK(line.empty());  // at the end a line reads empty
  } catch (const RunEnd&) {
    failed = true;
  }
  reader.Close();
  FUZZ_CHECK(failed == too_long);
  FUZZ_CHECK(lines == expected);
  std::string first;
  const TextReader::LineEnd first_end = ReferenceFirstLine(bytes, &first);
  FUZZ_CHECK(reader.Open(&fs, "F", nullptr) == kDosOk);
  FUZZ_CHECK(reader.ReadFirstLine(&line) == first_end);
  FUZZ_CHECK(line.view() == first);
  reader.Close();
  FUZZ_CHECK(fs.OpenCount() == 0);
  return 0;
}
