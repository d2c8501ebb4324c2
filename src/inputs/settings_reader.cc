#include "inputs/settings_reader.h"

#include "common/run_end.h"
#include "common/text_file.h"

void ReportOpenFailure(RunState* state, std::string_view name) {
  Text255 message("\aError opening ");
  message.Append(name);
  state->console.WriteLine(message.view());
  state->console.WriteLine("Exiting... Arborescence files haven't been changed.\n");
  EndRun(0);
}

void ReadSettings(RunState* state) {
  TextReader file;
  if (file.Open(state->platform, "KRO!VEVE.CFG", &state->console) != kDosOk) {
    ReportOpenFailure(state, "KRO!VEVE.CFG");
  }
  Settings& settings = state->settings;
  file.ReadLine(&settings.root_item_name);
  file.ReadLine(&settings.root_item_info);
  file.ReadLine(&settings.path_separator);
  Text255 line;
  file.ReadLine(&line);
  settings.level_mode = line.empty() ? '\0' : line[0];
  file.ReadLine(&settings.header_prefix);
  file.ReadLine(&settings.exclude_name);
  file.ReadLine(&settings.exclude_ext);
  // "." can never equal a base name or an extension split at the dot.
  if (settings.exclude_name.empty()) settings.exclude_name.Assign(".");
  if (settings.exclude_ext.empty()) settings.exclude_ext.Assign(".");
  file.Close();
}
