// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/directory_summary.h"

#include <algorithm>

#include "dos/run_end.h"

Text255 FormatThousands(std::int64_t value) {
  if (value == 0) return Text255("0");
  char digits[32];
  int start = sizeof digits;
  int length = 0;
  while (value > 0) {
    digits[--start] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++length;
    if ((length + 1) % 4 == 0 && value > 0) {
      digits[--start] = ',';
      ++length;
    }
  }
  return Text255(std::string_view(digits + start, sizeof digits - start));
}

namespace {

// Counts the files of `path` that a summary shows, into `*count` and
// `*total`; with `first_only`, up to the first of them.
void CountFiles(Platform* platform, const Text255& exclude_name, const Text255& exclude_ext,
                const BoundedText<30>& path, bool first_only, DosError* unavailable,
                bool* working_directory, std::int64_t* count, std::int64_t* total) {
  DosName pattern(path.view());
  pattern.Append("*.*");

  SearchRecord found;
  found.ask_working_directory = working_directory != nullptr;
  DosError error = platform->FindFirst(pattern, &found);
  // A directory that is not there counts nothing; a machine that cannot
  // search (no handles, no memory, an I/O error) is no empty directory.
  const bool started = error == kDosOk;
  if (!started && error != kDosNoMoreFiles && !IsUnavailable(error)) {
    FailFileOperation(error, "searching", pattern.view());
  }
  if (unavailable != nullptr) *unavailable = IsUnavailable(error) ? error : kDosOk;
  if (working_directory != nullptr)
    *working_directory = (started || error == kDosNoMoreFiles) && found.in_working_directory;
  while (error == kDosOk) {
    if ((found.attribute & kAttrDirectory) == 0) {
      // Base name and extension as the DOS fields hold them: 8 and 3
      // characters. Compared in place, as this runs for every file.
      std::string_view name = found.name.view();
      std::size_t dot = name.find('.');
      std::string_view base = name.substr(0, std::min<std::size_t>(dot, 8));
      std::string_view extension =
          dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1, 3);
      if (!(exclude_name == base) && !(exclude_ext == extension)) {
        ++*count;
        *total += static_cast<std::int64_t>(found.size);
        if (first_only) break;
      }
    }
    error = platform->FindNext(&found);
  }
  platform->FindClose(&found);
  // Counts cut short by a failing search would pass for the directory's.
  if (started && error != kDosOk && error != kDosNoMoreFiles) {
    FailFileOperation(error, "searching", pattern.view());
  }
}

}  // namespace

Text255 SummariseDirectory(Platform* platform, const Text255& exclude_name,
                           const Text255& exclude_ext, const BoundedText<30>& path,
                           DosError* unavailable, bool* working_directory) {
  // Totals are 64-bit: a single file today can pass 2 GiB.
  std::int64_t count = 0;
  std::int64_t total = 0;
  CountFiles(platform, exclude_name, exclude_ext, path, false, unavailable, working_directory,
             &count, &total);

  Text255 summary = FormatThousands(count);
  summary.Append(" Files, ");
  summary.Append(FormatThousands(total).view());
  summary.Append(" bytes");
  return summary;
}

bool HoldsFiles(Platform* platform, const Text255& exclude_name, const Text255& exclude_ext,
                const BoundedText<30>& path) {
  std::int64_t count = 0;
  std::int64_t total = 0;
  CountFiles(platform, exclude_name, exclude_ext, path, true, nullptr, nullptr, &count, &total);
  return count > 0;
}
