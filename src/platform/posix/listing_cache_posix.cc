// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/listing_cache_posix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "base/ascii.h"
#include "base/path_text.h"
#include "platform/posix/posix_error.h"

// Finds the entry of a host directory that matches a name in any letter case, and keeps what it
// read so that later look-ups need no reading. Find asks the remembered listings first; on a miss
// one thread claims the directory, reads it and stores the result, while others wanting it wait
// and look again. Directories over the entry budget are remembered by path alone and scanned at
// each look-up. The Note and Forget methods apply the run's own changes to the stored listings.
// mutex_ guards that shared state, but Restart takes no lock, so no other thread may use the cache
// while it runs.
void ListingCache::Restart(const DirectoryKey& working) {
  working_ = working;
  own_ = Listing{};
  own_listed_ = false;
}

DosError ListingCache::Find(const std::string& directory, std::string_view part,
                            std::string* found_name, bool* is_directory, bool* found) {
  Remembered remembered = LookUpRemembered(directory, part, found_name, is_directory, found);
  while (remembered == Remembered::kUnknown) {
    if (!ClaimReading(directory)) {
      // Another thread has just read it.
      remembered = LookUpRemembered(directory, part, found_name, is_directory, found);
      continue;
    }
    // Whatever comes of the reading (out of memory included), the threads
    // waiting for this directory go on when it ends.
    struct Claim {
      ListingCache* cache;
      const std::string& directory;
      ~Claim() { cache->EndReading(directory); }
    } claim{this, directory};
    // Read with no lock held: a cold directory is a long wait.
    Listing read;
    DosError error = ReadListing(directory, &read);
    if (error != kDosOk) return error;
    remembered = Answers(read, part) ? Remembered::kListed : Remembered::kLarge;
    if (remembered == Remembered::kListed) {
      *found = read.names.Find(part, found_name, is_directory);
    }
    // The run's own directory as "." names it is kept apart and kept
    // current by the run; under another name it is read afresh, since
    // the run's notes are by the names "." gives.
    if (read.own && !read.too_large && directory == "." && working_.known) {
      RememberOwn(std::move(read));
    } else if (!read.own || read.too_large) {
      Remember(std::move(read));
    }
  }
  if (remembered == Remembered::kLarge) {
    DosError error = FindInLargeDirectory(directory, part, found_name, is_directory);
    if (error != kDosOk && error != kDosFileNotFound) return error;
    *found = error == kDosOk;
  }
  return kDosOk;
}

DosError ListingCache::ReadListing(const std::string& directory, Listing* read) const {
  DIR* handle = opendir(directory.c_str());
  if (handle == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? kDosPathNotFound : PosixError(errno);
  }
  read->path = directory;
  read->path_hash = std::hash<std::string>{}(directory);
  struct stat status;
  // A listing that cannot be told from the run's own directory's is no
  // answer either: the look-up fails with the reason.
  if (fstat(dirfd(handle), &status) != 0) {
    const int status_error = errno;
    closedir(handle);
    return PosixError(status_error);
  }
  read->device = status.st_dev;
  read->inode = status.st_ino;
  read->own = IsRunsOwnDirectory(DirectoryKeyOf(status), working_);
  // The run's own directory as "." names it is first read for its output
  // names alone, and counted: only one that fits the budget is read again
  // for all its names, so that a crowded one never has the others held.
  const bool own_outputs = read->own && directory == "." && working_.known && is_output_ != nullptr;
  std::size_t entries = 0;
  int read_error = ReadEntries(handle, own_outputs, own_outputs, &entries, read);
  if (read_error == 0 && own_outputs && entries <= kMaxRememberedEntries) {
    rewinddir(handle);
    read->names.Clear();
    read_error = ReadEntries(handle, false, false, &entries, read);
  } else if (read_error == 0 && own_outputs) {
    read->outputs_only = !read->too_large;
  }
  // A listing that could not be read to its end is no answer: it is not
  // remembered, and the look-up fails with the reason.
  closedir(handle);
  if (read_error != 0) return PosixError(read_error);
  read->names.Sort();
  return kDosOk;
}

int ListingCache::ReadEntries(DIR* handle, bool outputs_only, bool count_all, std::size_t* entries,
                              Listing* read) const {
  for (;;) {
    errno = 0;
    dirent* entry = readdir(handle);
    if (entry == nullptr) return errno;
    ++*entries;
    if (read->too_large || (outputs_only && !IsOutputName(entry->d_name))) continue;
    if (read->names.size() == kMaxRememberedEntries) {
      read->names.Clear();
      read->too_large = true;
      if (!count_all) return 0;
      continue;
    }
    read->names.Add(entry->d_name, entry->d_type == DT_DIR);
  }
}

bool ListingCache::IsOutputName(std::string_view name) const {
  return is_output_ != nullptr && is_output_(UpperAsciiText(name));
}

