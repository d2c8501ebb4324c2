#ifndef KROVEVE_INPUTS_SETTINGS_READER_H_
#define KROVEVE_INPUTS_SETTINGS_READER_H_

#include "common/run_state.h"

// Reads KRO!VEVE.CFG of the current directory into state->settings.
// A file that cannot be opened is reported and ends the run with status 0;
// a read or close failure ends it as a fatal file error.
void ReadSettings(RunState* state);

// Reports a start-up file that cannot be opened and ends the run with
// status 0: "Error opening NAME" and the Exiting line, after a bell.
[[noreturn]] void ReportOpenFailure(RunState* state, std::string_view name);

#endif  // KROVEVE_INPUTS_SETTINGS_READER_H_
