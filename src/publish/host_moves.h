// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PUBLISH_HOST_MOVES_H_
#define KROVEVE_PUBLISH_HOST_MOVES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"

// What stands at a name, as the host looked at it, never through a link.
struct FileState {
  bool exists = false;
  bool regular = false;  // a plain file, not a link
  bool directory = false;
  std::uint64_t links = 0;
  std::uint64_t volume = 0;
  std::uint64_t node = 0;
  std::int64_t size = -1;  // of a file the run made: -1 while it grows
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // the permission bits
};

// True when `seen` is the very file `made` was taken of: a regular file of
// one link, on its volume and node, with the owner, group, mode and (once
// known) size the run gave it. A node number alone may be reused.
inline bool IsSameFile(const FileState& seen, const FileState& made) {
  return seen.exists && seen.regular && seen.links == 1 && seen.volume == made.volume &&
         seen.node == made.node && seen.owner == made.owner && seen.group == made.group &&
         seen.mode == made.mode && (made.size < 0 || seen.size == made.size);
}

// The refusals the publishing rules tell apart among a host's errors.
enum class MoveRefusal {
  kNotFound,      // nothing stands at the name (or a directory on its path)
  kExists,        // something stands at the name
  kNoSuchCall,    // the file system has no such call (an exchange, a placing in one call)
  kNoLinks,       // the file system makes no hard link, or none to this file
  kAccessDenied,  // what the rules give for a plant
  kIsDirectory,   // a directory where a file was meant
  kNameTooLong,
};

// The host's primitive moves under the publishing rules (publish/), by
// names as the host spells them: the path of a file, or a name in a
// directory opened with OpenDirectory. Each returns 0 or the host's own
// error number; Is tells what it means, ToDos maps it as the host's table
// does. The moves by path allocate nothing and are async-signal-safe in
// every host, so a signal handler may take a step back with them.
class HostMoves {
 public:
  virtual ~HostMoves() = default;

  // By path; async-signal-safe.
  // Exchanges the files at `a` and `b` in one call.
  virtual int Exchange(const char* a, const char* b) = 0;
  // Puts `from` at `to` in one call where nothing stands at `to`.
  virtual int PlaceNew(const char* from, const char* to) = 0;
  // Gives the file at `from` the second name `to`.
  virtual int Link(const char* from, const char* to) = 0;
  // Moves `from` to `to`, over what stands there.
  virtual int Rename(const char* from, const char* to) = 0;
  // Removes the entry `name` itself (never what a link leads to).
  virtual int Remove(const char* name) = 0;
  // What stands at `name`: 0 with `state->exists` false where nothing does.
  virtual int Look(const char* name, FileState* state) = 0;

  // In a directory held open (`*directory` a handle of the host's).
  virtual int OpenDirectory(const char* path, int* directory) = 0;
  virtual void CloseDirectory(int directory) = 0;
  // What the directory itself is.
  virtual int LookAtDirectory(int directory, FileState* state) = 0;
  virtual int LookIn(int directory, const char* name, FileState* state) = 0;
  virtual int RenameIn(int directory, const char* from, const char* to) = 0;
  virtual int RemoveIn(int directory, const char* name) = 0;
  // Creates `name` where nothing stands, private to the run's user, with
  // `bytes`, and makes them durable; `*made` once it is created. A file
  // made and then failed stays, for the caller to remove.
  virtual int WriteNewIn(int directory, const char* name, std::string_view bytes, bool* made) = 0;
  // Reads `name` into `*text` only if it is the run's user's own file and
  // no one else's: a plain file of one link, no link followed, that no
  // other user may write, of at most `most` bytes; else a refusal.
  virtual int ReadOwnIn(int directory, const char* name, std::size_t most, std::string* text) = 0;
  // Calls `each` with every name of the directory but "." and "..", in the
  // order the host lists them, holding none of them (a directory may hold
  // many); `each` may remove the name it is given.
  virtual int ListIn(int directory, const std::function<void(const char* name)>& each) = 0;
  // Makes the directory's names durable.
  virtual int SyncDirectory(int directory) = 0;
  // Makes every file's data on the directory's file system durable.
  virtual int SyncFileSystem(int directory) = 0;

  // `size` random bytes nobody can guess.
  virtual void Random(std::uint8_t* bytes, std::size_t size) = 0;
  // True when the host error `error` is `refusal`.
  virtual bool Is(int error, MoveRefusal refusal) const = 0;
  // The host's error number for `refusal`.
  virtual int ErrorFor(MoveRefusal refusal) const = 0;
  // The DOS error for the host error `error`.
  virtual DosError ToDos(int error) const = 0;
  // The characters that end a directory in the host's paths.
  virtual std::string_view Separators() const = 0;
  // How a swap goes without an exchange: false, the earlier file keeps a
  // second name (a link, else moved there) while the new one takes its
  // place; true, renames alone, the new file by way of a spare name, for a
  // host whose links would outlive a kill at names no journal knows.
  virtual bool SwapsThroughSpare() const { return false; }
};

#endif  // KROVEVE_PUBLISH_HOST_MOVES_H_
