// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/dry_run_platform.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/ascii.h"
#include "base/dos_name_parts.h"
#include "run/stale_outputs.h"
#include "tree/menu_format.h"

DosError DryRunPlatform::Create(const DosName& name, FileHandle* handle) {
  EarlierOutput earlier = EarlierOutput::kNone;
  if (DosError error = PlatformWrapper::CanCreate(name, &earlier)) {
    // A directory the run cannot write in fails every file in it alike: a
    // run ends at the first, and the dry run tells that one.
    OutputPlace place;
    if (error == kDosAccessDenied) PlatformWrapper::DescribeOutputPlace(name, &place);
    const bool unwritable = place.known && !place.directory_writable;
    if (!unwritable || unwritable_directory_ != place.directory.view()) {
      if (unwritable) unwritable_directory_ = std::string(place.directory.view());
      ++foreseen_;
      if (diagnostics_ != nullptr) diagnostics_->RuntimeError(error, "creating", name.view());
    }
    earlier = EarlierOutput::kNone;
  } else if (earlier == EarlierOutput::kNone) {
    ++tally_.made;
  } else if (earlier == EarlierOutput::kReplaced) {
    ++tally_.replaced;
  }
  // Every output is made in the run's own directory: one file system, whose
  // free room a dry run leaves as it found it.
  if (!room_asked_) {
    room_asked_ = true;
    PlatformWrapper::DescribeOutputPlace(DosName(kTableFileName), &room_);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  *handle = next_dropped_++;
  Output& output = outputs_[*handle] = Output{std::string(name.plain()), {}, earlier};
  pending_.StartWriting(*handle, name.plain());
  HoldFile(output);
  return kDosOk;
}

void DryRunPlatform::HoldFile(const Output& output) {
  ++held_files_;
  if (room_.known && room_.room_known && !shortage_.found && held_files_ > room_.free_files) {
    shortage_ = Shortage{true, "creating", output.name, held_files_, true};
  }
}

void DryRunPlatform::HoldBytes(Output* output) {
  const std::uint64_t block = room_.block_size != 0 ? room_.block_size : 1;
  const std::uint64_t blocks = (output->bytes.size() + block - 1) / block * block;
  held_bytes_ = held_bytes_ - output->held_bytes + blocks;
  output->held_bytes = blocks;
  if (room_.known && room_.room_known && !shortage_.found && held_bytes_ > room_.free_bytes) {
    shortage_ = Shortage{true, "writing", output->name, held_bytes_, false};
  }
}

void DryRunPlatform::ReleaseFile(Output* output) {
  --held_files_;
  held_bytes_ -= output->held_bytes;
  output->held_bytes = 0;
}

bool DryRunPlatform::SameAsEarlier(const std::string& name, const std::string& bytes) {
  FileHandle handle = kNoHandle;
  if (PlatformWrapper::OpenRead(DosName(name), &handle) != kDosOk) return false;
  std::string earlier;
  char buffer[4096];
  std::uint32_t count = 0;
  bool same = true;
  while (same && PlatformWrapper::Read(handle, buffer, sizeof buffer, &count) == kDosOk &&
         count > 0) {
    earlier.append(buffer, count);
    same = earlier.size() <= bytes.size();
  }
  PlatformWrapper::Close(handle);
  return same && earlier == bytes;
}

const DryRunPlatform::Output* DryRunPlatform::Written(std::string_view name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty()) return nullptr;
  }
  // Only the run's own directory holds its outputs, whatever name leads
  // there: the platform below tells, as its search of it does.
  auto own = [this](std::string_view directory) {
    DosName pattern(directory);
    pattern.Append("*.*");
    SearchRecord record;
    DosError error = PlatformWrapper::FindFirst(pattern, &record);
    const bool found = error == kDosOk || error == kDosNoMoreFiles;
    PlatformWrapper::FindClose(&record);
    return found && SearchesKnownRunsOwnDirectory(this, record);
  };
  std::string_view last;
  if (!PendingOutputs::InOwnDirectory(name, own, &last)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  const PendingOutput* output = pending_.Reached(last);
  return output == nullptr ? nullptr : &outputs_.at(output->key);
}

DosError DryRunPlatform::OpenRead(const DosName& name, FileHandle* handle) {
  const Output* output = Written(name.view());
  if (output == nullptr) return PlatformWrapper::OpenRead(name, handle);
  // Read as it stands now, as a file being written is: the map's nodes stay
  // put, and the copy is made under the lock its writes take.
  std::lock_guard<std::mutex> lock(mutex_);
  *handle = next_dropped_++;
  readings_[*handle] = Reading{output->bytes, 0};
  return kDosOk;
}

DosError DryRunPlatform::Read(FileHandle handle, void* buffer, std::uint32_t size,
                              std::uint32_t* count) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto reading = readings_.find(handle);
  if (reading == readings_.end()) {
    lock.unlock();
    return PlatformWrapper::Read(handle, buffer, size, count);
  }
  const std::string& bytes = reading->second.bytes;
  std::size_t& position = reading->second.position;
  const std::size_t take = std::min<std::size_t>(size, bytes.size() - position);
  std::memcpy(buffer, bytes.data() + position, take);
  position += take;
  *count = static_cast<std::uint32_t>(take);
  return kDosOk;
}