ListingCache::Remembered ListingCache::LookUpRemembered(const std::string& directory,
                                                        std::string_view part, std::string* found,
                                                        bool* is_directory, bool* any) {
  const std::size_t path_hash = std::hash<std::string>{}(directory);
  std::shared_lock<std::shared_mutex> lock(mutex_);
  if (own_listed_ && directory == ".") {
    if (!Answers(own_, part)) return Remembered::kLarge;
    *any = own_.names.Find(part, found, is_directory);
    return Remembered::kListed;
  }
  for (Listing& listing : listings_) {
    if (listing.path_hash == path_hash && listing.path == directory) {
      std::atomic_ref<std::uint64_t>(listing.last_use)
          .store(uses_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      *any = listing.names.Find(part, found, is_directory);
      return Remembered::kListed;
    }
  }
  for (const std::string& large : large_directories_) {
    if (large == directory) return Remembered::kLarge;
  }
  return Remembered::kUnknown;
}

bool ListingCache::ClaimReading(const std::string& directory) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  // Looking for the directory and adding it to reading_ happen under one exclusive lock, so two
  // threads cannot both claim the same path.
  auto being_read = [&] {
    return std::find(reading_.begin(), reading_.end(), directory) != reading_.end();
  };
  if (being_read()) {
    // read_ is notified when any directory's reading ends, so a woken thread checks that its own
    // is done and otherwise waits on.
    read_.wait(lock, [&] { return !being_read(); });
    return false;
  }
  reading_.push_back(directory);
  return true;
}

void ListingCache::EndReading(const std::string& directory) {
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // The directory must have been claimed: erasing at the end iterator would be undefined. One
    // erase suffices, as ClaimReading never enters a path twice.
    reading_.erase(std::find(reading_.begin(), reading_.end(), directory));
  }
  read_.notify_all();
}

void ListingCache::Remember(Listing read) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (read.too_large) {
    if (large_directories_.size() == kMaxLargeDirectories) {
      large_directories_.erase(large_directories_.begin());
    }
    large_directories_.push_back(read.path);
    return;
  }
  // Another thread may have read it meanwhile.
  for (const Listing& listing : listings_) {
    if (listing.path_hash == read.path_hash && listing.path == read.path) return;
  }
  read.last_use = uses_.fetch_add(1, std::memory_order_relaxed) + 1;
  // The least recently used make room.
  while (!listings_.empty() && (listings_.size() >= kMaxListings ||
                                remembered_entries_ + read.names.size() > kMaxRememberedEntries)) {
    auto oldest = listings_.begin();
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->last_use < oldest->last_use) oldest = it;
    }
    remembered_entries_ -= oldest->names.size();
    if (oldest + 1 != listings_.end()) *oldest = std::move(listings_.back());
    listings_.pop_back();
  }
  remembered_entries_ += read.names.size();
  listings_.push_back(std::move(read));
}

// The first listing stored stays: a later one could undo names noted since. Its entries are not
// counted in remembered_entries_, so Remember never drops it to make room.
void ListingCache::RememberOwn(Listing read) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (own_listed_) return;  // another thread read it meanwhile
  own_ = std::move(read);
  own_listed_ = true;
}

void ListingCache::NoteOwnName(std::string_view name) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (own_listed_) own_.names.Insert(name);  // else read as it is, when first needed
}

void ListingCache::ForgetOwnName(std::string_view name) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (own_listed_) own_.names.Erase(name);
}

void ListingCache::NoteNewName(const std::string& host_path) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (listings_.empty()) return;
  const std::string directory = DirectoryPartOf(host_path);
  const std::string_view name = LastPartOf(host_path);
  // The same directory may be remembered under several names: each of its
  // listings must show the file.
  struct stat status;
  const bool identified = stat(directory.c_str(), &status) == 0;
  for (Listing& listing : listings_) {
    if (listing.path != directory &&
        !(identified && listing.device == status.st_dev && listing.inode == status.st_ino)) {
      continue;
    }
    if (listing.names.Insert(name)) ++remembered_entries_;
  }
}

DosError ListingCache::FindInLargeDirectory(const std::string& directory, std::string_view part,
                                            std::string* found, bool* is_directory) const {
  DIR* handle = opendir(directory.c_str());
  if (handle == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? kDosPathNotFound : PosixError(errno);
  }
  bool any = false;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(handle);
    if (entry == nullptr) break;
    std::string_view name(entry->d_name);
    if (CompareIgnoringCase(name, part) != 0) continue;
    if (ReachedBefore(part, name, any ? std::string_view(*found) : "")) {
      found->assign(name);
      *is_directory = entry->d_type == DT_DIR;
      any = true;
    }
  }
  int read_error = errno;
  closedir(handle);
  if (read_error != 0) return PosixError(read_error);
  return any ? kDosOk : kDosFileNotFound;
}
