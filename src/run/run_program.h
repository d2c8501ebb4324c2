#ifndef KROVEVE_RUN_RUN_PROGRAM_H_
#define KROVEVE_RUN_RUN_PROGRAM_H_

#include "platform/platform.h"

// Runs the program on `platform` and returns its exit status. This is the one
// place where a run's end is decided: a fatal file error is reported here as
// "Runtime error NNN at PLACE." (running out of memory as error 008), files
// still open are dropped, and the console is written out.
int RunProgram(Platform* platform);

#endif  // KROVEVE_RUN_RUN_PROGRAM_H_
