/*
 * Turns DOS names into host paths. Both routes let Base pick the starting directory and strip a
 * drive prefix, then split the rest into parts: Translate joins them unchecked, while Map tests
 * each on disk and scans the directory when the exact name is missing. The current drive's root
 * depends on the environment and the working directory, so Start has to run again when either
 * changes. The pattern matching works on text alone.
 */
#include "common/dos_path_posix.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/posix_error.h"

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Empty parts are dropped, so "\A\\B\" gives just A and B. The loop goes one step past the end to
// close a last part that no separator follows.
void SplitParts(std::string_view rest, std::vector<std::string_view>* parts) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || IsDosSeparator(rest[i])) {
      if (i > start) parts->push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
}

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

// On a mismatch the latest `*` takes one more character and matching resumes behind it; earlier
// stars never need another try. With "*AB" and "aab", A takes the first "a", B fails on the
// second, so the star swallows one character and "ab" then matches.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // DOS lets "NAME.*" and "*.*" match names that have no extension at all.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

void DosPathMapper::Start() {
  current_root_ = "/";
  std::string cwd;
  if (!RealPath(".", &cwd)) return;
  std::size_t best = 0;
  char variable[] = "KROVEVE_DRIVE_A";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    variable[sizeof variable - 2] = letter;
    const char* root = std::getenv(variable);
    std::string real_root;
    if (root == nullptr || *root == '\0' || !RealPath(root, &real_root)) continue;
    // The slash test keeps a root "/srv/c" from claiming "/srv/cd". Indexing is in range: the
    // prefix matched and the two differ, so cwd is longer.
    bool inside = cwd == real_root ||
                  (cwd.compare(0, real_root.size(), real_root) == 0 &&
                   (real_root == "/" || cwd[real_root.size()] == '/'));
    // The longest root wins, so a drive mapped inside another's tree is preferred; on a tie the
    // earlier letter stays.
    if (inside && real_root.size() > best) {
      best = real_root.size();
      current_root_ = root;
    }
  }
}

// On success `rest` holds what is still to be split: "C:\DOS" leaves "\DOS", whose leading
// separator SplitParts drops. An empty name gives ".".
DosError DosPathMapper::Base(std::string_view* rest, std::string* base) const {
  // DOS names are ASCIIZ: a NUL ends the name.
  *rest = rest->substr(0, rest->find('\0'));
  std::string_view name = *rest;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    char variable[] = "KROVEVE_DRIVE_A";
    variable[sizeof variable - 2] = UpperAscii(name[0]);
    const char* root = std::getenv(variable);
    if (root == nullptr || *root == '\0') return kDosInvalidDrive;
    base->assign(root);
    rest->remove_prefix(2);  // "X:name" and "X:\name" are both under the root
  } else if (!name.empty() && IsDosSeparator(name[0])) {
    base->assign(current_root_);
  } else {
    base->assign(".");
  }
  return kDosOk;
}

DosError DosPathMapper::Translate(std::string_view name, std::string* host_path) const {
  DosError error = Base(&name, host_path);
  if (error != kDosOk) return error;
  std::vector<std::string_view> parts;
  SplitParts(name, &parts);
  for (std::string_view part : parts) AppendPart(host_path, part);
  return kDosOk;
}

// `current` grows by one confirmed part per round, so each look-up starts in a directory already
// found. `host_path` is written only on success.
DosError DosPathMapper::Map(std::string_view name, PathUse use, std::string* host_path) const {
  std::string current;
  DosError error = Base(&name, &current);
  if (error != kDosOk) return error;
  std::vector<std::string_view> parts;
  SplitParts(name, &parts);

  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const bool must_be_directory = !last || use == PathUse::kDirectory;
    std::string candidate = current;
    AppendPart(&candidate, parts[i]);
    struct stat status;
    if (stat(candidate.c_str(), &status) == 0) {
      if (must_be_directory && !S_ISDIR(status.st_mode)) return kDosPathNotFound;
      current = std::move(candidate);
      continue;
    }
    if (errno != ENOENT) {
      return errno == ENOTDIR ? kDosPathNotFound : PosixError(errno);
    }
    // Not there under its exact name: look for it in another letter case.
    std::string match;
    if (DIR* directory = opendir(current.c_str())) {
      while (dirent* entry = readdir(directory)) {
        std::string_view entry_name(entry->d_name);
        // Keeping the smallest name makes the choice independent of the order in which readdir
        // lists entries.
        if (EqualIgnoringCase(entry_name, parts[i]) && (match.empty() || entry_name < match)) {
          match.assign(entry_name);
        }
      }
      closedir(directory);
    }
    if (match.empty()) {
      if (!last || use == PathUse::kDirectory) return kDosPathNotFound;
      if (use == PathUse::kExisting) return kDosFileNotFound;
      current = std::move(candidate);  // a new file takes the name as written
      continue;
    }
    AppendPart(&current, match);
    if (must_be_directory) {
      // A listed name may be a plain file or a link whose target is gone; stat follows links, so
      // only a real directory passes.
      if (stat(current.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return kDosPathNotFound;
      }
    }
  }
  *host_path = std::move(current);
  return kDosOk;
}
