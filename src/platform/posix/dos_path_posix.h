// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_DOS_PATH_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_DOS_PATH_POSIX_H_

#include <array>
#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"
#include "base/dos_name_parts.h"
#include "platform/posix/listing_cache_posix.h"
#include "platform/posix/open_input_posix.h"
#include "platform/posix/posix_error.h"

// What a mapped name is for; it decides which parts must already exist.
enum class PathUse {
  kExisting,   // the whole name must exist
  kCreate,     // the directory must exist; the last part may be new
  kDirectory,  // the whole name is a directory that must exist
};

// Maps DOS names to host paths: a name ends at a NUL, as DOS names do; `\`
// and `/` separate parts; `.` is nothing and `..` goes up, but never above
// the root of the name's drive (as DOS has it); a drive X: is the host
// directory in KROVEVE_DRIVE_X (none: invalid drive), by its real path when
// that is at or below the working directory, so that a walk to it passes
// through the working directory however the variable spells it; a name that starts with a separator
// is under the current drive's root (the mapped root that holds the current
// directory, else `/`); a part that does not exist under its exact name is
// matched without regard to ASCII case, the first such name in byte order
// winning. Directories that had to be searched for a name are remembered
// (a bounded number of them) with the files created in them since, so none
// is read twice in a run; the run's own directory is read once and kept
// current by the run, which tells it each name it puts there or takes away.
class DosPathMapper {
 public:
  // Finds the current drive's root; call once the environment is final.
  void Start();

  // The absolute host paths that name the working directory: its real path
  // first, then that path under each mapped drive's root as its variable
  // spells it. Empty when the working directory cannot be told.
  const std::vector<std::string>& working_names() const { return working_names_; }

  // Whether the host path `path`, as Map or Translate give it, may reach the
  // run's own directory: a relative path, or an absolute one whose canonical
  // form is at or below the working directory's real path or its path under
  // a drive root that holds it, however the root's variable spells it.
  bool MayLeadThroughWorking(const std::string& path) const;

  // The directory the run works in, as the kernel knows it: taken at Start,
  // for every part of the platform that must tell it from others.
  const DirectoryKey& working() const { return working_; }
  // Why the working directory's status could not be read at Start (an
  // errno value), when working() is unknown; else 0.
  int working_error() const { return working_error_; }

  // The host path for `name`, looking parts up in other letter cases where
  // the exact name does not exist. When a part is missing, `*missing_in`
  // and `*missing`, if given, get the host path of the directory it was
  // looked for in and the part as `name` spells it.
  DosError Map(std::string_view name, PathUse use, std::string* host_path,
               std::string* missing_in = nullptr, std::string* missing = nullptr);

  // The name translated part for part with no look-up, for a first try.
  DosError Translate(std::string_view name, std::string* host_path) const;

  // Which names are outputs: the ones a crowded own directory's listing keeps.
  void SetOutputNames(OutputNameTest is_output) { listings_.SetOutputNames(is_output); }

  // Adds the last part of `host_path`, a file being created, to what is
  // remembered of its directory.
  void NoteNewName(const std::string& host_path) { listings_.NoteNewName(host_path); }

  // `name` now stands in the run's own directory, put there by the run.
  void NoteOwnName(std::string_view name) { listings_.NoteOwnName(name); }
  // `name` no longer stands in the run's own directory: the run removed it.
  void ForgetOwnName(std::string_view name) { listings_.ForgetOwnName(name); }

  // Finds the host path of `name` and makes `attempt(path)` on it, which
  // returns false with errno set when it fails: as written first (unless the
  // board's names are known to need looking up), then through the
  // case-insensitive look-up when the first try finds nothing.
  template <typename Attempt>
  DosError Resolve(std::string_view name, PathUse use, Attempt attempt) {
    std::string path;
    if (!lookup_first_) {
      DosError error = Translate(name, &path);
      if (error != kDosOk) return error;
      if (attempt(path)) return kDosOk;
      if (errno != ENOENT && errno != ENOTDIR) return PosixError(errno);
    }
    DosError error = Map(name, use, &path);
    if (error == kDosOk) {
      if (attempt(path)) {
        lookup_first_ = true;
        return kDosOk;
      }
      error = PosixError(errno);
    }
    // A remembered listing can be older than a file made since: the name as
    // written has the last word.
    if (lookup_first_ && (error == kDosFileNotFound || error == kDosPathNotFound) &&
        Translate(name, &path) == kDosOk && attempt(path)) {
      return kDosOk;
    }
    return error;
  }

 private:
  // The base path of `*rest` (its drive's root, the current drive's root or
  // the current directory), and the parts that follow, with `.` and `..`
  // taken as DOS takes them; `*ups` is the number of `..` that go above the
  // current directory of a relative name.
  DosError Split(std::string_view name, std::string* base, std::vector<std::string_view>* parts,
                 std::size_t* ups) const;
  DosError Base(std::string_view* rest, std::string* base) const;

  std::string current_root_ = "/";
  std::vector<std::string> working_names_;
  // Canonical paths below which a path may reach the working directory.
  std::vector<std::string> through_working_;
  // The real path of each drive root at or below the working directory,
  // used in place of its variable's spelling; empty for the others.
  std::array<std::string, 26> inner_roots_;
  DirectoryKey working_;
  int working_error_ = 0;
  // How many `..` a relative name may climb from the current directory
  // before it reaches the current drive's root.
  std::size_t current_depth_ = SIZE_MAX;
  // The listings of the directories searched; a name found as written
  // takes no lock at all.
  ListingCache listings_;
  // Set once a name was found only in another letter case: the board's names
  // then go straight to the remembered listings, without a first try that
  // would fail.
  std::atomic<bool> lookup_first_{false};
};

#endif  // KROVEVE_PLATFORM_POSIX_DOS_PATH_POSIX_H_
