// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_ASCII_H_
#define KROVEVE_BASE_ASCII_H_

// The upper-case form of an ASCII letter; every other byte as it is (DOS
// folds only ASCII letters in names).
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

#endif  // KROVEVE_BASE_ASCII_H_
