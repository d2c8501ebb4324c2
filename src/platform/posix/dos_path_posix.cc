// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/dos_path_posix.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "base/ascii.h"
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

// Whether `path` is `prefix` or below it; both canonical.
bool AtOrBelow(std::string_view path, std::string_view prefix) {
  return path.compare(0, prefix.size(), prefix) == 0 &&
         (path.size() == prefix.size() || prefix == "/" || path[prefix.size()] == '/');
}

}  // namespace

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
  if (canonical.empty()) canonical = ".";
  return canonical;
}

bool DosPathMapper::MayLeadThroughWorking(const std::string& path) const {
  if (path.empty() || path[0] != '/') return true;  // from the working directory itself
  const std::string canonical = LexicallyCanonical(path);
  for (const std::string& prefix : through_working_) {
    if (AtOrBelow(canonical, prefix)) return true;
  }
  return false;
}

void DosPathMapper::Start() {
  struct stat status;
  working_.known = stat(".", &status) == 0;
  working_.device = working_.known ? status.st_dev : 0;
  working_.inode = working_.known ? status.st_ino : 0;
  current_root_ = "/";
  current_depth_ = SIZE_MAX;
  own_ = Listing{};
  own_listed_ = false;
  working_names_.clear();
  through_working_.clear();
  for (std::string& root : inner_roots_) root.clear();
  std::string cwd;
  if (!RealPath(".", &cwd)) return;
  working_names_.push_back(cwd);
  through_working_.push_back(cwd);
  std::string best_root = "/";
  std::size_t best = 0;
  char variable[] = "KROVEVE_DRIVE_A";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    variable[sizeof variable - 2] = letter;
    const char* root = std::getenv(variable);
    std::string real_root;
    if (root == nullptr || *root == '\0' || !RealPath(root, &real_root)) continue;
    // A root at or below the working directory is used by its real path, so
    // that a walk to it passes through that directory whatever the
    // variable's spelling (a link, a `..` after a link).
    if (AtOrBelow(real_root, cwd)) inner_roots_[static_cast<std::size_t>(letter - 'A')] = real_root;
    if (!AtOrBelow(cwd, real_root)) continue;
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
    char variable[] = "KROVEVE_DRIVE_A";
    variable[sizeof variable - 2] = static_cast<char>('A' + drive);
    const char* root = std::getenv(variable);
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
  std::vector<std::string_view> parts;
  std::size_t ups = 0;
  DosError error = Split(name, host_path, &parts, &ups);
  if (error != kDosOk) return error;
  for (std::size_t i = 0; i < ups; ++i) AppendPart(host_path, "..");
  for (std::string_view part : parts) AppendPart(host_path, part);
  return kDosOk;
}

DosError DosPathMapper::ReadListing(const std::string& directory, Listing* read) const {
  DIR* handle = opendir(directory.c_str());
  if (handle == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? kDosPathNotFound : PosixError(errno);
  }
  read->path = directory;
  read->path_hash = std::hash<std::string>{}(directory);
  struct stat status;
  // A directory that cannot be told from the run's own is taken as it.
  read->own = true;
  if (fstat(dirfd(handle), &status) == 0) {
    read->device = status.st_dev;
    read->inode = status.st_ino;
    read->own =
        !working_.known || (status.st_dev == working_.device && status.st_ino == working_.inode);
  }
  for (;;) {
    errno = 0;
    dirent* entry = readdir(handle);
    if (entry == nullptr) break;
    if (read->slots.size() == kMaxRememberedEntries) {
      closedir(handle);
      read->slots.clear();
      read->names.clear();
      read->too_large = true;
      return kDosOk;
    }
    std::size_t length = std::strlen(entry->d_name);
    read->slots.push_back({static_cast<std::uint32_t>(read->names.size()),
                           static_cast<std::uint16_t>(length), entry->d_type});
    read->names.append(entry->d_name, length + 1);
  }
  // A listing that could not be read to its end is no answer: it is not
  // remembered, and the look-up fails with the reason.
  int read_error = errno;
  closedir(handle);
  if (read_error != 0) return PosixError(read_error);
  const std::string& names = read->names;
  std::sort(read->slots.begin(), read->slots.end(),
            [&names](const Listing::Slot& a, const Listing::Slot& b) {
              return DosNameOrder(std::string_view(names.data() + a.offset, a.length),
                                  std::string_view(names.data() + b.offset, b.length));
            });
  return kDosOk;
}

bool DosPathMapper::FindInListing(const Listing& listing, std::string_view part, std::string* found,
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

DosPathMapper::Remembered DosPathMapper::LookUpRemembered(const std::string& directory,
                                                          std::string_view part, std::string* found,
                                                          bool* is_directory, bool* any) {
  const std::size_t path_hash = std::hash<std::string>{}(directory);
  std::shared_lock<std::shared_mutex> lock(mutex_);
  if (own_listed_ && directory == ".") {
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

bool DosPathMapper::ClaimReading(const std::string& directory) {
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

void DosPathMapper::EndReading(const std::string& directory) {
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    reading_.erase(std::find(reading_.begin(), reading_.end(), directory));
  }
  read_.notify_all();
}

void DosPathMapper::Remember(Listing read) {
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

void DosPathMapper::RememberOwn(Listing read) {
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
  return std::lower_bound(slots.begin(), slots.end(), name,
                          [&names](const auto& slot, std::string_view key) {
                            return DosNameOrder(
                                std::string_view(names.data() + slot.offset, slot.length), key);
                          });
}

}  // namespace

void DosPathMapper::NoteOwnName(std::string_view name) {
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

void DosPathMapper::ForgetOwnName(std::string_view name) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (!own_listed_) return;
  auto at = SlotAt(own_.slots, own_.names, name);
  // The name's bytes stay in the block: a run removes few.
  if (at != own_.slots.end() &&
      std::string_view(own_.names.data() + at->offset, at->length) == name) {
    own_.slots.erase(at);
  }
}

void DosPathMapper::NoteNewName(const std::string& host_path) {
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

DosError DosPathMapper::FindInLargeDirectory(const std::string& directory, std::string_view part,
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
    Remembered remembered = LookUpRemembered(current, part, &found_name, &found_directory, &found);
    while (remembered == Remembered::kUnknown) {
      if (!ClaimReading(current)) {
        // Another thread has just read it.
        remembered = LookUpRemembered(current, part, &found_name, &found_directory, &found);
        continue;
      }
      // Whatever comes of the reading (out of memory included), the threads
      // waiting for this directory go on when it ends.
      struct Claim {
        DosPathMapper* mapper;
        const std::string& directory;
        ~Claim() { mapper->EndReading(directory); }
      } claim{this, current};
      // Read with no lock held: a cold directory is a long wait.
      Listing read;
      error = ReadListing(current, &read);
      if (error != kDosOk) return error;
      remembered = read.too_large ? Remembered::kLarge : Remembered::kListed;
      if (!read.too_large) found = FindInListing(read, part, &found_name, &found_directory);
      // The run's own directory as "." names it is kept apart and kept
      // current by the run; under another name it is read afresh, since
      // the run's notes are by the names "." gives.
      if (read.own && !read.too_large && current == "." && working_.known) {
        RememberOwn(std::move(read));
      } else if (!read.own || read.too_large) {
        Remember(std::move(read));
      }
    }
    if (remembered == Remembered::kLarge) {
      error = FindInLargeDirectory(current, part, &found_name, &found_directory);
      if (error != kDosOk && error != kDosFileNotFound) return error;
      found = error == kDosOk;
    }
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
