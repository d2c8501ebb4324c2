#ifndef KROVEVE_INPUTS_HOST_FILES_H_
#define KROVEVE_INPUTS_HOST_FILES_H_

#include "common/run_state.h"
#include "common/text_file.h"

// Follows PCBDAT (with the PCBDRIVE prefix) to the host data file and its
// line 31 to the conference list file, and leaves that open in `conferences`
// (standard input when line 31 is empty). A missing PCBDAT or a file that
// cannot be opened is reported and ends the run with status 0; a read or
// close failure ends it as a fatal file error.
void OpenConferenceFile(RunState* state, TextReader* conferences);

#endif  // KROVEVE_INPUTS_HOST_FILES_H_
