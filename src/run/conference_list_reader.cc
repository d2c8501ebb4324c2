// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/conference_list_reader.h"

ConferenceListReader::Outcome ConferenceListReader::Next(Text255* name, Text255* list_path) {
  if (!NextName(name)) {
    list_path->Clear();
    return Outcome{};
  }
  return ReadListPath(list_path);
}

// A whole record's last lines are read only now, when the next is asked
// for, so a record is handled before they are waited for.
bool ConferenceListReader::NextName(Text255* name) {
  if (tail_unread_) {
    Text255 unused;
    ReadLines(kLinesAfterListPath, &unused);
    tail_unread_ = false;
  }
  name->Clear();
  if (list_->AtEnd()) return false;
  list_->ReadLine(name);
  return true;
}

// Each line read replaces the path, so after a whole record it is the
// path's line; a list that ends there or before has cut the record.
ConferenceListReader::Outcome ConferenceListReader::ReadListPath(Text255* list_path) {
  list_path->Clear();
  const int lines = kNameLine + ReadLines(kLinesToListPath, list_path);
  if (list_->AtEnd()) return Outcome{Outcome::kCut, lines};
  tail_unread_ = true;
  return Outcome{Outcome::kWhole, lines};
}

int ConferenceListReader::ReadLines(int count, Text255* last) {
  int read = 0;
  for (; read < count && !list_->AtEnd(); ++read) list_->ReadLine(last);
  return read;
}
