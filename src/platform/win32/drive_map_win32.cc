// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/drive_map_win32.h"

#include <windows.h>

#include <vector>

#include "base/dos_name_parts.h"
#include "platform/win32/names_win32.h"

// Maps DOS drive letters to host folders and turns DOS names into host paths. Start reads the
// roots, then works out which mapped drive holds the working folder and how deep in it, so it must
// run before HostName can map a name. HostName picks the root and the climb limit, and UnderRoot
// joins the resolved parts into a path.
void DriveMap::Start() {
  for (int drive = 0; drive < 26; ++drive) {
    const std::string variable = DriveVariable(drive);
    std::wstring root;
    roots_[drive].clear();
    if (!WideEnvironment(WideFromCp437(variable).c_str(), &root) || root.empty()) continue;
    while (root.size() > 1 && IsWideSeparator(root.back()) && root[root.size() - 2] != L':') {
      root.pop_back();
    }
    roots_[drive] = root;
  }
  // The mapped drive that holds the working folder (the deepest, when
  // one mapped folder lies in another) is the current drive.
  current_ = -1;
  current_depth_ = 0;
  std::wstring cwd = FullPath(L".");
  std::size_t best = 0;
  for (int drive = 0; drive < 26; ++drive) {
    if (roots_[drive].empty()) continue;
    std::wstring root = FullPath(roots_[drive]);
    while (!root.empty() && IsWideSeparator(root.back())) root.pop_back();
    // The root must end where the working folder ends or has a separator: C:\GAME does not hold
    // C:\GAMES. A failed FullPath gives an empty string, which matches nothing.
    if (root.empty() || cwd.size() < root.size() ||
        CompareStringOrdinal(cwd.c_str(), static_cast<int>(root.size()), root.c_str(),
                             static_cast<int>(root.size()), TRUE) != CSTR_EQUAL ||
        (cwd.size() > root.size() && !IsWideSeparator(cwd[root.size()]))) {
      continue;
    }
    if (root.size() + 1 > best) {
      best = root.size() + 1;
      current_ = drive;
      // Parts below the root, counted as a relative name climbs them.
      std::vector<std::string_view> parts;
      const std::string below = Cp437FromWide(cwd.substr(root.size()), '?');
      SplitDosParts(below, &parts);
      current_depth_ = parts.size();
    }
  }
}

std::wstring DriveMap::HostName(const DosName& name) const {
  std::string_view view = name.view();
  view = PlainText(view);
  if (const int drive = DosDrive(view); drive >= 0) {
    if (roots_[drive].empty()) return WideFromCp437(view);
    // With no climb allowed, the rest counts from the drive's root even when no separator follows
    // the colon.
    return UnderRoot(roots_[drive], view.substr(2), 0);
  }
  if (current_ < 0) return WideFromCp437(view);
  if (!view.empty() && IsDosSeparator(view[0])) return UnderRoot(roots_[current_], view, 0);
  return UnderRoot(std::wstring(), view, current_depth_);
}

std::wstring DriveMap::FullPath(const std::wstring& path) {
  wchar_t full[32768];
  DWORD length = GetFullPathNameW(path.c_str(), 32768, full, nullptr);
  return length == 0 || length >= 32768 ? std::wstring() : std::wstring(full, length);
}

std::wstring DriveMap::UnderRoot(const std::wstring& root, std::string_view rest,
                                 std::size_t climb) {
  std::vector<std::string_view> parts;
  const std::size_t ups = ResolveDosParts(rest, climb, &parts);
  std::wstring path = root;
  // Two ups and the part A.KRZ give ..\..\A.KRZ; the first .. takes no separator, so a relative
  // path stays relative.
  for (std::size_t i = 0; i < ups; ++i) path += path.empty() ? L".." : L"\\..";
  for (std::string_view part : parts) {
    if (!path.empty() && !IsWideSeparator(path.back())) path += L'\\';
    path += WideFromCp437(part);
  }
  if (path.empty()) return L".";
  if (parts.empty() && ups == 0 && !IsWideSeparator(path.back())) path += L'\\';  // the root
  return path;
}
