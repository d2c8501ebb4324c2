// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/checked_io.h"

#include <cstdint>

namespace {
// One platform call moves at most this much, so sizes always fit its count.
constexpr std::size_t kMaxTransfer = 1u << 30;
}  // namespace

// Loops so that a size above one call's limit is split: 2.5 GiB is asked for as 1 GiB, 1 GiB and
// 512 MiB. A size of 0 makes no platform call and succeeds.
DosError ReadExact(Platform* platform, FileHandle handle, void* buffer, std::size_t size) {
  char* at = static_cast<char*>(buffer);
  while (size > 0) {
    std::uint32_t asked = static_cast<std::uint32_t>(size < kMaxTransfer ? size : kMaxTransfer);
    std::uint32_t got = 0;
    DosError error = platform->Read(handle, at, asked, &got);
    if (error != kDosOk) return error;
    // A short count is final, with no second try for the rest; the caller learns that bytes are
    // missing, not how many.
    if (got < asked) return kDosShortRead;
    at += got;
    size -= got;
  }
  return kDosOk;
}

DosError WriteAll(Platform* platform, FileHandle handle, const void* buffer, std::size_t size) {
  const char* at = static_cast<const char*>(buffer);
  while (size > 0) {
    std::uint32_t asked = static_cast<std::uint32_t>(size < kMaxTransfer ? size : kMaxTransfer);
    std::uint32_t taken = 0;
    DosError error = platform->Write(handle, at, asked, &taken);
    if (error != kDosOk) return error;
    // Checked after the platform's own error, so this covers a call that succeeded but took too
    // little.
    if (taken < asked) return kDosDiskFull;
    at += taken;
    size -= taken;
  }
  return kDosOk;
}
