// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_NAMES_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_NAMES_WIN32_H_

#include <string>
#include <string_view>

// The board's bytes are code page 437; Windows takes names in UTF-16.

// `bytes`, code page 437, in UTF-16.
std::wstring WideFromCp437(std::string_view bytes);

// `text` in code page 437; a character the code page lacks becomes `missing`.
std::string Cp437FromWide(std::wstring_view text, char missing);

// True for the separators of a Windows path.
inline bool IsWideSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The value of environment variable `name`; false when it is not set. A
// value longer than any the program takes reads as empty.
bool WideEnvironment(const wchar_t* name, std::wstring* value);

#endif  // KROVEVE_PLATFORM_WIN32_NAMES_WIN32_H_
