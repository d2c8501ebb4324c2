// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/path_text.h"

#include <vector>

// Rebuilds a path in one pass over its parts, using the kept parts as a stack that `..` pops, then
// joins what is left.
std::string LexicallyCanonical(std::string_view path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t ups = 0;  // the `..` a relative path keeps at its start
  while (!path.empty()) {
    std::size_t cut = path.find('/');
    std::string_view part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty()) {
      parts.pop_back();
    } else if (!absolute) {
      // `a/../../b` pops `a`, counts one up and gives `../b`; in `/../b` the `..` is dropped,
      // giving `/b`.
      ++ups;
    }
  }
  std::string canonical = absolute ? "/" : "";
  auto append = [&canonical](std::string_view part) {
    if (!canonical.empty() && canonical.back() != '/') canonical.push_back('/');
    canonical.append(part);
  };
  for (std::size_t i = 0; i < ups; ++i) append("..");
  for (std::string_view part : parts) append(part);
  // An empty path or `a/..` leaves no parts, which means the current directory.
  if (canonical.empty()) canonical = ".";
  return canonical;
}
