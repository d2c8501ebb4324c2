// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "levels/levels_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_builder.h"

namespace {

// The record lines of a text, its notes left out.
std::vector<std::string> RecordLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only a line ended by an LF is taken; text after the last LF is dropped. An empty line is kept
  // as an empty string, since text[start] is then the LF itself and not '#'.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (text[start] != '#') lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The text of `records` read back; empty, with the problems failed, when
// the text is refused.
std::string RoundTrip(const std::string& records) {
  std::string back;
  std::vector<LevelsProblem> problems;
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function that
  // gives a string can't do.
  EXPECT_TRUE(TextToRecords(RecordsToText(records), &back, &problems));
  for (const LevelsProblem& problem : problems)
    ADD_FAILURE() << problem.line << ": " << problem.text;
  return back;
}

// One 30-byte path field, padded with spaces; a longer name would be cut. Records built by hand
// join two of these, 35 bytes of description and the last byte: 30 + 30 + 35 + 1 = 96.
std::string Path(std::string path) {
  path.resize(30, ' ');
  return path;
}

// Records as the host's setup program and converted boards leave them,
// each of which must come back byte for byte.
TEST(LevelsTextTest, EveryShapeOfRecordComesBackByteForByte) {
  // Strings with a NUL inside are given with their length, since a plain literal would end at the
  // first NUL. The case of mixed NULs and spaces is 9 such bytes and 26 spaces, the 35 of a
  // description.
  const struct {
    const char* what;
    std::string record;
  } kCases[] = {
      {"the host's unmarked sample",
       DirRecord("C:\\PCB\\MAIN\\DIR1", "D:\\DEMO\\", "General Files")},
      {"marked, last byte 0x00", DirRecord("", "F:\\UTILS\\", "AUtilities", '\0')},
      {"marked, last byte 0xFF", DirRecord("", "F:\\UTILS\\", "BUtilities", '\xFF')},
      {"a lower-case mark", DirRecord("", "", "cArcade")},
      {"a space between mark and name", DirRecord("", "", "B Arcade games")},
      {"a 35-byte marked description", DirRecord("", "", "A" + std::string(34, 'X'))},
      {"a 35-byte unmarked description", DirRecord("", "", "General" + std::string(28, 'y'))},
      {"30-byte paths, no room for padding",
       DirRecord(std::string(30, 'L'), std::string(29, 'D') + "\\", "AFull")},
      {"code page 437 letters and box drawing",
       DirRecord("C:\\\x84\x94\x81", "", "A\x84\x8E \xC9\xCD\xBB \xE1\xFD\xFF")},
      {"control bytes, DEL and a NUL inside the name",
       DirRecord("", "", std::string("A\x01\r\n\t", 5) + std::string("\0x\x7F", 3))},
      {"levels by leading spaces", DirRecord("", "", "   Disk tools")},
      {"all spaces", DirRecord("", "", "")},
      {"a description of punctuation", DirRecord("", "", "-- New uploads | today --")},
      {"a 12.x conversion: NUL download, five NULs closing the description",
       Path("C:\\PCB\\DIR2") + std::string(30, '\0') + "AOld Files" + std::string(20, ' ') +
           std::string(5, '\0') + '\x01'},
      {"NULs and spaces mixed at the end",
       Path("X") + Path("Y") + std::string("AName \0 \0", 9) + std::string(26, ' ') + '\x04'},
      {"a separator inside a path", Path("A | B") + Path("| 00") + std::string(35, 'Z') + '\x80'},
  };
  for (const auto& c : kCases) {
    // A case built to the wrong size stops the test here, so a failure below speaks of the
    // conversion and not of the table.
    ASSERT_EQ(c.record.size(), 96u) << c.what;
    EXPECT_EQ(RoundTrip(c.record), c.record) << c.what;
  }
  // All the records as one list: a record that gained or lost a byte would shift those after it,
  // which the single cases can't show.
  std::string all;
  for (const auto& c : kCases) all += c.record;
  EXPECT_EQ(RoundTrip(all), all);
}

TEST(LevelsTextTest, ALineShowsMarkNameColumnsAndLastByte) {
  // The third record has NULs that a column of spaces can't show: all 30 of the download directory
  // and the last 5 of the description. They follow the last byte as counts in the order of the
  // fields, nul 0,30,5; the first two records have none and show no counts.
  const std::string text =
      RecordsToText(DirRecord("C:\\PCB\\MAIN\\DIR1", "D:\\DEMO\\", "General Files") +
                    DirRecord("", "", "BArcade \x84", '\xFF') + Path("L") + std::string(30, '\0') +
                    "AOld" + std::string(26, ' ') + std::string(5, '\0') + '\x02');
  EXPECT_EQ(text.substr(0, 18), "# kroveve-levels: ");
  // An unmarked description gets the mark '-', a marked one has its first byte set apart from the
  // name, and byte 84 becomes U+00E4 in UTF-8.
  EXPECT_EQ(RecordLines(text),
            (std::vector<std::string>{
                "- General Files                      | C:\\PCB\\MAIN\\DIR1               | "
                "D:\\DEMO\\                       | 00",
                "B Arcade \u00E4                           |                                | "
                "                               | FF",
                "A Old                                | L                              | "
                "                               | 02 nul 0,30,5",
            }));
}

// What a sysop does in the editor: marks, names, CR LF line ends, a BOM.
TEST(LevelsTextTest, EditedMarksAndNamesBecomeTheRecords) {
  // Line ends are CR LF, LF alone and none at all; names come without padding, but the path
  // columns keep their full 30 characters, as the reader needs. The name of 35 N fits because '-'
  // adds no byte to the description.
  const std::string text =
      "\xEF\xBB\xBF# a note\r\n"
      "\r\n"
      "A General Files | " +
      Path("C:\\PCB\\MAIN\\DIR1") + " | " + Path("D:\\DEMO\\") +
      " | 00\r\n"
      "b Tools \u2248 | " +
      std::string(30, ' ') + " | F:\\UTILS\\" + std::string(21, ' ') +
      " | ff\n"
      "- " +
      std::string(35, 'N') + " | " + std::string(30, ' ') + " | " + std::string(30, ' ') +
      " | 07 nul 0,0,0\n"
      "A Old Files Longer | " +
      Path("C:\\PCB\\DIR2") + " | " + std::string(30, ' ') + " | 01 nul 0,30,5";
  std::string records;
  std::vector<LevelsProblem> problems;
  ASSERT_TRUE(TextToRecords(text, &records, &problems));
  // U+2248 goes back to the one byte F7. In the last record the mark and name take 17 bytes and
  // the NULs 5, which leaves 35 - 17 - 5 = 13 spaces between them.
  EXPECT_EQ(records, DirRecord("C:\\PCB\\MAIN\\DIR1", "D:\\DEMO\\", "AGeneral Files") +
                         DirRecord("", "F:\\UTILS\\", "bTools \xF7", '\xFF') +
                         DirRecord("", "", std::string(35, 'N'), '\x07') +
                         // a longer name takes spaces first; the NULs stay
                         Path("C:\\PCB\\DIR2") + std::string(30, '\0') + "AOld Files Longer" +
                         std::string(13, ' ') + std::string(5, '\0') + '\x01');
}

// A field lengthened in the editor past the room its NUL count needs keeps
// what room is left for NULs; the count must never be taken whole (the
// padding would be negative and the import would abort).
TEST(LevelsTextTest, ALongerFieldKeepsOnlyTheNulsThereIsRoomFor) {
  const std::string blank(30, ' ');
  const struct {
    const char* what;
    std::string line;
    std::string record;
  } kCases[] = {
      {"a name that leaves room for all five NULs",
       "A " + std::string(29, 'N') + " | " + blank + " | " + blank + " | 01 nul 0,0,5",
       blank + blank + "A" + std::string(29, 'N') + std::string(5, '\0') + '\x01'},
      {"a name one byte longer",
       "A " + std::string(30, 'N') + " | " + blank + " | " + blank + " | 01 nul 0,0,5",
       blank + blank + "A" + std::string(30, 'N') + std::string(4, '\0') + '\x01'},
      {"a name of the whole field",
       "A " + std::string(34, 'N') + " | " + blank + " | " + blank + " | 01 nul 0,0,5",
       blank + blank + "A" + std::string(34, 'N') + '\x01'},
      {"a download directory written over 30 NULs",
       "A Old | " + blank + " | " + Path("D:\\NEW\\") + " | 02 nul 0,30,0",
       blank + "D:\\NEW\\" + std::string(23, '\0') + "AOld" + std::string(31, ' ') + '\x02'},
      {"a listing file of 30 characters under 30 NULs",
       "- X | " + std::string(30, 'L') + " | " + blank + " | 03 nul 30,0,0",
       std::string(30, 'L') + blank + "X" + std::string(34, ' ') + '\x03'},
  };
  for (const auto& c : kCases) {
    std::string records;
    std::vector<LevelsProblem> problems;
    ASSERT_TRUE(TextToRecords(c.line + "\n", &records, &problems)) << c.what;
    EXPECT_EQ(records, c.record) << c.what;
    ASSERT_EQ(records.size(), 96u) << c.what;
  }
}

TEST(LevelsTextTest, LinesThatCannotBePlacedAreRefusedByNumber) {
  // A well-formed end for a line: two blank columns of 30 and a last byte. A case that adds it to
  // a bad start has one thing wrong, so exactly one problem is due.
  const std::string columns = " | " + std::string(30, ' ') + " | " + std::string(30, ' ') + " | 00";
  // Columns count characters from 1, not bytes: the U+00E9 before U+20AC is two bytes but one
  // column, so the latter stands at 8. Paths of 31 and 29 characters make the right total, yet the
  // separator between them is out of place. 31 NULs are more than a path field holds.
  const struct {
    std::string line;
    const char* problem_begins;
  } kCases[] = {
      {"A " + std::string(35, 'X') + columns,
       "the description is 36 bytes (the mark and 35 of the name), over the 35"},
      {"- " + std::string(36, 'X') + columns, "the description is 36 bytes, over the 35"},
      {"A Name | C:\\SHORT | D:\\ | 00", "the listing file and the download directory are not in"},
      {"A Name" + std::string(" | ") + std::string(31, ' ') + " | " + std::string(29, ' ') +
           " | 00",
       "the listing file and the download directory are not in"},
      {"A General Files", "not a record"},
      {"1 Name" + columns, "the level mark \"1\" is neither a letter"},
      {"AName" + columns, "the level mark is one letter, then a space"},
      {"A Name" + columns.substr(0, columns.size() - 2) + "0G", "the end of the line"},
      {"A Name" + columns + " nul 0,31,0", "the end of the line"},
      {"A Name" + columns + " 12", "the end of the line"},
      {"A Caf\u00E9 \u20AC" + columns, "column 8: U+20AC is not a character of code page 437"},
      {"A Tab\there" + columns,
       "column 6: a tab (U+0009), which a DIR.LST record cannot hold: use a space"},
      {"A Bell\ahere" + columns,
       "column 7: a control character (U+0007); a DIR.LST's control bytes"},
      {"A Latin-1 \xE9t\xE9" + columns, "column 11: bytes that are not UTF-8"},
  };
  for (const auto& c : kCases) {
    std::string records;
    std::vector<LevelsProblem> problems;
    // The note in front counts as a line, so the bad one is number 2.
    EXPECT_FALSE(TextToRecords("# note\n" + c.line + "\n", &records, &problems)) << c.line;
    // ASSERT, because problems[0] can't be read from an empty list.
    ASSERT_EQ(problems.size(), 1u) << c.line;
    EXPECT_EQ(problems[0].line, 2) << c.line;
    EXPECT_EQ(problems[0].text.rfind(c.problem_begins, 0), 0u) << problems[0].text;
  }
}

TEST(LevelsTextTest, EveryRefusedLineIsTold) {
  std::string records;
  std::vector<LevelsProblem> problems;
  const std::string good = RecordLines(RecordsToText(DirRecord("", "", "AGood")))[0];
  // Good lines stand around the first bad one: reading goes on after a refusal, yet one bad line
  // is enough to refuse the whole text.
  EXPECT_FALSE(TextToRecords(good + "\nbad\n" + good + "\nworse\n", &records, &problems));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].line, 2);
  EXPECT_EQ(problems[1].line, 4);
}

}  // namespace
