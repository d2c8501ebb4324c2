#include "platform/host_platform.h"
#include "run/run_program.h"

// The program takes no arguments; any given are ignored.
int main() { return RunProgram(StartHostPlatform()); }
