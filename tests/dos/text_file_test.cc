// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/run_end.h"
#include "faulty_platform.h"
#include "virtual_file_system.h"

namespace {

struct ReadCase {
  const char* label;
  std::string bytes;
  int reads;  // lines read; then AtEnd is asked
  std::vector<std::string> lines;
  bool at_end;
};

std::vector<std::string> ReadAll(VirtualFileSystem* fs, int reads, bool* at_end) {
  TextReader reader;
  EXPECT_EQ(reader.Open(fs, "F", nullptr), kDosOk);
  std::vector<std::string> lines;
  Text255 line;
  for (int i = 0; i < reads; ++i) {
    reader.ReadLine(&line);
    lines.emplace_back(line.view());
  }
  *at_end = reader.AtEnd();
  reader.Close();
  return lines;
}

TEST(TextReaderTest, FollowsTheDosLineRules) {
  const std::string long_line(300, 'x');
  const std::vector<ReadCase> cases = {
      {"crlf lines", "one\r\ntwo\r\n", 2, {"one", "two"}, true},
      {"cr alone ends a line", "one\rtwo\r", 2, {"one", "two"}, true},
      {"lf alone is a character", "one\ntwo\n", 1, {"one\ntwo\n"}, true},
      {"only one lf is eaten", "a\r\n\nb\r\n", 2, {"a", "\nb"}, true},
      {"cr cr gives an empty line", "a\r\r\nb", 3, {"a", "", "b"}, true},
      {"last line without end", "a\r\nb", 2, {"a", "b"}, true},
      {"ctrl-z ends the data",
       "a\r\nb\x1A"
       "c\r\n",
       3,
       {"a", "b", ""},
       true},
      {"ctrl-z at line start", "a\r\n\x1Ahidden\r\n", 1, {"a"}, true},
      {"reading at the end is empty", "a\r\n", 3, {"a", "", ""}, true},
      {"empty file", "", 1, {""}, true},
      {"not at end before last line", "a\r\nb\r\n", 1, {"a"}, false},
      {"long line keeps 255, rest skipped",
       long_line + "\r\nnext\r\n",
       2,
       {std::string(255, 'x'), "next"},
       true},
      {"nul and 0xff are characters",
       std::string("a\0b\xFF\r\n", 6),
       1,
       {std::string("a\0b\xFF", 4)},
       true},
      {"line across buffer refills",
       std::string(5000, 'y') + "\r\nz",
       2,
       {std::string(255, 'y'), "z"},
       true},
      {"lf after cr across buffer edge",
       std::string(4095, 'q') + "\r\nz",
       2,
       {std::string(255, 'q'), "z"},
       true},
  };
  for (const ReadCase& c : cases) {
    VirtualFileSystem fs;
    fs.AddFile("F", c.bytes);
    bool at_end = false;
    EXPECT_EQ(ReadAll(&fs, c.reads, &at_end), c.lines) << c.label;
    EXPECT_EQ(at_end, c.at_end) << c.label;
  }
}

// A listing's first line ends at a CR or an LF, and no end within the
// search keeps its first 255 characters instead of ending the run.
TEST(TextReaderTest, FirstLineEndsAtCrOrLfAndNeverEndsTheRun) {
  using End = TextReader::LineEnd;
  constexpr std::size_t kSearch = 255 + 64 * 1024;  // the kept characters and the search
  const struct {
    const char* label;
    std::string bytes;
    std::string line;
    End end;
  } kCases[] = {
      {"crlf", "one\r\ntwo\r\n", "one", End::kCarriageReturn},
      {"cr alone", "one\rtwo", "one", End::kCarriageReturn},
      {"lf alone", "one\ntwo\n", "one", End::kLineFeed},
      {"lf before a cr", "one\ntwo\r\n", "one", End::kLineFeed},
      {"lf first", "\none\r\n", "", End::kLineFeed},
      {"no line end", "one", "one", End::kDataEnd},
      {"ctrl-z before an lf", "one\x1A\n", "one", End::kDataEnd},
      {"empty file", "", "", End::kDataEnd},
      {"long line ended", std::string(300, 'x') + "\n", std::string(255, 'x'), End::kLineFeed},
      {"end at the search's last byte", std::string(kSearch, 'x') + "\n", std::string(255, 'x'),
       End::kLineFeed},
      {"end one byte past the search", std::string(kSearch + 1, 'x') + "\r\n",
       std::string(255, 'x'), End::kNotFound},
      {"70,000 characters", std::string(70000, 'x'), std::string(255, 'x'), End::kNotFound},
  };
  for (const auto& c : kCases) {
    VirtualFileSystem fs;
    fs.AddFile("F", c.bytes);
    TextReader reader;
    ASSERT_EQ(reader.Open(&fs, "F", nullptr), kDosOk);
    Text255 line;
    EXPECT_EQ(reader.ReadFirstLine(&line), c.end) << c.label;
    EXPECT_EQ(line.view(), c.line) << c.label;
    reader.Close();
  }
}

// Any other text file keeps runtime error 013 past the search, and the
// place names standard input as the reader knows it.
TEST(TextReaderTest, LineWithNoEndInSightEndsTheRunWithItsPlace) {
  constexpr std::size_t kSearch = 255 + 64 * 1024;
  for (const std::string name : {"C:\\PCB\\CNAMES", ""}) {
    VirtualFileSystem fs;
    fs.AddFile(name, std::string(kSearch + 1, 'x'));
    fs.input = std::string(kSearch + 1, 'x');
    TextReader reader;
    ASSERT_EQ(reader.Open(&fs, name, nullptr), kDosOk);
    Text255 line;
    try {
      reader.ReadLine(&line);
      ADD_FAILURE() << "no run end for " << name;
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.status, 13);
      EXPECT_EQ(end.Place().view(),
                name.empty() ? "reading standard input" : "reading C:\\PCB\\CNAMES");
    }
  }
}

