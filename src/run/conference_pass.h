#ifndef KROVEVE_RUN_CONFERENCE_PASS_H_
#define KROVEVE_RUN_CONFERENCE_PASS_H_

#include "common/run_state.h"

// The whole run: screen, banner, settings, host files, then one pass over the
// conference list writing KRO!TBLE and the console report, building the tree
// of every DIR.LST not seen before. Returns at the normal end (status 0);
// start-up failures and fatal file errors end the run by RunEnd instead.
void RunConferencePass(RunState* state);

// The banner line, the first thing on the console.
inline constexpr const char* kBanner = "KRO!VEVE " KROVEVE_VERSION " - menu trees for the file lister";

#endif  // KROVEVE_RUN_CONFERENCE_PASS_H_
