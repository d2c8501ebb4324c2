// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "faulty_platform.h"

// Lets chosen calls to another platform fail: each override asks Strike first and forwards the
// call if it is not struck. Strike numbers the eligible calls, decides by number or by subject,
// and keeps the details of the first hit. OpenRead, Create and FindFirst store the name or pattern
// under the handle or search, so that later calls can be matched by it. One non-recursive mutex
// guards these records, so it must be free when Strike or a subject helper is called, and it is
// not held during inner calls.
bool FaultyPlatform::Strike(unsigned operation, const char* name, const std::string& subject) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((operation & mask_) == 0) return false;
  // Only a transfer can come back short.
  if (fault_ == Fault::kShortTransfer && (operation & (kFaultRead | kFaultWrite)) == 0) {
    // Returns before counting: with short transfers, an OpenRead followed by a Read makes the Read
    // call number 1.
    return false;
  }
  // Counting goes on with no fault set, so calls() after an undisturbed run tells how many numbers
  // there are to fail.
  ++calls_;
  operations_.push_back(name);
  // The thread is part of the key, so the count does not depend on how threads interleave.
  const int occurrence = ++occurrences_[{std::this_thread::get_id(), name, subject}];
  // By number, 3 strikes call 3, and if persistent 4, 5 and so on too. By subject, occurrence 2
  // strikes the second call of each operation in the mask, counted per thread, and 0 strikes them
  // all.
  bool strike = fail_at_ > 0 ? calls_ == fail_at_ || (persistent_ && calls_ > fail_at_)
                             : !fail_subject_.empty() && subject == fail_subject_ &&
                                   (fail_occurrence_ == 0 || occurrence == fail_occurrence_);
  if (strike && !fired_) {
    fired_ = true;
    fired_operation_ = name;
    fired_subject_ = subject;
    fired_mask_ = operation;
    fired_thread_ = std::this_thread::get_id();
    fired_occurrence_ = occurrence;
  }
  return strike;
}

std::string FaultyPlatform::HandleSubject(FileHandle handle) const {
  if (handle == kConsoleHandle) return "the console";
  if (handle == kErrorHandle) return "standard error";
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handle_names_.find(handle);
  // An unknown handle gives an empty subject, which can be struck by number but not by name.
  return found == handle_names_.end() ? std::string() : found->second;
}

std::string FaultyPlatform::SearchSubject(const SearchRecord& record) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = search_patterns_.find(record.search);
  return found == search_patterns_.end() ? std::string() : found->second;
}

DosError FaultyPlatform::OpenRead(const DosName& name, FileHandle* handle) {
  const std::string subject(name.view());
  if (Strike(kFaultOpenRead, "OpenRead", subject)) return error_;
  DosError error = inner()->OpenRead(name, handle);
  if (error == kDosOk) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Close needs to tell inputs from outputs; Create leaves its handle out of this set.
    reading_.insert(*handle);
    handle_names_[*handle] = subject;
  }
  return error;
}

DosError FaultyPlatform::Create(const DosName& name, FileHandle* handle) {
  const std::string subject(name.view());
  if (Strike(kFaultCreate, "Create", subject)) return error_;
  DosError error = inner()->Create(name, handle);
  if (error == kDosOk) {
    std::lock_guard<std::mutex> lock(mutex_);
    handle_names_[*handle] = subject;
  }
  return error;
}

DosError FaultyPlatform::Read(FileHandle handle, void* buffer, std::uint32_t size,
                              std::uint32_t* count) {
  if (Strike(kFaultRead, "Read", HandleSubject(handle))) {
    *count = 0;
    if (fault_ == Fault::kError) return error_;
    // Half is rounded down: 7 bytes asked become 3, and 1 becomes 0. The result and count are the
    // inner platform's.
    return inner()->Read(handle, buffer, size / 2, count);
  }
  return inner()->Read(handle, buffer, size, count);
}

DosError FaultyPlatform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                               std::uint32_t* count) {
  if (Strike(kFaultWrite, "Write", HandleSubject(handle))) {
    *count = 0;
    if (fault_ == Fault::kError) return error_;
    return inner()->Write(handle, buffer, size / 2, count);
  }
  return inner()->Write(handle, buffer, size, count);
}

DosError FaultyPlatform::Close(FileHandle handle) {
  // Must come before the erase below, which forgets the name.
  const std::string subject = HandleSubject(handle);
  bool reading = false;
  {
    // The block releases the lock before Strike takes it again.
    std::lock_guard<std::mutex> lock(mutex_);
    reading = reading_.erase(handle) > 0;
    handle_names_.erase(handle);
  }
  if (Strike(kFaultClose, "Close", subject)) {
    // The handle is released whatever the result: a file opened for reading
    // is closed all the same. A failed close leaves an output with the inner
    // platform, unfinished: the run's end drops it, as the hosts drop an
    // output whose close failed.
    if (reading) inner()->Close(handle);
    return error_;
  }
  return inner()->Close(handle);
}

DosError FaultyPlatform::FileSize(FileHandle handle, std::uint64_t* size) {
  if (Strike(kFaultFileSize, "FileSize", HandleSubject(handle))) return error_;
  return inner()->FileSize(handle, size);
}

DosError FaultyPlatform::FindFirst(const DosName& pattern, SearchRecord* record) {
  const std::string subject(pattern.view());
  if (Strike(kFaultFindFirst, "FindFirst", subject)) {
    // A negative search means none was opened, the same test as is made below after a real call.
    record->search = -1;
    return error_;
  }
  DosError error = inner()->FindFirst(pattern, record);
  if (record->search >= 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    search_patterns_[record->search] = subject;
  }
  return error;
}

DosError FaultyPlatform::FindNext(SearchRecord* record) {
  // A struck call leaves the record as it was, so its search is still there to be closed.
  if (Strike(kFaultFindNext, "FindNext", SearchSubject(*record))) return error_;
  return inner()->FindNext(record);
}

DosError FaultyPlatform::PutFilesInPlace(DosName* failed) {
  // The call names no file, so a fixed name serves as its subject and as the file reported;
  // nothing is put in place when it is struck.
  if (Strike(kFaultPutInPlace, "PutFilesInPlace", "KRO!1.000")) {
    failed->Assign("KRO!1.000");
    return error_;
  }
  return inner()->PutFilesInPlace(failed);
}
