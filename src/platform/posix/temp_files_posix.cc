// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/temp_files_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "publish/temp_name.h"

namespace {

// As many slots as the run may have outputs open at once, made before the
// handlers are installed and never freed: a handler reads them at any time.
// Outputs are made in the run's own directory, under short relative paths;
// a run may have thousands finished at once.
constexpr std::size_t kTempPathMax = 256;
using TempPath = char[kTempPathMax];
TempPath* g_temp_paths = nullptr;
volatile sig_atomic_t* g_temp_active = nullptr;
int g_temp_slots = 0;
// ReserveTempSlots could not have its memory.
bool g_registry_missing = false;

// Where a temporary's file stands, for the handlers: a temporary (removed
// by an interrupt); swapped with the earlier file of its real name, which
// is now at the temporary's name; or put in place under a name that was
// free, nothing being left at the temporary's name.
constexpr sig_atomic_t kSlotFree = 0;
constexpr sig_atomic_t kSlotTemporary = 1;
constexpr sig_atomic_t kSlotSwapped = 2;
constexpr sig_atomic_t kSlotPlaced = 3;
// A swap or a placing under way: a signal may come as its call returns,
// before the outcome is known, so the handler looks at the name.
constexpr sig_atomic_t kSlotSwapping = 4;
constexpr sig_atomic_t kSlotPlacing = 5;

// The file each temporary holds, by device and inode, for telling whether a
// swap under way has happened.
dev_t* g_temp_device = nullptr;
ino_t* g_temp_node = nullptr;

// The second name of the earlier file while a swap by renames is under way
// (one at a time), for a handler to put it back from.
char g_spare_path[kTempPathMax];
volatile sig_atomic_t g_spare_in_use = 0;

// The real name of a temporary: its path without the mark, the random part
// and the '~'. No allocation: a handler calls it.
void RealPathOf(int slot, char* path) {
  const std::size_t length = std::strlen(g_temp_paths[slot]);
  const std::size_t tail = TemporaryTailSize(g_temp_paths[slot], length);
  const std::size_t kept = length > tail ? length - tail : 0;
  std::memcpy(path, g_temp_paths[slot], kept);
  path[kept] = '\0';
}

// Takes back the swap of `slot`: the earlier file to its name, the new one
// removed. Only async-signal-safe calls: a crash handler calls it.
int UndoSwap(int slot) {
  char real_path[kTempPathMax];
  RealPathOf(slot, real_path);
  const char* temp_path = g_temp_paths[slot];
  if (g_temp_active[slot] == kSlotSwapping && g_spare_in_use) {
    // A swap by renames broken into: the earlier file back from its second
    // name, whichever of the renames were made.
    struct stat status;
    if (lstat(g_spare_path, &status) == 0) {
      if (rename(g_spare_path, real_path) != 0) return -1;
      unlink(g_spare_path);  // still there when it was the name's own file
      g_spare_in_use = 0;
      g_temp_active[slot] = kSlotTemporary;
      return 0;
    }
  }
  if (g_temp_active[slot] == kSlotSwapping || g_temp_active[slot] == kSlotPlacing) {
    // Done if the run's file is at the name now.
    struct stat status;
    const bool done = lstat(real_path, &status) == 0 && status.st_dev == g_temp_device[slot] &&
                      status.st_ino == g_temp_node[slot];
    g_temp_active[slot] = !done                                  ? kSlotTemporary
                          : g_temp_active[slot] == kSlotSwapping ? kSlotSwapped
                                                                 : kSlotPlaced;
    if (!done) return 0;
  }
  if (g_temp_active[slot] == kSlotPlaced) {
    if (unlink(real_path) != 0 && errno != ENOENT) return -1;
    // Placed by a link, the file may still be at the temporary's name too.
    g_temp_active[slot] = kSlotTemporary;
    return 0;
  }
  if (renameat2(AT_FDCWD, temp_path, AT_FDCWD, real_path, RENAME_EXCHANGE) == 0) {
    unlink(temp_path);  // the new file, back at the temporary's name
    g_temp_active[slot] = kSlotFree;
    return 0;
  }
  // The earlier file over the new one: one call, whole.
  if (rename(temp_path, real_path) != 0) return -1;
  g_temp_active[slot] = kSlotFree;
  return 0;
}

// Swaps in order, for taking them back newest first; whether every swap of
// the step has been made, after which the earlier files are only removed.
int* g_swap_order = nullptr;
volatile sig_atomic_t g_swaps = 0;
volatile sig_atomic_t g_committed = 0;

// A final step put the new tree in place in this run: from then on an
// interrupt leaves it whole.
volatile sig_atomic_t g_placed = 0;

// The earlier tree back, when a step is broken into before it is whole.
int UndoUnfinishedStep() {
  int failures = 0;
  if (g_committed) return 0;
  while (g_swaps > 0) {
    const int slot = g_swap_order[g_swaps - 1];
    if (UndoSwap(slot) != 0) ++failures;
    g_swaps = g_swaps - 1;
  }
  return failures;
}

void RemoveTemporaries() {
  for (int i = 0; i < g_temp_slots; ++i) {
    // An earlier file not put back stays: it is all that is left of it.
    if (g_temp_active[i] == kSlotTemporary || (g_temp_active[i] == kSlotSwapped && g_committed)) {
      unlink(g_temp_paths[i]);
    }
  }
}

}  // namespace

