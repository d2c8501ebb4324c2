// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/dry_run_platform.h"

DosError DryRunPlatform::Create(const DosName& name, FileHandle* handle) {
  bool replaces = false;
  if (DosError error = PlatformWrapper::CanCreate(name, &replaces)) {
    ++foreseen_;
    if (diagnostics_ != nullptr) diagnostics_->RuntimeError(error, "creating", name.view());
  } else {
    ++(replaces ? replaced_files_ : new_files_);
  }
  *handle = next_dropped_++;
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
  const int files = new_files_ + replaced_files_;
  text += "; a run would write " + std::to_string(files) + (files == 1 ? " file" : " files") +
          " (" + std::to_string(new_files_) + " new, " + std::to_string(replaced_files_) +
          " replaced)";
  return text;
}

DosError DryRunPlatform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                               std::uint32_t* count) {
  if (!IsDropped(handle)) return PlatformWrapper::Write(handle, buffer, size, count);
  *count = size;
  return kDosOk;
}

DosError DryRunPlatform::Close(FileHandle handle) {
  return IsDropped(handle) ? kDosOk : PlatformWrapper::Close(handle);
}

DosError DryRunPlatform::FileSize(FileHandle handle, std::uint64_t* size) {
  if (!IsDropped(handle)) return PlatformWrapper::FileSize(handle, size);
  *size = 0;
  return kDosOk;
}
