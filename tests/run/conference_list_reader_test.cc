// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/conference_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "virtual_file_system.h"

namespace {

using Outcome = ConferenceListReader::Outcome;

// Lines `first` to `last` of a list, each its own number ("7" for line 7).
std::string NumberedLines(int first, int last) {
  std::string lines;
  for (int line = first; line <= last; ++line) lines += std::to_string(line) + "\r\n";
  return lines;
}

// What one Next gives.
struct Read {
  Outcome::Kind kind;
  int lines;  // for kCut
  std::string name;
  std::string list_path;
};

struct ListCase {
  const char* label;
  std::string list;
  std::vector<Read> reads;  // in order; the last is what every later read gives
};

std::vector<Read> ReadAll(const std::string& list, std::size_t count) {
  VirtualFileSystem fs;
  fs.AddFile("F", list);
  TextReader file;
  EXPECT_EQ(file.Open(&fs, "F", nullptr), kDosOk);
  ConferenceListReader records(&file);
  std::vector<Read> reads;
  Text255 name("stale");
  Text255 path("stale");
  for (std::size_t i = 0; i < count; ++i) {
    const Outcome outcome = records.Next(&name, &path);
    const bool cut = outcome.kind == Outcome::kCut;
    // A cut record's lines are the pass's to report; its path is never used.
    reads.push_back({outcome.kind, cut ? outcome.lines : 0, std::string(name.view()),
                     cut ? "" : std::string(path.view())});
  }
  file.Close();
  return reads;
}

TEST(ConferenceListReaderTest, ReadsRecordsOfThirtyThreeLines) {
  const std::vector<ListCase> cases = {
      {"empty list", "", {{Outcome::kEnd, 0, "", ""}}},
      {"one whole record",
       NumberedLines(1, 33),
       {{Outcome::kWhole, 0, "1", "31"}, {Outcome::kEnd, 0, "", ""}}},
      {"the next record starts at line 34",
       NumberedLines(1, 66),
       {{Outcome::kWhole, 0, "1", "31"},
        {Outcome::kWhole, 0, "34", "64"},
        {Outcome::kEnd, 0, "", ""}}},
      {"a last record lacking only line 33 is whole",
       NumberedLines(1, 32),
       {{Outcome::kWhole, 0, "1", "31"}, {Outcome::kEnd, 0, "", ""}}},
      {"a list ending at the path cuts the record",
       NumberedLines(1, 64),
       {{Outcome::kWhole, 0, "1", "31"}, {Outcome::kCut, 31, "34", ""}}},
      {"a name alone is a cut record", NumberedLines(1, 1), {{Outcome::kCut, 1, "1", ""}}},
      {"cut inside the first record", NumberedLines(1, 10), {{Outcome::kCut, 10, "1", ""}}},
      {"empty name and path are read as lines",
       "\r\n" + NumberedLines(2, 30) + "\r\n" + NumberedLines(32, 33),
       {{Outcome::kWhole, 0, "", ""}, {Outcome::kEnd, 0, "", ""}}},
      {"ctrl-z ends the list after a record",
       NumberedLines(1, 33) + "\x1A" + NumberedLines(1, 33),
       {{Outcome::kWhole, 0, "1", "31"}, {Outcome::kEnd, 0, "", ""}}},
      {"LF line ends read as one cut record", "1\n2\n3\n", {{Outcome::kCut, 1, "1\n2\n3\n", ""}}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Read> expected = c.reads;
    expected.push_back(expected.back());  // the end, or a cut, stays so
    if (expected.back().kind == Outcome::kCut) expected.back() = {Outcome::kEnd, 0, "", ""};
    const std::vector<Read> reads = ReadAll(c.list, expected.size());
    ASSERT_EQ(reads.size(), expected.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      EXPECT_EQ(reads[i].kind, expected[i].kind);
      EXPECT_EQ(reads[i].lines, expected[i].lines);
      EXPECT_EQ(reads[i].name, expected[i].name);
      EXPECT_EQ(reads[i].list_path, expected[i].list_path);
    }
  }
}

// A conference is shown and handled while the list is read no further than
// it must be: on standard input, the sysop sees each step before the next
// lines are waited for. The line after a step is the list's next one.
TEST(ConferenceListReaderTest, ReadsNoFurtherThanEachStepNeeds) {
  struct StepCase {
    const char* label;
    void (*step)(ConferenceListReader* records);
    const char* next_line;
  };
  const StepCase cases[] = {
      {"a whole record leaves its lines after the path",
       [](ConferenceListReader* records) {
         Text255 name, path;
         EXPECT_EQ(records->Next(&name, &path).kind, Outcome::kWhole);
       },
       "32"},
      {"a name leaves the rest of its record",
       [](ConferenceListReader* records) {
         Text255 name;
         EXPECT_TRUE(records->NextName(&name));
       },
       "2"},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.label);
    VirtualFileSystem fs;
    fs.AddFile("F", NumberedLines(1, 66));
    TextReader file;
    ASSERT_EQ(file.Open(&fs, "F", nullptr), kDosOk);
    ConferenceListReader records(&file);
    c.step(&records);
    Text255 line;
    file.ReadLine(&line);
    EXPECT_EQ(line.view(), c.next_line);
    file.Close();
  }
}

}  // namespace
