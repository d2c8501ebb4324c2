// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/dos_path_posix.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/path_text.h"
#include "platform/posix/posix_error.h"

namespace {

void AppendPart(std::string* path, std::string_view part) {
  if (path->empty() || path->back() != '/') path->push_back('/');
  path->append(part);
}

bool RealPath(const char* path, std::string* resolved) {
  char buffer[PATH_MAX];
  if (realpath(path, buffer) == nullptr) return false;
  resolved->assign(buffer);
  return true;
}

}  // namespace

bool DosPathMapper::MayLeadThroughWorking(const std::string& path) const {
  if (path.empty() || path[0] != '/') return true;  // from the working directory itself
  const std::string canonical = LexicallyCanonical(path);
  for (const std::string& prefix : through_working_) {
    if (PathAtOrBelow(canonical, prefix)) return true;
  }
  return false;
}

void DosPathMapper::Start() {
  struct stat status;
  working_ = stat(".", &status) == 0 ? DirectoryKeyOf(status) : DirectoryKey{};
  working_error_ = working_.known ? 0 : errno;
  current_root_ = "/";
  current_depth_ = SIZE_MAX;
  listings_.Restart(working_);
  working_names_.clear();
  through_working_.clear();
  for (std::string& root : inner_roots_) root.clear();
  std::string cwd;
  if (!RealPath(".", &cwd)) return;
  working_names_.push_back(cwd);
  through_working_.push_back(cwd);
  std::string best_root = "/";
  std::size_t best = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* root = std::getenv(DriveVariable(letter - 'A').c_str());
    std::string real_root;
    if (root == nullptr || *root == '\0' || !RealPath(root, &real_root)) continue;
    // A root at or below the working directory is used by its real path, so
    // that a walk to it passes through that directory whatever the
    // variable's spelling (a link, a `..` after a link).
    if (PathAtOrBelow(real_root, cwd))
      inner_roots_[static_cast<std::size_t>(letter - 'A')] = real_root;
    if (!PathAtOrBelow(cwd, real_root)) continue;
    // The working directory as a path under this drive's root spells it.
    std::string alias = root;
    while (alias.size() > 1 && alias.back() == '/') alias.pop_back();
    alias += cwd.substr(real_root == "/" ? 0 : real_root.size());
    working_names_.push_back(alias);
    through_working_.push_back(LexicallyCanonical(alias));
    if (real_root.size() > best) {
      best = real_root.size();
      current_root_ = root;
      best_root = real_root;
    }
  }
  std::vector<std::string_view> parts;
  SplitDosParts(std::string_view(cwd).substr(best_root == "/" ? 0 : best_root.size()), &parts);
  current_depth_ = parts.size();
}

DosError DosPathMapper::Base(std::string_view* rest, std::string* base) const {
  // DOS names are ASCIIZ: a NUL ends the name.
  *rest = PlainText(*rest);
  std::string_view name = *rest;
  if (const int drive = DosDrive(name); drive >= 0) {
    const char* root = std::getenv(DriveVariable(drive).c_str());
    if (root == nullptr || *root == '\0') return kDosInvalidDrive;
    const std::string& inner = inner_roots_[static_cast<std::size_t>(drive)];
    base->assign(inner.empty() ? std::string(root) : inner);
    rest->remove_prefix(2);  // "X:name" and "X:\name" are both under the root
  } else if (!name.empty() && IsDosSeparator(name[0])) {
    base->assign(current_root_);
  } else {
    base->assign(".");
  }
  return kDosOk;
}

DosError DosPathMapper::Split(std::string_view name, std::string* base,
                              std::vector<std::string_view>* parts, std::size_t* ups) const {
  DosError error = Base(&name, base);
  if (error != kDosOk) return error;
  // Only a relative name may climb above where it starts, and only as far
  // as the current drive's root.
  *ups = ResolveDosParts(name, *base == "." ? current_depth_ : 0, parts);
  return kDosOk;
}

DosError DosPathMapper::Translate(std::string_view name, std::string* host_path) const {
  // Room made once: every search and every file opened is translated.
  std::vector<std::string_view> parts;
  parts.reserve(8);
  std::size_t ups = 0;
  DosError error = Split(name, host_path, &parts, &ups);
  if (error != kDosOk) return error;
  host_path->reserve(host_path->size() + name.size() + 3 * ups + 1);
  for (std::size_t i = 0; i < ups; ++i) AppendPart(host_path, "..");
  for (std::string_view part : parts) AppendPart(host_path, part);
  return kDosOk;
}

DosError DosPathMapper::Map(std::string_view name, PathUse use, std::string* host_path,
                            std::string* missing_in, std::string* missing) {
  std::string current;
  std::vector<std::string_view> parts;
  std::size_t ups = 0;
  DosError error = Split(name, &current, &parts, &ups);
  if (error != kDosOk) return error;
  for (std::size_t i = 0; i < ups; ++i) AppendPart(&current, "..");

  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const bool must_be_directory = !last || use == PathUse::kDirectory;
    const std::string_view part = parts[i];
    // The exact name wins; else the first of its case variants in byte order.
    std::string found_name;
    bool found_directory = false;
    bool found = false;
    error = listings_.Find(current, part, &found_name, &found_directory, &found);
    if (error != kDosOk) return error;
    if (!found && (must_be_directory || use == PathUse::kExisting)) {
      if (missing_in != nullptr) *missing_in = current;
      if (missing != nullptr) missing->assign(part);
      return must_be_directory ? kDosPathNotFound : kDosFileNotFound;
    }
    if (!found) {
      AppendPart(&current, part);  // a new file takes the name as written
      continue;
    }
    AppendPart(&current, found_name);
    if (must_be_directory && !found_directory) {
      struct stat status;
      if (stat(current.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return kDosPathNotFound;
      }
    }
  }
  *host_path = std::move(current);
  return kDosOk;
}
