#ifndef KROVEVE_COMMON_DOS_PATH_POSIX_H_
#define KROVEVE_COMMON_DOS_PATH_POSIX_H_

#include <string>
#include <string_view>

#include "common/dos_error.h"

// What a mapped name is for; it decides which parts must already exist.
enum class PathUse {
  kExisting,   // the whole name must exist
  kCreate,     // the directory must exist; the last part may be new
  kDirectory,  // the whole name is a directory that must exist
};

// Maps DOS names to host paths: a name ends at a NUL, as DOS names do; `\`
// and `/` separate parts; a drive X: is the
// host directory in KROVEVE_DRIVE_X (none: invalid drive); a name that starts
// with a separator is under the current drive's root (the mapped root that
// holds the current directory, else `/`); a part that does not exist under
// its exact name is matched without regard to ASCII case, the first such name
// in byte order winning.
class DosPathMapper {
 public:
  // Finds the current drive's root; call once the environment is final.
  void Start();

  // The host path for `name`. `exact` is the fast form (every part as
  // written), which is what `Map` gives when it exists.
  DosError Map(std::string_view name, PathUse use, std::string* host_path) const;

  // The name translated part for part with no look-up, for a first try.
  DosError Translate(std::string_view name, std::string* host_path) const;

  const std::string& current_root() const { return current_root_; }

 private:
  DosError Base(std::string_view* rest, std::string* base) const;
  std::string current_root_ = "/";
};

// True when `name` matches the DOS pattern (`*`, `?`, ASCII case ignored;
// a closing ".*" also matches names without an extension).
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// True for the two DOS separators.
inline bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

#endif  // KROVEVE_COMMON_DOS_PATH_POSIX_H_