DosError DryRunPlatform::PutFilesInPlace(DosName* failed) {
  // A dry run puts nothing in place, but tells what a run's final step
  // would remove: a search of the run's own directory shows each name in
  // upper case, as often as it stands there in any case, and a run keeps
  // one of each name it writes.
  failed->Clear();
  would_remove_.clear();
  std::map<std::string, int> on_disk;
  SearchRecord record;
  DosError error = PlatformWrapper::FindFirst(DosName("*.*"), &record);
  for (; error == kDosOk; error = PlatformWrapper::FindNext(&record)) {
    const std::string name(record.name.view());
    if ((record.attribute & kAttrDirectory) == 0 && IsOutputName(name)) ++on_disk[name];
  }
  PlatformWrapper::FindClose(&record);
  for (const std::string& name : PlatformWrapper::LinksAtOutputNames()) ++on_disk[name];
  std::set<std::string> written;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [handle, output] : outputs_) {
      std::string upper = output.name;
      for (char& c : upper) c = UpperAscii(c);
      written.insert(upper);
    }
  }
  // Any other end than the listing's keeps what was not seen, and a run
  // that writes here says so.
  const bool cut_short =
      error != kDosNoMoreFiles && error != kDosFileNotFound && error != kDosPathNotFound;
  unlisted_ = cut_short && !written.empty() ? error : kDosOk;
  for (const auto& [name, count] : on_disk) {
    const int kept = written.count(name) > 0 ? 1 : 0;
    for (int i = kept; i < count; ++i) would_remove_.push_back(name);
  }
  ForeseeRoom();
  return kDosOk;
}

StepReport DryRunPlatform::FinalStepReport() {
  StepReport report = inner()->FinalStepReport();
  report.tally = tally_;
  report.stale = would_remove_;
  if (unlisted_ != kDosOk) {
    LeftBehind unlisted;
    unlisted.error = unlisted_;
    unlisted.unlisted = true;
    report.left.push_back(unlisted);
  }
  return report;
}

void DryRunPlatform::ForeseeRoom() {
  // The step's journal comes last, beside every file the run holds, before
  // the first swap: one more moment of room.
  if (room_.known && room_.room_known && room_.journals_step && !shortage_.found) {
    // A journal line's most bytes besides its output's name: its numbers and mark.
    constexpr std::uint64_t kJournalLineMost = 128;
    std::uint64_t journal_bytes = kJournalLineMost;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [handle, output] : outputs_) {
      if (!output.unchanged) journal_bytes += kJournalLineMost + output.name.size();
    }
    // A step that fails names the output closed last, as the run does.
    const std::string* last_changed = last_changed_.empty() ? nullptr : &last_changed_;
    if (last_changed != nullptr) {
      const std::uint64_t block = room_.block_size != 0 ? room_.block_size : 1;
      const std::uint64_t bytes = held_bytes_ + (journal_bytes + block - 1) / block * block;
      if (held_files_ + 1 > room_.free_files) {
        shortage_ = Shortage{true, "closing", *last_changed, held_files_ + 1, true};
      } else if (bytes > room_.free_bytes) {
        shortage_ = Shortage{true, "closing", *last_changed, bytes, false};
      }
    }
  }
  // The first failure a run meets ends it: one for want of room is told
  // when no other comes before it.
  if (!shortage_.found || foreseen_ > 0) return;
  ++foreseen_;
  if (diagnostics_ != nullptr) {
    diagnostics_->NoRoom(kDosDiskFull, shortage_.operation, shortage_.name, room_, shortage_.needed,
                         shortage_.inodes);
  }
}

void DryRunPlatform::AbandonOpenFiles() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    readings_.clear();
    searches_.clear();
  }
  PlatformWrapper::AbandonOpenFiles();
}

DosError DryRunPlatform::FindFirst(const DosName& pattern, SearchRecord* record) {
  DosError error = PlatformWrapper::FindFirst(pattern, record);
  if ((error != kDosOk && error != kDosNoMoreFiles) ||
      !SearchesKnownRunsOwnDirectory(this, *record)) {
    return error;
  }
  std::string_view directory_part, name_part;
  SplitDosPattern(pattern.plain(), &directory_part, &name_part);
  std::lock_guard<std::mutex> lock(mutex_);
  // A search that found nothing still shows the outputs: it needs a cursor.
  const int cursor = record->search >= 0 ? record->search : -2 - static_cast<int>(searches_.size());
  record->search = cursor;
  Shown& shown = searches_[cursor];
  shown = Shown{pending_.Overlay(name_part, nullptr), error == kDosNoMoreFiles};
  for (PendingOutput& output : shown.overlay.outputs()) {
    if (output.writing) output.size = outputs_[output.key].bytes.size();
  }
  return NextInWorkingDirectory(record, error);
}

