// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "virtual_file_system.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

int VirtualFileSystem::OpenCount() const {
  int count = 0;
  for (const Handle& handle : handles_) count += handle.open && !handle.standard_input;
  return count;
}

std::string VirtualFileSystem::Contents(const std::string& name) const {
  auto found = files.find(name);
  return found == files.end() ? "<none>" : found->second.contents;
}

VirtualFileSystem::Handle* VirtualFileSystem::Lookup(FileHandle handle) {
  std::size_t index = static_cast<std::size_t>(handle - 5);
  if (handle < 5 || index >= handles_.size() || !handles_[index].open) return nullptr;
  return &handles_[index];
}

DosError VirtualFileSystem::OpenRead(const DosName& name, FileHandle* handle) {
  std::string key(name.view());
  Handle opened;
  opened.open = true;
  opened.name = key;
  if (key.empty()) {
    opened.standard_input = true;
  } else if (const std::string* written = Written(key)) {
    // An output of this run is read with its new content: all of it when
    // finished, what it has been given so far while it is written.
    opened.snapshot = true;
    opened.data = *written;
  } else {
    auto found = files.find(key);
    if (found == files.end()) return kDosFileNotFound;
    if (found->second.directory) return kDosAccessDenied;
  }
  log.push_back("open " + key);
  handles_.push_back(opened);
  *handle = static_cast<FileHandle>(handles_.size() - 1 + 5);
  return kDosOk;
}

DosError VirtualFileSystem::Create(const DosName& name, FileHandle* handle) {
  std::string key(name.view());
  auto found = files.find(key);
  if (found != files.end() && (found->second.read_only || found->second.directory)) {
    return kDosAccessDenied;
  }
  log.push_back("create " + key);
  Handle created;
  created.open = true;
  created.output = true;
  created.name = key;
  pending_.StartWriting(static_cast<int>(handles_.size()), key);
  handles_.push_back(created);
  *handle = static_cast<FileHandle>(handles_.size() - 1 + 5);
  return kDosOk;
}

DosError VirtualFileSystem::CanCreate(const DosName& name, EarlierOutput* earlier) {
  auto found = files.find(std::string(name.view()));
  *earlier = found == files.end() ? EarlierOutput::kNone : EarlierOutput::kKeptWhenSame;
  if (found != files.end() && (found->second.read_only || found->second.directory)) {
    return kDosAccessDenied;
  }
  return read_only_directory ? kDosAccessDenied : kDosOk;
}

DosError VirtualFileSystem::Read(FileHandle handle, void* buffer, std::uint32_t size,
                                 std::uint32_t* count) {
  *count = 0;
  Handle* file = Lookup(handle);
  if (file == nullptr || file->output) return kDosInvalidHandle;
  const std::string& data = file->standard_input ? input
                            : file->snapshot     ? file->data
                                                 : files[file->name].contents;
  std::size_t& position = file->standard_input ? input_position_ : file->position;
  std::size_t take = position < data.size() ? data.size() - position : 0;
  if (take > size) take = size;
  if (take > 0) std::memcpy(buffer, data.data() + position, take);
  position += take;
  *count = static_cast<std::uint32_t>(take);
  return kDosOk;
}

DosError VirtualFileSystem::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                                  std::uint32_t* count) {
  *count = 0;
  if (handle == kConsoleHandle) {
    console.append(static_cast<const char*>(buffer), size);
  } else if (handle == kErrorHandle) {
    errors.append(static_cast<const char*>(buffer), size);
  } else {
    Handle* file = Lookup(handle);
    if (file == nullptr || !file->output) return kDosInvalidHandle;
    file->data.append(static_cast<const char*>(buffer), size);
  }
  *count = size;
  return kDosOk;
}

DosError VirtualFileSystem::Close(FileHandle handle) {
  Handle* file = Lookup(handle);
  if (file == nullptr) return kDosInvalidHandle;
  file->open = false;
  if (file->standard_input) return kDosOk;
  log.push_back("close " + file->name);
  if (!file->output) return kDosOk;
  pending_.StopWriting(handle - 5);
  written_.push_back(file->name);
  auto earlier = files.find(file->name);
  if (earlier != files.end() && !earlier->second.directory &&
      earlier->second.contents == file->data) {
    log.push_back("unchanged " + file->name);
    return kDosOk;
  }
  pending_.AddFinished(static_cast<int>(finished_.size()), file->name, file->data.size());
  finished_.push_back({file->name, std::move(file->data)});
  return kDosOk;
}

DosError VirtualFileSystem::PutFilesInPlace(DosName* failed) {
  failed->Clear();
  stale_removed_.clear();
  tally_ = OutputTally{};
  for (auto& [name, contents] : finished_) {
    log.push_back("in place " + name);
    const auto earlier = files.find(name);
    ++(earlier == files.end()                 ? tally_.made
       : earlier->second.contents == contents ? tally_.unchanged
                                              : tally_.replaced);
    files[name].contents = std::move(contents);
  }
  finished_.clear();
  pending_.ClearFinished();
  // What is left of an earlier tree in the working directory goes.
  for (auto file = files.begin(); is_output != nullptr && file != files.end();) {
    std::string upper = file->first;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool stale = upper.find_first_of("\\:") == std::string::npos && is_output(upper) &&
                       !file->second.directory &&
                       std::find(written_.begin(), written_.end(), file->first) == written_.end();
    if (!stale) {
      ++file;
      continue;
    }
    log.push_back("remove " + file->first);
    stale_removed_.push_back(file->first);
    file = files.erase(file);
  }
  written_.clear();
  return kDosOk;
}

