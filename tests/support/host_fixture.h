// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_SUPPORT_HOST_FIXTURE_H_
#define KROVEVE_TESTS_SUPPORT_HOST_FIXTURE_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

// A scratch directory on the host, removed afterwards.
class ScratchDirectory {
 public:
  // A new directory in the system's temporary directory, or in `base`.
  explicit ScratchDirectory(const std::filesystem::path& base = {}) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
      std::filesystem::path candidate =
          (base.empty() ? std::filesystem::temp_directory_path() : base) /
          ("kroveve-" + std::to_string(random() % 1000000000));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate.string();
        return;
      }
    }
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // Give back write bits so everything can be removed.
    namespace fs = std::filesystem;
    for (auto& p : fs::recursive_directory_iterator(path_, ignored)) {
      if (!p.is_symlink(ignored))
        fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes `contents` to `path`, making the directories on the way.
inline void WriteHostFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// The bytes of `path`; "<none>" when it cannot be read.
inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<none>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

#endif  // KROVEVE_TESTS_SUPPORT_HOST_FIXTURE_H_
