// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_CONFERENCE_LIST_READER_H_
#define KROVEVE_RUN_CONFERENCE_LIST_READER_H_

#include <cstdint>

#include "base/bounded_text.h"
#include "dos/text_file.h"

// Reads the conference list one record at a time. A record is a block of
// lines of which only the conference name and its DIR.LST path are used;
// the list ends at the end of its data, and a record it ends inside is cut.
class ConferenceListReader {
 public:
  // A record's shape: lines counted from 1, as a sysop counts them.
  static constexpr int kRecordLines = 33;
  static constexpr int kNameLine = 1;
  static constexpr int kListPathLine = 31;

  // What a read found.
  struct Outcome {
    enum Kind : std::uint8_t {
      kWhole,  // the name and the DIR.LST path, with lines after the path
      kEnd,    // no record left
      kCut,    // the list ends at the record's line `lines`, the path or before
    };
    Kind kind = kEnd;
    int lines = 0;  // the record's lines the list holds, for kCut
  };

  // Reads from `list`, which stays open and the caller's.
  explicit ConferenceListReader(TextReader* list) : list_(list) {}

  // Reads the next record: its name and its DIR.LST path.
  Outcome Next(Text255* name, Text255* list_path);

  // Next in two steps, for a caller that shows the name before the rest of
  // its record is read (and, on standard input, waited for). NextName is
  // false at the end of the list; ReadListPath gives kWhole or kCut.
  bool NextName(Text255* name);
  Outcome ReadListPath(Text255* list_path);

 private:
  static constexpr int kLinesToListPath = kListPathLine - kNameLine;
  static constexpr int kLinesAfterListPath = kRecordLines - kListPathLine;

  int ReadLines(int count, Text255* last);

  TextReader* list_;
  bool tail_unread_ = false;  // the last whole record's lines after its path
};

#endif  // KROVEVE_RUN_CONFERENCE_LIST_READER_H_
