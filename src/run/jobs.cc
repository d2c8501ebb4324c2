// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/jobs.h"

#include <algorithm>
#include <string>

// The thread count starts from the processors, gives way to a valid KROVEVE_JOBS, and is capped
// last, so the platform's limit binds an asked-for number too.
unsigned ReadAheadWorkers(Platform* platform, ReadAheadHost* host, Diagnostics* diagnostics) {
  const unsigned processors = host != nullptr ? std::max(1u, host->OnlineProcessors()) : 1u;
  // One processor gives 4, eight give 16, and sixteen or more give 32.
  unsigned jobs = std::clamp(2 * processors, 4u, 32u);
  BoundedText<255> value;
  if (platform->GetEnvironment("KROVEVE_JOBS", &value) && !value.empty()) {
    unsigned asked = 0;
    // Four digits keep `asked` below 10000, so it cannot overflow; "0008" counts as 8, "00008" is
    // refused.
    bool number = value.size() <= 4;
    for (char c : value.view()) {
      number = number && c >= '0' && c <= '9';
      if (number) asked = asked * 10 + static_cast<unsigned>(c - '0');
    }
    if (number && asked >= 1 && asked <= 1024) {
      jobs = asked;
    } else {
      diagnostics->Warn("KROVEVE_JOBS=" + std::string(value.view()) +
                        " is not a number of threads from 1 to 1024: " + std::to_string(jobs) +
                        " threads read the directories");
    }
  }
  if (jobs <= 1 || host == nullptr) return 0;
  return std::min(jobs, host->ConcurrentSearchLimit(kRunHandles));
}
