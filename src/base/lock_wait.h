// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_LOCK_WAIT_H_
#define KROVEVE_BASE_LOCK_WAIT_H_

#include <string_view>

// How long a run waits for another to release its output directory, by
// default: long enough for any real run, short enough that a nightly job
// whose lock is held by someone else ends the same night; and the longest
// KROVEVE_LOCK_WAIT may ask for, a week.
inline constexpr long kDefaultLockWaitSeconds = 300;
inline constexpr long kLongestLockWaitSeconds = 7 * 24 * 3600;

// The whole seconds that a value of KROVEVE_LOCK_WAIT asks for: decimal
// digits alone, from 0 to a week. False for any other text.
inline bool ParseLockWait(std::string_view text, long* seconds) {
  if (text.empty()) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > kLongestLockWaitSeconds) return false;
  }
  *seconds = value;
  return true;
}

#endif  // KROVEVE_BASE_LOCK_WAIT_H_
