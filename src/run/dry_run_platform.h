// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_DRY_RUN_PLATFORM_H_
#define KROVEVE_RUN_DRY_RUN_PLATFORM_H_

#include <string>

#include "dos/diagnostics.h"
#include "platform/platform_wrapper.h"

// The platform of `kroveve --check`: everything is read from the platform
// below as a run reads it, and every file the run creates is taken whole
// and dropped, so nothing at all is written (no temporary, no lock). What
// the platform below foresees of each creation (a directory the run cannot
// write in, a read-only file or a directory at the name) is told as the
// run's failure would be, and the dry run goes on.
class DryRunPlatform : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  // Where the foreseen failures are told.
  void TellFailuresTo(Diagnostics* diagnostics) { diagnostics_ = diagnostics; }
  // The verdict line: the problems told and the files a run would write.
  std::string Verdict(int problems) const;

  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;

 private:
  // Handles of the dropped outputs, far above any the platform below gives.
  static constexpr FileHandle kFirstDropped = 1 << 24;
  static bool IsDropped(FileHandle handle) { return handle >= kFirstDropped; }

  FileHandle next_dropped_ = kFirstDropped;
  Diagnostics* diagnostics_ = nullptr;
  int foreseen_ = 0;
  int new_files_ = 0;
  int replaced_files_ = 0;
};

#endif  // KROVEVE_RUN_DRY_RUN_PLATFORM_H_
