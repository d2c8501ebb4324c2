#include "run/run_program.h"

#include <cstdio>
#include <memory>

#include "common/run_end.h"
#include "common/run_state.h"
#include "run/conference_pass.h"

int RunProgram(Platform* platform) {
  // The run state is large (the entry table); keep it off the stack.
  auto state = std::make_unique<RunState>(platform);
  try {
    RunConferencePass(state.get());
    state->console.Flush();
    return 0;
  } catch (const RunEnd& end) {
    // What the report had collected goes out first (the buffer is empty
    // afterwards, whatever the write did).
    state->console.FlushQuietly();
    if (end.runtime_error) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", end.status);
      Text255 message("Runtime error ");
      message.Append(number);
      message.Append(" at ");
      message.Append(end.place.view());
      message.Append(".\r\n");
      // The console itself may be what failed; then this is lost, and the
      // status still tells.
      state->console.Write(message.view());
      state->console.FlushQuietly();
    }
    platform->AbandonOpenFiles();
    return end.status;
  }
}