TEST(TextReaderTest, StandardInputLineIsHandledWithoutWaitingForMore) {
  // The reader must not look past a line's CR until the next line is asked
  // for: on a terminal that byte has not been typed yet.
  VirtualFileSystem fs;
  fs.input = "first\r";
  FaultyPlatform faulty(&fs);
  TextReader reader;
  Console console(&faulty);
  ASSERT_EQ(reader.Open(&faulty, "", &console), kDosOk);
  Text255 line;
  reader.ReadLine(&line);
  EXPECT_EQ(line.view(), "first");
  int reads_so_far = faulty.calls();
  console.Write("prompt");
  fs.input += "\nsecond\r\n";
  reader.ReadLine(&line);
  EXPECT_EQ(line.view(), "second");
  EXPECT_GT(faulty.calls(), reads_so_far);
  EXPECT_EQ(fs.console, "prompt");  // flushed before standard input was read
}

TEST(TextReaderTest, ReadFailureEndsTheRunWithItsPlace) {
  VirtualFileSystem fs;
  fs.AddFile("C:\\PCB\\CNAMES", "a\r\n");
  FaultyPlatform faulty(&fs);
  faulty.FailCall(1, kDosNotReady, kFaultRead);
  TextReader reader;
  ASSERT_EQ(reader.Open(&faulty, "C:\\PCB\\CNAMES", nullptr), kDosOk);
  Text255 line;
  try {
    reader.ReadLine(&line);
    FAIL() << "no run end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 152);
    EXPECT_TRUE(end.runtime_error);
    EXPECT_EQ(end.Place().view(), "reading C:\\PCB\\CNAMES");
  }
}

TEST(TextWriterTest, EndsLinesWithCrLfAndFinishesTheFileOnClose) {
  VirtualFileSystem fs;
  fs.AddFile("KRO!TBLE", "old\r\n");
  TextWriter writer;
  writer.Create(&fs, "KRO!TBLE");
  writer.WriteLine("1");
  writer.WriteLine("");
  writer.WriteLine(std::string(10000, 'z'));  // more than the buffer
  EXPECT_EQ(fs.Contents("KRO!TBLE"), "old\r\n");
  writer.Close();
  // Finished: read with its new content, but in place only once the run
  // puts it there.
  EXPECT_EQ(fs.Contents("KRO!TBLE"), "old\r\n");
  TextReader reader;
  ASSERT_EQ(reader.Open(&fs, "KRO!TBLE", nullptr), kDosOk);
  Text255 line;
  reader.ReadLine(&line);
  EXPECT_EQ(line.view(), "1");
  reader.Close();
  DosName failed;
  EXPECT_EQ(fs.PutFilesInPlace(&failed), kDosOk);
  EXPECT_EQ(fs.Contents("KRO!TBLE"), "1\r\n\r\n" + std::string(10000, 'z') + "\r\n");
}

TEST(TextWriterTest, LineReadsBackAsOneLine) {
  // Found by fuzzing: a DIR.LST description holding CR bytes shifted every
  // later line of its menu file; an LF does the same to a reader that ends
  // lines at it, as the first-line reader does.
  VirtualFileSystem fs;
  TextWriter writer;
  writer.Create(&fs, "KRO!1.000");
  writer.WriteLine("Ga\rmes\r\n\x1A!");
  writer.WriteLine("next");
  writer.Close();
  DosName failed;
  fs.PutFilesInPlace(&failed);
  EXPECT_EQ(fs.Contents("KRO!1.000"), "Ga mes   !\r\nnext\r\n");
  TextReader reader;
  ASSERT_EQ(reader.Open(&fs, "KRO!1.000", nullptr), kDosOk);
  Text255 line;
  reader.ReadLine(&line);
  EXPECT_EQ(line.view(), "Ga mes   !");
  EXPECT_EQ(reader.ReadFirstLine(&line), TextReader::LineEnd::kCarriageReturn);
  EXPECT_EQ(line.view(), "next");
  reader.Close();
}

TEST(TextWriterTest, ShortWriteIsDiskFull) {
  VirtualFileSystem fs;
  FaultyPlatform faulty(&fs);
  faulty.Inject(1, {Fault::kShortTransfer, kDosOk}, kFaultWrite);
  TextWriter writer;
  writer.Create(&faulty, "KRO!1.000");
  writer.WriteLine("x");
  try {
    writer.Close();
    FAIL() << "no run end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, kDosDiskFull);
    EXPECT_EQ(end.Place().view(), "writing KRO!1.000");
  }
}

TEST(TextWriterTest, NamesAreCutTo79Characters) {
  VirtualFileSystem fs;
  TextWriter writer;
  writer.Create(&fs, std::string(100, 'n'));
  writer.Close();
  DosName failed;
  fs.PutFilesInPlace(&failed);
  EXPECT_EQ(fs.files.count(std::string(79, 'n')), 1u);
}

}  // namespace
