#include "run/run_program.h"

#include <cstdio>
#include <memory>
#include <new>

#include "dos/console.h"
#include "dos/run_end.h"
#include "run/conference_pass.h"

namespace {

// Reports how the run ended and gives its exit status.
int EndOfRun(Platform* platform, Console* console, const RunEnd& end) {
  // What the report had collected goes out first (the buffer is empty
  // afterwards, whatever the write did).
  console->FlushQuietly();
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
    console->Write(message.view());
    console->FlushQuietly();
  }
  platform->AbandonOpenFiles();
  return end.status;
}

}  // namespace

int RunProgram(Platform* platform) {
  // The run's one instance of each piece of state; the tables are large, so
  // they are kept off the stack.
  Console console(platform);
  try {
    auto settings = std::make_unique<Settings>();
    auto lists = std::make_unique<ListTable>();
    auto entries = std::make_unique<EntryTable>();
    RunConferencePass(platform, &console, settings.get(), lists.get(), entries.get());
    console.Flush();
    return 0;
  } catch (const RunEnd& end) {
    return EndOfRun(platform, &console, end);
  } catch (const std::bad_alloc&) {
    // Out of memory is a failure of the machine like any other: the earlier
    // files stay, and the number says what happened.
    RunEnd end;
    end.status = kDosNotEnoughMemory;
    end.runtime_error = true;
    end.place.Assign("allocating memory");
    return EndOfRun(platform, &console, end);
  }
}
