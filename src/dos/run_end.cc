// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/run_end.h"

// Ends a run by throwing a RunEnd, so destructors run on the way out; EndRun leaves runtime_error
// false.
void FailFileOperation(DosError error, std::string_view operation, std::string_view name) {
  RunEnd end;
  end.status = error;
  end.runtime_error = true;
  end.operation.Assign(operation);
  end.name.Assign(name);
  throw end;
}

void EndRun(int status) {
  RunEnd end;
  end.status = status;
  throw end;
}
