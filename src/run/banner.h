// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_BANNER_H_
#define KROVEVE_RUN_BANNER_H_

#include "base/version.h"

// The banner line, the first thing on the console.
inline constexpr const char* kBanner =
    "KRO!VEVE " KROVEVE_VERSION " - menu trees for the file lister";

#endif  // KROVEVE_RUN_BANNER_H_
