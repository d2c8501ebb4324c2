// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/conference_pass.h"

#include <cstdio>
#include <string>

#include "dos/text_file.h"
#include "inputs/host_files.h"
#include "run/banner.h"
#include "run/conference_list_reader.h"
#include "run/jobs.h"
#include "run/startup_report.h"
#include "tree/menu_format.h"
#include "tree/menu_writer.h"

namespace {

// What every conference of the pass is handled with.
struct Pass {
  Platform* platform;
  Console* console;
  Diagnostics* diagnostics;
  Settings* settings;
  ListTable* lists;
  EntryTable* entries;
  SummaryReadAhead* read_ahead;
  std::string_view list_name;  // the conference list, as it was opened
};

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

// The record a conference list ends inside is dropped, as DOS did; the sysop
// is told, since its conference silently loses its tree and its table line.
void WarnCutRecord(Diagnostics* diagnostics, std::string_view list, std::uint16_t conference_number,
                   const Text255& name, int lines) {
  constexpr unsigned long kRecordLines = ConferenceListReader::kRecordLines;
  const unsigned long before = kRecordLines * conference_number;
  const std::string conference = "conference " + std::to_string(conference_number) +
                                 (name.empty() ? std::string(", which has no name,")
                                               : " \"" + std::string(name.view()) + "\"");
  diagnostics->Warn(std::string(list) + " ends inside record " +
                    std::to_string(conference_number + 1) + ", at line " +
                    std::to_string(before + lines) + " (its line " + std::to_string(lines) +
                    " of " + std::to_string(kRecordLines) + "), after conference " +
                    std::to_string(conference_number - 1) + ": " + conference +
                    " is not processed and has no line in KRO!TBLE");
}

// A list cut at a record's end loses its last conferences without a trace;
// line 108 of the host data file (`highest`, the number of the last
// conference, counted from 0) tells how many it should hold. A line that is
// no number is not the board's count, and is left alone.
void WarnOfMissingConferences(Diagnostics* diagnostics, std::string_view list, std::uint16_t held,
                              const HighestConference& highest) {
  std::string_view digits = highest.line.view();
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  if (digits.empty() || digits.size() > 5) return;
  unsigned long last = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return;
    last = last * 10 + static_cast<unsigned long>(c - '0');
  }
  if (held > last) return;
  diagnostics->FewerConferences(list, held, highest.host_data.view(), last);
}

// The first record is read before anything is written: a list that names
// no conference (empty, cut, or of LF line ends and so one line) would
// replace every tree with an empty KRO!TBLE. Ends the run for such a list.
void RequireWholeFirstRecord(Console* console, Diagnostics* diagnostics, TextReader* conferences,
                             ConferenceListReader::Outcome first) {
  if (!conferences->LineFeedsOnly() && first.kind == ConferenceListReader::Outcome::kWhole) return;
  conferences->Close();
  EndOnStartupFailure(
      console, diagnostics,
      StartupFailure{conferences->LineFeedsOnly() ? StartupFailure::kLineFeedsOnly
                                                  : StartupFailure::kNoWholeRecord,
                     Text255(conferences->name()), kDosOk, StartupFailure::kFixedName, Text255()});
}

// Reads the record after the last one handled, its report line begun as
// soon as its name is read; false at the end of the list, and at a record
// the list ends inside, which is dropped.
bool ReadNextConference(const Pass& pass, ConferenceListReader* records,
                        std::uint16_t conference_number, Text255* name, Text255* path) {
  if (!records->NextName(name)) return false;
  if (!name->empty()) WriteReportStart(pass.console, conference_number, *name);
  const ConferenceListReader::Outcome rest = records->ReadListPath(path);
  if (rest.kind == ConferenceListReader::Outcome::kCut) {
    WarnCutRecord(pass.diagnostics, pass.list_name, conference_number, *name, rest.lines);
    return false;
  }
  return true;
}

// The characters of a path ListTable keeps, as the sysop's messages say it.
std::string KeptLength() { return std::to_string(ListTable::kKeptPathLength); }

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
        ") begins with the " + KeptLength() + " characters remembered for table " +
        std::string(cut_twin->id.view()) + ", but only a path of at most " + KeptLength() +
        " characters is ever \"Already Done\": it gets table " + std::string(added->id.view()) +
        " and a tree of its own; keep DIR.LST paths to " + KeptLength() + " characters");
  }
  return added;
}

