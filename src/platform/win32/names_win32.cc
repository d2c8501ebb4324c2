// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/names_win32.h"

#include <windows.h>

#include <vector>

#include "base/cp437.h"

// Converts names between code page 437 and UTF-16, one character at a time, and reads environment
// variables as UTF-16.
std::wstring WideFromCp437(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (char c : bytes)
    wide.push_back(static_cast<wchar_t>(Cp437ToUnicode(static_cast<unsigned char>(c))));
  return wide;
}

std::string Cp437FromWide(std::wstring_view text, char missing) {
  std::string bytes;
  bytes.reserve(text.size());
  for (wchar_t c : text) {
    int byte = UnicodeToCp437(static_cast<char32_t>(c));
    bytes.push_back(byte < 0 ? missing : static_cast<char>(byte));
  }
  return bytes;
}

bool WideEnvironment(const wchar_t* name, std::wstring* value) {
  static constexpr DWORD kRoom = 32768;
  std::vector<wchar_t> buffer(kRoom);
  value->clear();
  DWORD length = GetEnvironmentVariableW(name, buffer.data(), kRoom);
  // A length of 0 can mean unset or set but empty, so the last error is consulted.
  if (length == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  // For a value that does not fit, length is the room needed, so value stays empty though the
  // variable counts as set.
  if (length < kRoom) value->assign(buffer.data(), length);
  return true;
}
