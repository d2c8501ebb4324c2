// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/conference_pass.h"

#include <cstdio>
#include <string>

#include "dos/text_file.h"
#include "inputs/host_files.h"
#include "run/banner.h"
#include "run/jobs.h"
#include "run/startup_report.h"
#include "tree/menu_format.h"
#include "tree/menu_writer.h"

namespace {

// "   7 \xF9 Name padded to 20     : "
void WriteReportStart(Console* console, std::uint16_t conference_number, const Text255& name) {
  char number[16];
  std::snprintf(number, sizeof number, "%4u", static_cast<unsigned>(conference_number));
  Text255 line(number);
  line.Append(" \xF9 ");
  BoundedText<20> fitted(name.view());
  line.Append(fitted.view());
  for (std::size_t i = fitted.size(); i < 20; ++i) line.Append(' ');
  line.Append(" : ");
  console->Write(line.view());
}

// Reads up to `count` lines, stopping early at the end of the file; returns
// how many it read.
int ReadLines(TextReader* file, int count, Text255* last) {
  int read = 0;
  for (; read < count && !file->AtEnd(); ++read) file->ReadLine(last);
  return read;
}

// The record a conference list ends inside is dropped, as DOS did; the sysop
// is told, since its conference silently loses its tree and its table line.
void WarnCutRecord(Diagnostics* diagnostics, std::string_view list, std::uint16_t conference_number,
                   const Text255& name, int lines) {
  const unsigned long before = 33UL * conference_number;
  const std::string conference = "conference " + std::to_string(conference_number) +
                                 (name.empty() ? std::string(", which has no name,")
                                               : " \"" + std::string(name.view()) + "\"");
  diagnostics->Warn(std::string(list) + " ends inside record " +
                    std::to_string(conference_number + 1) + ", at line " +
                    std::to_string(before + lines) + " (its line " + std::to_string(lines) +
                    " of 33), after conference " + std::to_string(conference_number - 1) + ": " +
                    conference + " is not processed and has no line in KRO!TBLE");
}

// Reads a record's name and the 30 lines to its DIR.LST path; false when
// the list ends there, which drops the record.
bool ReadRecordHead(TextReader* file, Text255* name, Text255* path) {
  name->Clear();
  path->Clear();
  if (file->AtEnd()) return false;
  file->ReadLine(name);
  ReadLines(file, 30, path);
  return !file->AtEnd();
}

// Remembers a new list path. Only its first 33 characters are kept, so a
// longer path that begins as an earlier one is still a list of its own:
// the sysop is told, as two such conferences never share a tree.
ListTable::Known* AddList(ListTable* lists, Diagnostics* diagnostics,
                          std::uint16_t conference_number, const Text255& path) {
  const ListTable::Known* cut_twin = lists->FindCut(path);
  ListTable::Known* added = lists->Add(path);
  if (added != nullptr && cut_twin != nullptr) {
    diagnostics->Warn(
        std::string(path.view()) + " (conference " + std::to_string(conference_number) +
        ") begins with the 33 characters remembered for table " + std::string(cut_twin->id.view()) +
        ", but only a path of at most 33 characters is ever \"Already Done\": it "
        "gets table " +
        std::string(added->id.view()) +
        " and a tree of its own; keep DIR.LST paths to 33 characters");
  }
  return added;
}

}  // namespace

void RunConferencePass(Platform* platform, ReadAheadHost* host, Console* console,
                       Diagnostics* diagnostics, Settings* settings, ListTable* lists,
                       EntryTable* entries) {
  platform->ClearScreen();
  console->WriteLine(kBanner);
  console->WriteLine("");

  if (StartupFailure failure = ReadSettings(platform, console, settings)) {
    EndOnStartupFailure(console, diagnostics, failure);
  }
  TextReader conferences;
  if (StartupFailure failure = OpenConferenceFile(platform, console, diagnostics, &conferences)) {
    EndOnStartupFailure(console, diagnostics, failure);
  }
  // The first record is read before anything is written: a list that names
  // no conference (empty, cut, or of LF line ends and so one line) would
  // replace every tree with an empty KRO!TBLE.
  Text255 name;
  Text255 path;
  const bool whole = ReadRecordHead(&conferences, &name, &path);
  if (conferences.LineFeedsOnly() || !whole) {
    conferences.Close();
    EndOnStartupFailure(
        console, diagnostics,
        StartupFailure{conferences.LineFeedsOnly() ? StartupFailure::kLineFeedsOnly
                                                   : StartupFailure::kNoWholeRecord,
                       Text255(conferences.name()), kDosOk, StartupFailure::kFixedName, Text255()});
  }

  // Stopped and joined when the pass ends, normally or not.
  SummaryReadAhead read_ahead(platform, host, ReadAheadWorkers(platform, host, diagnostics),
                              settings->exclude_name, settings->exclude_ext);

  TextWriter table_file;
  table_file.Create(platform, kTableFileName);
  std::uint16_t conference_number = 0;

  for (bool first = true;; first = false) {
    if (first) {
      if (!name.empty()) WriteReportStart(console, conference_number, name);
    } else {
      if (conferences.AtEnd()) break;
      conferences.ReadLine(&name);
      if (!name.empty()) WriteReportStart(console, conference_number, name);
      path.Clear();
      const int lines = 1 + ReadLines(&conferences, 30, &path);
      if (conferences.AtEnd()) {
        // A record cut at its line 31 or before is dropped.
        WarnCutRecord(diagnostics, conferences.name(), conference_number, name, lines);
        break;
      }
    }

    if (name.empty()) {
      table_file.WriteLine("");
    } else if (path.empty()) {
      console->WriteLine("No DIR.LST file...");
      table_file.WriteLine("");
    } else if (const ListTable::Known* known = lists->Find(path)) {
      console->WriteLine("Already Done");
      if (known->cut) {
        diagnostics->Warn(
            std::string(path.view()) + " (conference " + std::to_string(conference_number) +
            ") is taken as \"Already Done\" with table " + std::string(known->id.view()) +
            ", whose longer DIR.LST path only begins with it: it is given that "
            "list's tree; keep DIR.LST paths to 33 characters");
      }
      table_file.WriteLine(known->written ? known->id.view() : "");
    } else if (ListTable::Known* added = AddList(lists, diagnostics, conference_number, path)) {
      console->WriteLine(path.view());
      // Records are counted from 1, as a sysop counts them in an editor.
      const std::string origin = " (record " + std::to_string(conference_number + 1) + " of " +
                                 std::string(conferences.name()) + ")";
      if (ReadDirList(platform, console, diagnostics, settings->space_levels(), path, entries,
                      origin)) {
        MenuTreeWriter writer(platform, console, diagnostics, *settings, added->id.view(),
                              DosName(path.view()).view(), &read_ahead);
        added->written = writer.WriteTree(*entries);
      }
      // A table number only for a tree this run wrote: the lister must not
      // be sent to menu files of an earlier run, or to none.
      table_file.WriteLine(added->written ? added->id.view() : "");
    } else {
      console->WriteLine("Too many DIR.LST files (max : 100). Skipping this conference.");
      diagnostics->Warn(std::string(path.view()) + " (conference " +
                        std::to_string(conference_number) +
                        ") is skipped: a run builds at most 100 different DIR.LST files, and its "
                        "KRO!TBLE line is empty");
      table_file.WriteLine("");
    }
    ++conference_number;
    ReadLines(&conferences, 2, &path);
  }

  table_file.Close();
  conferences.Close();
}
