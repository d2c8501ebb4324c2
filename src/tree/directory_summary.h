// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_DIRECTORY_SUMMARY_H_
#define KROVEVE_TREE_DIRECTORY_SUMMARY_H_

#include <cstdint>

#include "base/bounded_text.h"
#include "platform/platform.h"

// "N Files, N bytes" for the files of `path` + "*.*", leaving out those whose
// base name is `exclude_name` or whose extension is `exclude_ext`. A
// directory that is not there to be had (missing, refused, an invalid drive
// or one not ready) gives zero counts; any other failure to start the
// search, and any failure once it has started, ends the run as a fatal file
// error ("searching PATTERN"). `*unavailable`, when given, gets the error of
// a directory that was not there (kDosOk when it was searched);
// `*working_directory`, when given, whether the search listed the directory
// the run works in.
Text255 SummariseDirectory(Platform* platform, const Text255& exclude_name,
                           const Text255& exclude_ext, const BoundedText<30>& path,
                           DosError* unavailable = nullptr, bool* working_directory = nullptr);

// True when `path` holds a file that a summary of it would count; the
// failures are those of a summary.
bool HoldsFiles(Platform* platform, const Text255& exclude_name, const Text255& exclude_ext,
                const BoundedText<30>& path);

// The decimal text of `value` with a comma before every group of three
// digits, e.g. 1234567 gives "1,234,567"; a negative value gives "".
Text255 FormatThousands(std::int64_t value);

#endif  // KROVEVE_TREE_DIRECTORY_SUMMARY_H_
