// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The physical limit of a run: only the I/O that cannot be avoided. Reads
// each input named in the manifest once, enumerates each download directory
// and reads each file's status once, and writes the same number of files of
// the same sizes, each with one call, in place (the cheapest write there is).
//
//   kroveve_baseline [--whole] [--distinct] [--jobs N] [--sync] [--compare] MANIFEST OUTPUT_DIR
//
// With --whole each file is instead written under a temporary name and
// swapped with the old one, which is then removed: the least a program that
// must never show a half-written file can do. With --jobs N (N > 1) the
// directories are enumerated by N threads ahead of the writing, at most 256
// ahead, and their results used in the manifest's order: the limit of a run
// that reads ahead in parallel. With --distinct a directory named again is
// not enumerated again: its first counts are used, the least a run that
// reads each distinct directory once can do.
//
// A run must also make what it publishes durable and keep an unchanged file
// as it is. With --sync one syncfs of the output directory's file system
// ends the run: the least a durable run waits for. With --compare each
// earlier file is read first and only the files whose bytes differ are
// written: the least a second run that keeps unchanged files does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Op {
  std::string kind, path;
  long long size = 0;
};

struct Counts {
  long long entries = 0, status_reads = 0, bytes = 0;
};

Counts Enumerate(const std::string& path) {
  Counts counts;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return counts;
  while (dirent* entry = readdir(dir)) {
    ++counts.entries;
    if (entry->d_type == DT_DIR) continue;
    struct stat status;
    ++counts.status_reads;
    if (fstatat(dirfd(dir), entry->d_name, &status, 0) == 0) counts.bytes += status.st_size;
  }
  closedir(dir);
  return counts;
}

// Directories enumerated ahead by worker threads, taken in order.
class ReadAhead {
 public:
  ReadAhead(std::vector<std::string> paths, int jobs) : paths_(std::move(paths)) {
    results_.resize(paths_.size());
    ready_.assign(paths_.size(), 0);
    for (int i = 0; i < jobs; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Counts Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t k = taken_;
    done_.wait(lock, [&] { return ready_[k] != 0; });
    ++taken_;
    work_.notify_all();
    return results_[k];
  }

 private:
  static constexpr std::size_t kWindow = 256;
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock,
                 [&] { return stop_ || (next_ < paths_.size() && next_ < taken_ + kWindow); });
      if (stop_) return;
      std::size_t k = next_++;
      lock.unlock();
      Counts counts = Enumerate(paths_[k]);
      lock.lock();
      results_[k] = counts;
      ready_[k] = 1;
      done_.notify_all();
    }
  }
  std::vector<std::string> paths_;
  std::vector<Counts> results_;
  std::vector<char> ready_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::size_t next_ = 0, taken_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Whether `path` holds exactly `data` (read whole, as a comparison must).
bool HoldsAlready(const std::string& path, const std::vector<char>& data) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat status;
  bool same = fstat(fd, &status) == 0 && status.st_size == static_cast<off_t>(data.size());
  static char earlier[1 << 16];
  std::size_t at = 0;
  while (same) {
    const ssize_t got = read(fd, earlier, sizeof earlier);
    if (got <= 0) {
      same = got == 0 && at == data.size();
      break;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    same = at + size <= data.size() && std::memcmp(earlier, data.data() + at, size) == 0;
    at += size;
  }
  close(fd);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  bool whole = false;
  bool distinct = false;
  bool durable = false;
  bool compare = false;
  int jobs = 1;
  while (argc > 1 && argv[1][0] == '-') {
    std::string option = argv[1];
    if (option == "--whole") {
      whole = true;
    } else if (option == "--distinct") {
      distinct = true;
    } else if (option == "--sync") {
      durable = true;
    } else if (option == "--compare") {
      compare = true;
    } else if (option == "--jobs" && argc > 2) {
      jobs = std::atoi(argv[2]);
      ++argv, --argc;
    } else {
      break;
    }
    ++argv, --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: %s [--whole] [--distinct] [--jobs N] [--sync] [--compare] MANIFEST "
                 "OUTPUT_DIR\n",
                 argv[0]);
    return 2;
  }
  std::ifstream manifest(argv[1]);
  std::vector<Op> ops;
  std::vector<std::string> directories;
  std::unordered_set<std::string> named;
  for (Op op; manifest >> op.kind >> op.path;) {
    if (op.kind == "write") manifest >> op.size;
    if (op.kind == "dir" && (!distinct || named.insert(op.path).second)) {
      directories.push_back(op.path);
    }
    ops.push_back(op);
  }
  std::unordered_map<std::string, Counts> known;  // with --distinct
  std::unique_ptr<ReadAhead> ahead;
  if (jobs > 1) ahead = std::make_unique<ReadAhead>(directories, jobs);

  static char buffer[1 << 16];
  Counts total;
  for (const Op& op : ops) {
    if (op.kind == "read") {
      int fd = open(op.path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
      close(fd);
    } else if (op.kind == "dir") {
      Counts counts;
      auto seen = distinct ? known.find(op.path) : known.end();
      if (seen != known.end()) {
        counts = seen->second;
      } else {
        counts = ahead ? ahead->Take() : Enumerate(op.path);
        if (distinct) known.emplace(op.path, counts);
      }
      total.entries += counts.entries;
      total.status_reads += counts.status_reads;
      total.bytes += counts.bytes;
    } else if (op.kind == "write") {
      std::string name = std::string(argv[2]) + "/" + op.path;
      std::string temp = name + "~";
      std::vector<char> data(static_cast<std::size_t>(op.size), 'x');
      if (compare && HoldsAlready(name, data)) continue;
      // In place, the sizes being those of the previous run: nothing is left
      // over, and no new file or truncation costs anything. A file found to
      // differ may have another size.
      int fd = whole ? open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                     : open(name.c_str(), O_WRONLY | O_CREAT | (compare ? O_TRUNC : 0), 0644);
      if (fd < 0) continue;
      if (write(fd, data.data(), data.size()) < 0) std::perror(name.c_str());
      close(fd);
      if (whole) {
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0) {
          unlink(temp.c_str());
        } else {
          rename(temp.c_str(), name.c_str());
        }
      }
    }
  }
  if (durable) {
    int directory = open(argv[2], O_RDONLY | O_DIRECTORY);
    if (directory < 0 || syncfs(directory) != 0) std::perror(argv[2]);
    if (directory >= 0) close(directory);
  }
  std::printf("%lld entries, %lld status reads, %lld bytes\n", total.entries, total.status_reads,
              total.bytes);
  return 0;
}
