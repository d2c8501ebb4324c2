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
#include "platform/posix/posix_error.h"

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
      *found = FindInListing(read, part, found_name, is_directory);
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
    read->slots.clear();
    read->names.clear();
    read_error = ReadEntries(handle, false, false, &entries, read);
  } else if (read_error == 0 && own_outputs) {
    read->outputs_only = !read->too_large;
  }
  // A listing that could not be read to its end is no answer: it is not
  // remembered, and the look-up fails with the reason.
  closedir(handle);
  if (read_error != 0) return PosixError(read_error);
  if (read->too_large) return kDosOk;
  const std::string& names = read->names;
  std::sort(read->slots.begin(), read->slots.end(),
            [&names](const Listing::Slot& a, const Listing::Slot& b) {
              return DosNameOrder(std::string_view(names.data() + a.offset, a.length),
                                  std::string_view(names.data() + b.offset, b.length));
            });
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
    if (read->slots.size() == kMaxRememberedEntries) {
      read->slots.clear();
      read->names.clear();
      read->too_large = true;
      if (!count_all) return 0;
      continue;
    }
    std::size_t length = std::strlen(entry->d_name);
    read->slots.push_back({static_cast<std::uint32_t>(read->names.size()),
                           static_cast<std::uint16_t>(length), entry->d_type});
    read->names.append(entry->d_name, length + 1);
  }
}

bool ListingCache::IsOutputName(std::string_view name) const {
  std::string upper(name);
  for (char& c : upper) c = UpperAscii(c);
  return is_output_ != nullptr && is_output_(upper);
}

bool ListingCache::FindInListing(const Listing& listing, std::string_view part, std::string* found,
                                 bool* is_directory) {
  const std::string& names = listing.names;
  auto first = std::lower_bound(
      listing.slots.begin(), listing.slots.end(), part,
      [&names](const Listing::Slot& slot, std::string_view key) {
        return CompareIgnoringCase(std::string_view(names.data() + slot.offset, slot.length), key) <
               0;
      });
  bool any = false;
  for (auto it = first; it != listing.slots.end(); ++it) {
    std::string_view entry(names.data() + it->offset, it->length);
    if (CompareIgnoringCase(entry, part) != 0) break;
    if (!any || entry == part) {
      found->assign(entry);
      *is_directory = it->type == DT_DIR;
      any = true;
    }
    if (entry == part) break;
  }
  return any;
}

ListingCache::Remembered ListingCache::LookUpRemembered(const std::string& directory,
                                                        std::string_view part, std::string* found,
                                                        bool* is_directory, bool* any) {
  const std::size_t path_hash = std::hash<std::string>{}(directory);
  std::shared_lock<std::shared_mutex> lock(mutex_);
  if (own_listed_ && directory == ".") {
    if (!Answers(own_, part)) return Remembered::kLarge;
    *any = FindInListing(own_, part, found, is_directory);
    return Remembered::kListed;
  }
  for (Listing& listing : listings_) {
    if (listing.path_hash == path_hash && listing.path == directory) {
      std::atomic_ref<std::uint64_t>(listing.last_use)
          .store(uses_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      *any = FindInListing(listing, part, found, is_directory);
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
  auto being_read = [&] {
    return std::find(reading_.begin(), reading_.end(), directory) != reading_.end();
  };
  if (being_read()) {
    read_.wait(lock, [&] { return !being_read(); });
    return false;
  }
  reading_.push_back(directory);
  return true;
}

void ListingCache::EndReading(const std::string& directory) {
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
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
                                remembered_entries_ + read.slots.size() > kMaxRememberedEntries)) {
    auto oldest = listings_.begin();
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->last_use < oldest->last_use) oldest = it;
    }
    remembered_entries_ -= oldest->slots.size();
    if (oldest + 1 != listings_.end()) *oldest = std::move(listings_.back());
    listings_.pop_back();
  }
  remembered_entries_ += read.slots.size();
  listings_.push_back(std::move(read));
}

void ListingCache::RememberOwn(Listing read) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (own_listed_) return;  // another thread read it meanwhile
  own_ = std::move(read);
  own_listed_ = true;
}

namespace {

// Where `name` stands or would stand in `listing`'s slots, in the order
// they are kept.
template <typename Slots>
auto SlotAt(Slots& slots, const std::string& names, std::string_view name) {
  return std::lower_bound(
      slots.begin(), slots.end(), name, [&names](const auto& slot, std::string_view key) {
        return DosNameOrder(std::string_view(names.data() + slot.offset, slot.length), key);
      });
}

}  // namespace

void ListingCache::NoteOwnName(std::string_view name) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (!own_listed_) return;  // read as it is, when first needed
  auto at = SlotAt(own_.slots, own_.names, name);
  if (at != own_.slots.end() &&
      std::string_view(own_.names.data() + at->offset, at->length) == name) {
    return;
  }
  own_.slots.insert(at, Listing::Slot{static_cast<std::uint32_t>(own_.names.size()),
                                      static_cast<std::uint16_t>(name.size()), DT_REG});
  own_.names.append(name);
  own_.names.push_back('\0');
}

void ListingCache::ForgetOwnName(std::string_view name) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (!own_listed_) return;
  auto at = SlotAt(own_.slots, own_.names, name);
  // The name's bytes stay in the block: a run removes few.
  if (at != own_.slots.end() &&
      std::string_view(own_.names.data() + at->offset, at->length) == name) {
    own_.slots.erase(at);
  }
}

void ListingCache::NoteNewName(const std::string& host_path) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (listings_.empty()) return;
  std::size_t cut = host_path.find_last_of('/');
  std::string directory = cut == std::string::npos ? "." : host_path.substr(0, cut ? cut : 1);
  std::string_view name = cut == std::string::npos ? std::string_view(host_path)
                                                   : std::string_view(host_path).substr(cut + 1);
  // The same directory may be remembered under several names: each of its
  // listings must show the file.
  struct stat status;
  const bool identified = stat(directory.c_str(), &status) == 0;
  for (Listing& listing : listings_) {
    if (listing.path != directory &&
        !(identified && listing.device == status.st_dev && listing.inode == status.st_ino)) {
      continue;
    }
    const std::string& names = listing.names;
    auto at = std::lower_bound(
        listing.slots.begin(), listing.slots.end(), name,
        [&names](const Listing::Slot& slot, std::string_view key) {
          return DosNameOrder(std::string_view(names.data() + slot.offset, slot.length), key);
        });
    if (at != listing.slots.end() &&
        std::string_view(names.data() + at->offset, at->length) == name) {
      continue;
    }
    Listing::Slot slot{static_cast<std::uint32_t>(listing.names.size()),
                       static_cast<std::uint16_t>(name.size()), DT_REG};
    listing.slots.insert(at, slot);
    ++remembered_entries_;
    listing.names.append(name);
    listing.names.push_back('\0');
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
    if (!any || name == part || (*found != part && name < std::string_view(*found))) {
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
