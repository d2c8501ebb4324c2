#include "run/conference_pass.h"

#include <cstdio>

#include "common/text_file.h"
#include "inputs/host_files.h"
#include "inputs/settings_reader.h"
#include "tree/dir_list_reader.h"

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

// Reads up to `count` lines, stopping early at the end of the file.
void ReadLines(TextReader* file, int count, Text255* last) {
  for (int i = 0; i < count && !file->AtEnd(); ++i) file->ReadLine(last);
}

}  // namespace

void RunConferencePass(RunState* state) {
  state->platform->ClearScreen();
  state->console.WriteLine(kBanner);
  state->console.WriteLine("");

  ReadSettings(state);
  TextReader conferences;
  OpenConferenceFile(state, &conferences);

  TextWriter table_file;
  table_file.Create(state->platform, "KRO!TBLE");
  ListTable& lists = state->list_table;
  lists.table_count = 0;
  std::uint16_t conference_number = 0;

  Text255 name;
  Text255 path;
  while (!conferences.AtEnd()) {
    conferences.ReadLine(&name);
    if (!name.empty()) WriteReportStart(&state->console, conference_number, name);
    path.Clear();
    ReadLines(&conferences, 30, &path);
    if (conferences.AtEnd()) break;  // a record cut after line 31 is dropped

    if (name.empty()) {
      table_file.WriteLine("");
    } else if (path.empty()) {
      state->console.WriteLine("No DIR.LST file...");
      table_file.WriteLine("");
    } else {
      int known = 0;
      for (int k = 1; k <= lists.table_count; ++k) {
        if (path == lists.known_list_path[k]) {
          known = k;
          break;
        }
      }
      if (known != 0) {
        state->console.WriteLine("Already Done");
        table_file.WriteLine(lists.table_id[known].view());
      } else if (lists.table_count == ListTable::kCapacity) {
        state->console.WriteLine("Too many DIR.LST files (max : 100). Skipping this conference.");
        table_file.WriteLine("");
      } else {
        int k = ++lists.table_count;
        lists.known_list_path[k].Assign(path.view());
        char id[8];
        std::snprintf(id, sizeof id, "%d", k);
        lists.table_id[k].Assign(id);
        table_file.WriteLine(lists.table_id[k].view());
        state->console.WriteLine(path.view());
        ProcessDirList(state, path);
      }
    }
    ++conference_number;
    ReadLines(&conferences, 2, &path);
  }

  table_file.Close();
  conferences.Close();
}