// A path seen before: its tree, if one was written, is the conference's.
std::string_view UseKnownList(const Pass& pass, std::uint16_t conference_number,
                              const Text255& path, const ListTable::Known& known) {
  pass.console->WriteLine("Already Done");
  if (known.cut) {
    pass.diagnostics->Warn(
        std::string(path.view()) + " (conference " + std::to_string(conference_number) +
        ") is taken as \"Already Done\" with table " + std::string(known.id.view()) +
        ", whose longer DIR.LST path only begins with it: it is given that "
        "list's tree; keep DIR.LST paths to " +
        KeptLength() + " characters");
  }
  return known.written ? known.id.view() : "";
}

// A new path: its DIR.LST is read and its tree written. A table number only
// for a tree this run wrote: the lister must not be sent to menu files of
// an earlier run, or to none.
std::string_view BuildNewList(const Pass& pass, std::uint16_t conference_number,
                              const Text255& path, ListTable::Known* added) {
  pass.console->WriteLine(path.view());
  // Records are counted from 1, as a sysop counts them in an editor.
  const std::string origin = " (record " + std::to_string(conference_number + 1) + " of " +
                             std::string(pass.list_name) + ")";
  // Its DIR.LST is line 31 of the record's 33.
  const std::string written_at = "line " + std::to_string(conference_number * 33ull + 31) + " of " +
                                 std::string(pass.list_name);
  if (ReadDirList(pass.platform, pass.console, pass.diagnostics, pass.settings->space_levels(),
                  path, pass.entries, origin, written_at)) {
    MenuTreeWriter writer(pass.platform, pass.console, pass.diagnostics, *pass.settings,
                          added->id.view(), DosName(path.view()).view(), pass.read_ahead);
    added->written = writer.WriteTree(*pass.entries);
  }
  return added->written ? added->id.view() : "";
}

// Decides which tree one whole record's conference uses, telling the
// console; returns its KRO!TBLE line.
std::string_view HandleConference(const Pass& pass, std::uint16_t conference_number,
                                  const Text255& name, const Text255& path) {
  if (name.empty()) return "";
  if (path.empty()) {
    pass.console->WriteLine("No DIR.LST file...");
    return "";
  }
  if (const ListTable::Known* known = pass.lists->Find(path)) {
    return UseKnownList(pass, conference_number, path, *known);
  }
  if (ListTable::Known* added = AddList(pass.lists, pass.diagnostics, conference_number, path)) {
    return BuildNewList(pass, conference_number, path, added);
  }
  pass.console->WriteLine("Too many DIR.LST files (max : 100). Skipping this conference.");
  pass.diagnostics->Warn(std::string(path.view()) + " (conference " +
                         std::to_string(conference_number) +
                         ") is skipped: a run builds at most 100 different DIR.LST files, and its "
                         "KRO!TBLE line is empty");
  return "";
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
  HighestConference highest;
  if (StartupFailure failure =
          OpenConferenceFile(platform, console, diagnostics, &conferences, &highest)) {
    EndOnStartupFailure(console, diagnostics, failure);
  }
  ConferenceListReader records(&conferences);
  Text255 name;
  Text255 path;
  RequireWholeFirstRecord(console, diagnostics, &conferences, records.Next(&name, &path));

  // Stopped and joined when the pass ends, normally or not.
  SummaryReadAhead read_ahead(platform, host, ReadAheadWorkers(platform, host, diagnostics),
                              settings->exclude_name, settings->exclude_ext);
  TextWriter table_file;
  table_file.Create(platform, kTableFileName);
  const Pass pass{.platform = platform,
                  .console = console,
                  .diagnostics = diagnostics,
                  .settings = settings,
                  .lists = lists,
                  .entries = entries,
                  .read_ahead = &read_ahead,
                  .list_name = conferences.name()};

  std::uint16_t conference_number = 0;
  if (!name.empty()) WriteReportStart(console, conference_number, name);
  do {
    table_file.WriteLine(HandleConference(pass, conference_number, name, path));
    ++conference_number;
  } while (ReadNextConference(pass, &records, conference_number, &name, &path));

  WarnOfMissingConferences(diagnostics, conferences.name(), conference_number, highest);
  table_file.Close();
  conferences.Close();
}
