// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_DIR_SEARCH_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_DIR_SEARCH_WIN32_H_

#include <windows.h>

#include <string>

#include "platform/platform.h"

// The directory that the search pattern `pattern` searches, as the file
// system knows it (volume and file index); unknown when it cannot be told.
DirectoryKey SearchedDirectory(const std::wstring& pattern);

// True when the directory that `pattern` searches (or that holds the file
// `pattern`) is the current one, by identity; one that cannot be told
// apart from it is taken as it.
bool SearchesWorkingDirectory(const std::wstring& pattern);

// Fills `record` from a found entry: DOS sees the short name where the
// search has one; a long name keeps only what code page 437 can show.
void FillSearchRecord(const WIN32_FIND_DATAW& found, SearchRecord* record);

#endif  // KROVEVE_PLATFORM_WIN32_DIR_SEARCH_WIN32_H_
