#include "run/startup_report.h"

#include "dos/run_end.h"

void EndOnStartupFailure(Console* console, const StartupFailure& failure) {
  if (failure.kind == StartupFailure::kPcbdatMissing) {
    console->WriteLine("\aPCBDAT environment is missing. Exiting.\n");
  } else {
    Text255 message("\aError opening ");
    message.Append(failure.name.view());
    console->WriteLine(message.view());
    console->WriteLine("Exiting... Arborescence files haven't been changed.\n");
  }
  // Scripts and cron see that nothing was done; the console is as before.
  EndRun(1);
}
