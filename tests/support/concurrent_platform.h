// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_SUPPORT_CONCURRENT_PLATFORM_H_
#define KROVEVE_TESTS_SUPPORT_CONCURRENT_PLATFORM_H_

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/platform_wrapper.h"
#include "platform/read_ahead_host.h"

// Makes a platform for one thread (the in-memory one) usable by several:
// every call holds one lock, and each search call first waits a random
// while, so that the threads finish in an order of chance. A pattern in
// `failing_searches` fails its FindFirst with the error given.
class ConcurrentPlatform : public PlatformWrapper, public ReadAheadHost {
 public:
  ConcurrentPlatform(Platform* inner, unsigned limit, unsigned seed)
      : PlatformWrapper(inner), limit_(limit), seed_(seed) {}

  unsigned ConcurrentSearchLimit(unsigned) override { return limit_; }
  unsigned OnlineProcessors() override { return 4; }
  // A name without a directory part is in the working directory.
  bool InWorkingDirectory(const DosName& name) override {
    return name.view().find_first_of("\\:") == std::string_view::npos;
  }
  ReaderThread StartReader(std::function<void()> body) override {
    return ReaderThread(std::thread(std::move(body)));
  }

  DosError FindFirst(const DosName& pattern, SearchRecord* record) override {
    Pause();
    std::lock_guard<std::mutex> lock(mutex_);
    auto failing = failing_searches.find(std::string(pattern.view()));
    if (failing != failing_searches.end()) return failing->second;
    DosError error = inner()->FindFirst(pattern, record);
    // The writer's searches of the run's own directory.
    if ((error == kDosOk || error == kDosNoMoreFiles) && SearchesRunsOwnDirectory(this, *record) &&
        std::this_thread::get_id() == main_thread_) {
      ++working_directory_on_main;
    }
    if (std::this_thread::get_id() != main_thread_) ++searches_off_main;
    return error;
  }
  DosError FindNext(SearchRecord* record) override {
    Pause();
    std::lock_guard<std::mutex> lock(mutex_);
    return inner()->FindNext(record);
  }
  void FindClose(SearchRecord* record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner()->FindClose(record);
  }
  // The other calls come from the writer's thread only, but may meet a
  // search of another thread in the inner platform.
  DosError OpenRead(const DosName& name, FileHandle* handle) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner()->OpenRead(name, handle);
  }
  DosError Create(const DosName& name, FileHandle* handle) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner()->Create(name, handle);
  }
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size,
                std::uint32_t* count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner()->Read(handle, buffer, size, count);
  }
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner()->Write(handle, buffer, size, count);
  }
  DosError Close(FileHandle handle) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner()->Close(handle);
  }
  DosError FileSize(FileHandle handle, std::uint64_t* size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner()->FileSize(handle, size);
  }
  void ExamineName(const DosName& name, NameFacts* facts) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner()->ExamineName(name, facts);
  }

  std::map<std::string, DosError> failing_searches;
  int working_directory_on_main = 0;  // searches of it by the writer's thread
  int searches_off_main = 0;

 private:
  void Pause() {
    int wait = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wait = static_cast<int>(random_() % 200);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
  }

  unsigned limit_;
  unsigned seed_;
  std::mutex mutex_;
  std::minstd_rand random_{seed_};
  std::thread::id main_thread_ = std::this_thread::get_id();
};

#endif  // KROVEVE_TESTS_SUPPORT_CONCURRENT_PLATFORM_H_