DosError DryRunPlatform::FindNext(SearchRecord* record) {
  bool own_directory = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto shown = searches_.find(record->search);
    own_directory = shown != searches_.end();
    // Past the directory's own entries, only the outputs not in it are left.
    if (own_directory && shown->second.listed) {
      return NextInWorkingDirectory(record, kDosNoMoreFiles);
    }
  }
  DosError error = PlatformWrapper::FindNext(record);
  if (!own_directory) return error;
  std::lock_guard<std::mutex> lock(mutex_);
  return NextInWorkingDirectory(record, error);
}

void DryRunPlatform::FindClose(SearchRecord* record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    searches_.erase(record->search);
  }
  if (record->search < 0) {
    record->search = -1;
    return;
  }
  PlatformWrapper::FindClose(record);
}

DosError DryRunPlatform::NextInWorkingDirectory(SearchRecord* record, DosError inner_error) {
  Shown& shown = searches_[record->search];
  while (inner_error == kDosOk) {
    std::uint64_t size = 0;
    switch (shown.overlay.Meet(record->name.view(), &size)) {
      case OverlaidSearch::Entry::kAsFound:
        return kDosOk;
      case OverlaidSearch::Entry::kAsOutput:
        record->size = size;
        record->attribute = kAttrArchive;
        return kDosOk;
      case OverlaidSearch::Entry::kHidden:
        inner_error = PlatformWrapper::FindNext(record);
        break;
    }
  }
  if (inner_error != kDosNoMoreFiles) return inner_error;
  shown.listed = true;
  // The outputs not in the directory yet.
  const PendingOutput* output = shown.overlay.NextNotShown();
  if (output == nullptr) return kDosNoMoreFiles;
  ShowOutput(*output, record);
  return kDosOk;
}

std::string DryRunPlatform::Verdict(int problems) const {
  std::string text = "--check: ";
  if (problems == 0) {
    text += "nothing to warn about";
  } else {
    text += std::to_string(problems) + (problems == 1 ? " problem" : " problems");
    if (foreseen_ > 0) {
      text += ", " + std::to_string(foreseen_) +
              (foreseen_ == 1 ? " of them a failure" : " of them failures") +
              " that would end a run";
    }
  }
  text += "; a run would write " + FilesInWords(tally_.files()) + " (" + TallyInWords(tally_) + ")";
  if (!would_remove_.empty()) text += " and remove " + DescribeStaleOutputs(would_remove_);
  return text;
}

DosError DryRunPlatform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                               std::uint32_t* count) {
  if (!IsDropped(handle)) return PlatformWrapper::Write(handle, buffer, size, count);
  std::lock_guard<std::mutex> lock(mutex_);
  auto output = outputs_.find(handle);
  if (output != outputs_.end()) {
    output->second.bytes.append(static_cast<const char*>(buffer), size);
    HoldBytes(&output->second);
  }
  *count = size;
  return kDosOk;
}

DosError DryRunPlatform::Close(FileHandle handle) {
  if (!IsDropped(handle)) return PlatformWrapper::Close(handle);
  std::string name, bytes;
  bool refused_unless_same = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    readings_.erase(handle);  // an output's bytes stay, for what reads it later
    auto output = outputs_.find(handle);
    if (output != outputs_.end()) {
      pending_.StopWriting(handle);
      pending_.AddFinished(handle, output->second.name, output->second.bytes.size());
    }
    if (output == outputs_.end()) return kDosOk;
    if (output->second.earlier != EarlierOutput::kKeptWhenSame &&
        output->second.earlier != EarlierOutput::kKeptOrRefused) {
      last_changed_ = output->second.name;
      return kDosOk;
    }
    refused_unless_same = output->second.earlier == EarlierOutput::kKeptOrRefused;
    name = output->second.name;
    bytes = output->second.bytes;
  }
  // A run keeps an earlier file whose bytes its output repeats; one that no
  // run may replace fails its output's closing otherwise.
  const bool same = SameAsEarlier(name, bytes);
  if (refused_unless_same && !same) {
    ++foreseen_;
    if (diagnostics_ != nullptr) diagnostics_->RuntimeError(kDosAccessDenied, "closing", name);
    return kDosOk;
  }
  ++(same ? tally_.unchanged : tally_.replaced);
  if (!same) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_changed_ = name;
  }
  if (same) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto output = outputs_.find(handle);
    if (output != outputs_.end()) {
      output->second.unchanged = true;
      ReleaseFile(&output->second);
    }
  }
  return kDosOk;
}

DosError DryRunPlatform::FileSize(FileHandle handle, std::uint64_t* size) {
  if (!IsDropped(handle)) return PlatformWrapper::FileSize(handle, size);
  std::lock_guard<std::mutex> lock(mutex_);
  auto reading = readings_.find(handle);
  *size = reading == readings_.end() ? 0 : reading->second.bytes.size();
  return kDosOk;
}
