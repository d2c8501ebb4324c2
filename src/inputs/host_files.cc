#include "inputs/host_files.h"

#include "common/run_end.h"
#include "inputs/settings_reader.h"

void OpenConferenceFile(RunState* state, TextReader* conferences) {
  Text255 host_data_name;
  if (!state->platform->GetEnvironment("PCBDAT", &host_data_name) || host_data_name.empty()) {
    state->console.WriteLine("\aPCBDAT environment is missing. Exiting.\n");
    EndRun(0);
  }
  if (host_data_name.size() < 2 || host_data_name[1] != ':') {
    Text255 joined;
    state->platform->GetEnvironment("PCBDRIVE", &joined);  // stays empty when absent
    joined.Append(host_data_name.view());
    host_data_name = joined;
  }

  TextReader host_data;
  if (host_data.Open(state->platform, host_data_name.view(), &state->console) != kDosOk) {
    ReportOpenFailure(state, host_data_name.view());
  }
  Text255 conference_list_name;
  for (int line = 1; line <= 31; ++line) host_data.ReadLine(&conference_list_name);
  host_data.Close();

  // The empty name opens standard input and cannot fail.
  if (conferences->Open(state->platform, conference_list_name.view(), &state->console) !=
      kDosOk) {
    ReportOpenFailure(state, conference_list_name.view());
  }
}