LeftByInterrupt WhatInterruptLeaves() {
  LeftByInterrupt left = g_placed ? LeftByInterrupt::kNewWhole : LeftByInterrupt::kEarlierKept;
  for (int i = 0; i < g_temp_slots && !g_committed; ++i) {
    // An earlier file not put back, or a new file not taken back.
    if (g_temp_active[i] == kSlotSwapped || g_temp_active[i] == kSlotPlaced) {
      left = LeftByInterrupt::kMixed;
    }
  }
  return left;
}

void TakeBackTemporaries() {
  UndoUnfinishedStep();
  RemoveTemporaries();
}

void ReserveTempSlots(int count) {
  if (g_temp_paths != nullptr || count <= 0) return;
  // calloc: pages never written are never touched.
  g_temp_paths =
      static_cast<TempPath*>(std::calloc(static_cast<std::size_t>(count), sizeof(TempPath)));
  g_temp_active = static_cast<volatile sig_atomic_t*>(
      std::calloc(static_cast<std::size_t>(count), sizeof(sig_atomic_t)));
  g_swap_order = static_cast<int*>(std::calloc(static_cast<std::size_t>(count), sizeof(int)));
  g_temp_device = static_cast<dev_t*>(std::calloc(static_cast<std::size_t>(count), sizeof(dev_t)));
  g_temp_node = static_cast<ino_t*>(std::calloc(static_cast<std::size_t>(count), sizeof(ino_t)));
  if (g_temp_paths != nullptr && g_temp_active != nullptr && g_swap_order != nullptr &&
      g_temp_device != nullptr && g_temp_node != nullptr) {
    g_temp_slots = count;
    return;
  }
  // What was had goes back to the run, which fails at its first output.
  std::free(g_temp_paths);
  std::free(const_cast<sig_atomic_t*>(g_temp_active));
  std::free(g_swap_order);
  std::free(g_temp_device);
  std::free(g_temp_node);
  g_temp_paths = nullptr;
  g_temp_active = nullptr;
  g_swap_order = nullptr;
  g_temp_device = nullptr;
  g_temp_node = nullptr;
  g_registry_missing = true;
}

bool TempSlotsMissing() { return g_registry_missing; }

int ClaimTempSlot(const std::string& temp_path) {
  if (temp_path.size() >= kTempPathMax) return -1;
  // Slots are taken in turn and mostly freed together at the end of a run:
  // the search starts after the last one taken, not at the first.
  static int next = 0;
  for (int n = 0; n < g_temp_slots; ++n) {
    const int i = (next + n) % g_temp_slots;
    if (!g_temp_active[i]) {
      std::memcpy(g_temp_paths[i], temp_path.c_str(), temp_path.size() + 1);
      g_temp_active[i] = kSlotTemporary;
      next = (i + 1) % g_temp_slots;
      return i;
    }
  }
  return -1;
}

const char* TemporaryPath(int slot) { return g_temp_paths[slot]; }

int DropTemporary(int slot) {
  const int result =
      g_temp_active[slot] != kSlotSwapped && unlink(g_temp_paths[slot]) != 0 && errno != ENOENT ? -1
                                                                                                : 0;
  g_temp_active[slot] = kSlotFree;
  return result;
}