const std::string* VirtualFileSystem::Written(const std::string& name) const {
  // The fake knows no directory but the working one, where names have a
  // letter case as on POSIX: another case only where the exact name is free.
  std::string_view last;
  const PendingOutput* output = nullptr;
  if (PendingOutputs::InOwnDirectory(
          name, [](std::string_view) { return false; }, &last)) {
    output = pending_.Exactly(last);
    if (output == nullptr && files.count(std::string(last)) == 0) {
      output = pending_.InOtherCase(last);
    }
  } else {
    output = pending_.Exactly(name);
  }
  if (output == nullptr) return nullptr;
  return output->writing ? &handles_[static_cast<std::size_t>(output->key)].data
                         : &finished_[static_cast<std::size_t>(output->key)].second;
}

DosError VirtualFileSystem::FileSize(FileHandle handle, std::uint64_t* size) {
  Handle* file = Lookup(handle);
  if (file == nullptr) return kDosInvalidHandle;
  *size = file->snapshot ? file->data.size() : files[file->name].contents.size();
  return kDosOk;
}

DirectoryKey VirtualFileSystem::OpenFileKey(FileHandle handle) {
  Handle* file = Lookup(handle);
  if (file == nullptr) return DirectoryKey{};
  auto alias = same_file.find(file->name);
  const std::string& name = alias == same_file.end() ? file->name : alias->second;
  return DirectoryKey{true, 2, std::hash<std::string>{}(name)};
}

void VirtualFileSystem::AbandonOpenFiles() {
  for (const auto& finished : finished_) log.push_back("drop " + finished.first);
  finished_.clear();
  pending_.Clear();
  written_.clear();
  for (Handle& handle : handles_) {
    if (handle.open && !handle.standard_input) log.push_back("abandon " + handle.name);
    handle.open = false;
  }
  for (Search& search : search_state_) {
    if (search.active) --open_searches;
    search.active = false;
  }
}

bool VirtualFileSystem::GetEnvironment(const char* variable, BoundedText<255>* value) {
  value->Clear();
  auto found = environment.find(variable);
  if (found == environment.end()) return false;
  value->Assign(found->second);
  return true;
}

DosError VirtualFileSystem::FindFirst(const DosName& pattern, SearchRecord* record) {
  record->search = -1;
  std::string key(pattern.view());
  log.push_back("find " + key);
  auto found = searches.find(key);
  if (found == searches.end()) return kDosPathNotFound;
  search_state_.push_back(Search{found->second, 0, true, {}});
  ++open_searches;
  record->search = static_cast<int>(search_state_.size() - 1);
  // The directory is its name as the pattern spells it, in upper case.
  const std::size_t cut = key.find_last_of("\\:");
  std::string directory = cut == std::string::npos ? std::string() : key.substr(0, cut + 1);
  for (char& c : directory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto alias = same_directory.find(directory);
  if (alias != same_directory.end()) directory = alias->second;
  auto given = directory_keys.find(directory);
  record->directory = given != directory_keys.end()
                          ? given->second
                          : DirectoryKey{true, 1, std::hash<std::string>{}(directory)};
  if (SearchesKnownRunsOwnDirectory(this, *record) && shows_pending_outputs) {
    // The working directory shows the outputs not yet in place.
    OverlaidSearch& overlay = search_state_.back().overlay;
    overlay = pending_.Overlay(key, nullptr);
    for (PendingOutput& output : overlay.outputs()) {
      if (output.writing) output.size = handles_[static_cast<std::size_t>(output.key)].data.size();
    }
  }
  return Next(record);
}

DosError VirtualFileSystem::Next(SearchRecord* record) {
  if (record->search < 0) return kDosNoMoreFiles;
  Search& search = search_state_[record->search];
  if (!search.active) return kDosNoMoreFiles;
  while (search.next < search.entries.size()) {
    const VirtualEntry& entry = search.entries[search.next++];
    ++entries_read;
    std::uint64_t size = entry.size;
    const OverlaidSearch::Entry shown = search.overlay.Meet(entry.name, &size);
    if (shown == OverlaidSearch::Entry::kHidden) continue;
    record->attribute = shown == OverlaidSearch::Entry::kAsOutput ? kAttrArchive : entry.attribute;
    record->size = size;
    record->name.Assign(entry.name);
    return kDosOk;
  }
  const PendingOutput* output = search.overlay.NextNotShown();
  if (output == nullptr) return kDosNoMoreFiles;
  ShowOutput(*output, record);
  return kDosOk;
}

DosError VirtualFileSystem::FindNext(SearchRecord* record) { return Next(record); }

void VirtualFileSystem::FindClose(SearchRecord* record) {
  if (record->search >= 0 && search_state_[record->search].active) {
    search_state_[record->search].active = false;
    --open_searches;
  }
  record->search = -1;
}

DirectoryKey VirtualFileSystem::WorkingDirectoryKey() {
  // Its name is the empty directory part, however same_directory spells it.
  auto alias = same_directory.find("");
  const std::string directory = alias == same_directory.end() ? "" : alias->second;
  auto given = directory_keys.find(directory);
  return given != directory_keys.end() ? given->second
                                       : DirectoryKey{true, 1, std::hash<std::string>{}(directory)};
}

DosError VirtualFileSystem::DescribeName(const DosName& name, HostPathText* host_path) {
  host_path->Clear();
  std::string_view view = name.view();
  if (view.size() >= 2 && view[1] == ':' && unmapped_drives.find(view[0]) != std::string::npos) {
    return kDosInvalidDrive;
  }
  std::string path = view.empty() ? std::string("standard input") : "/fake/" + std::string(view);
  host_path->Assign(path);
  return kDosOk;
}