namespace {

// A host without the call for a swap or a placing in one call (NFS, SMB,
// FUSE) says so with one of these.
bool CannotRenameAtOnce(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

// A file system without hard links (FAT), or one that refuses a link to
// another user's file, says so with one of these.
bool CannotLink(int error_number) {
  return error_number == EPERM || error_number == EOPNOTSUPP || error_number == ENOSYS ||
         error_number == EMLINK;
}

// Swaps by renames: the earlier file keeps a second name while the new one
// takes its place (a hard link, else moved there, its name free meanwhile)
// and then goes to the temporary's. A signal between them finds the second
// name in g_spare_path. Returns 0, or -1 with errno set and nothing changed.
int SwapByRenames(const char* temp_path, const char* final_path, const char* spare_path) {
  const std::size_t length = std::strlen(spare_path);
  if (length >= kTempPathMax) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(g_spare_path, spare_path, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_spare_in_use = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  int result = 0;
  const bool linked = link(final_path, spare_path) == 0;
  if (!linked && (!CannotLink(errno) || rename(final_path, spare_path) != 0)) result = -1;
  if (result == 0 && rename(temp_path, final_path) != 0) {
    const int error_number = errno;
    if (linked) {
      unlink(spare_path);
    } else {
      rename(spare_path, final_path);
    }
    errno = error_number;
    result = -1;
  }
  if (result == 0 && rename(spare_path, temp_path) != 0) {
    const int error_number = errno;
    rename(spare_path, final_path);  // the earlier file over the new one
    errno = error_number;
    result = -1;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_spare_in_use = 0;
  return result;
}

// Puts the temporary of `slot` at `final_path`, taking the earlier file
// there to the temporary's name; by renames where the host cannot swap.
// Returns 0, or -1 with errno set and nothing changed.
int Swap(int slot, const char* final_path, const char* spare_path) {
  const char* temp_path = g_temp_paths[slot];
  if (renameat2(AT_FDCWD, temp_path, AT_FDCWD, final_path, RENAME_EXCHANGE) == 0) return 0;
  if (!CannotRenameAtOnce(errno)) return -1;
  return SwapByRenames(temp_path, final_path, spare_path);
}

// Puts the temporary of `slot` at `final_path`, where nothing stands: a
// link, else a plain rename where the host has neither.
int Place(int slot, const char* final_path) {
  const char* temp_path = g_temp_paths[slot];
  if (renameat2(AT_FDCWD, temp_path, AT_FDCWD, final_path, RENAME_NOREPLACE) == 0) return 0;
  if (!CannotRenameAtOnce(errno)) return -1;
  if (link(temp_path, final_path) == 0) {
    unlink(temp_path);
    return 0;
  }
  if (!CannotLink(errno)) return -1;
  // A rename would replace a file put at the name since: none may be there.
  struct stat status;
  if (lstat(final_path, &status) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return rename(temp_path, final_path);
}

}  // namespace

int SwapInTemporary(int slot, const char* final_path, bool replaces, const FileIdentity& identity,
                    const char* spare_path) {
  // Nothing put at the temporary's name since the run finished its file is
  // moved into the tree: a plant, even on the inode the run's file had.
  struct stat status, earlier;
  if (lstat(g_temp_paths[slot], &status) != 0 || !IsSameFile(status, identity)) {
    errno = EACCES;
    return -1;
  }
  // Recorded before the call: a crash as it returns must find it.
  g_temp_device[slot] = identity.device;
  g_temp_node[slot] = identity.node;
  g_swap_order[g_swaps] = slot;
  g_temp_active[slot] = replaces ? kSlotSwapping : kSlotPlacing;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_swaps = g_swaps + 1;
  int result = replaces ? Swap(slot, final_path, spare_path) : Place(slot, final_path);
  bool swapped = replaces;
  // The name's file came or went since the output was created.
  if (result != 0 && replaces && errno == ENOENT) {
    g_temp_active[slot] = kSlotPlacing;
    result = Place(slot, final_path);
    swapped = false;
  } else if (result != 0 && !replaces && errno == EEXIST) {
    g_temp_active[slot] = kSlotSwapping;
    result = Swap(slot, final_path, spare_path);
    swapped = true;
  }
  if (result != 0) {
    const int error_number = errno;
    g_swaps = g_swaps - 1;
    g_temp_active[slot] = kSlotTemporary;
    errno = error_number;
    return -1;
  }
  g_temp_active[slot] = swapped ? kSlotSwapped : kSlotPlaced;
  // What is at the name now must still be the file the run wrote: one put
  // at the temporary's name as it moved is taken back out. A directory put
  // at the name meanwhile goes back too, as a rename over it would be
  // refused.
  int error_number = 0;
  if (lstat(final_path, &status) != 0) {
    error_number = errno == ENOENT ? EACCES : errno;
  } else if (!IsSameFile(status, identity)) {
    error_number = EACCES;
  } else if (swapped && lstat(g_temp_paths[slot], &earlier) == 0 && S_ISDIR(earlier.st_mode)) {
    error_number = EISDIR;
  }
  if (error_number == 0) return 0;
  if (UndoSwap(slot) == 0) g_swaps = g_swaps - 1;
  errno = error_number;
  return -1;
}

int UndoSwaps() { return UndoUnfinishedStep(); }

void CommitSwaps() {
  g_committed = 1;
  g_placed = 1;
}

int RemoveEarlier(int slot) {
  const bool swapped = g_temp_active[slot] == kSlotSwapped;
  const int result = swapped && unlink(g_temp_paths[slot]) != 0 && errno != ENOENT ? -1 : 0;
  g_temp_active[slot] = kSlotFree;
  return result;
}

void EndSwaps() {
  g_swaps = 0;
  g_committed = 0;
}

bool HoldsEarlierFile(int slot) { return g_temp_active[slot] == kSlotSwapped; }

bool HoldsNewFileInPlace(int slot) { return g_temp_active[slot] == kSlotPlaced; }
