// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/posix_error.h"

#include <gtest/gtest.h>

#include <cerrno>

// Passes each errno value in a table straight to PosixError and checks the DOS number returned,
// with 0 staying 0.
TEST(PosixErrorTest, MapsErrnoToDosNumbers) {
  const struct {
    int error_number;
    DosError dos;
  } cases[] = {
      {0, 0},        {ENOENT, 2},  {ENOTDIR, 3},  {ELOOP, 3},   {ENAMETOOLONG, 3}, {EMFILE, 4},
      {ENFILE, 4},   {EACCES, 5},  {EPERM, 5},    {EISDIR, 5},  {EBADF, 6},        {ENOSPC, 101},
      {EDQUOT, 101}, {EFBIG, 101}, {EROFS, 150},  {ENXIO, 152}, {ENODEV, 152},     {ENOMEDIUM, 152},
      {EIO, 162},    {EPIPE, 162}, {EINVAL, 162}, {ENOMEM, 8},
  };
  for (const auto& c : cases) {
    // EACCES, EPERM and EISDIR all expect 5, so only the printed errno tells which row failed.
    EXPECT_EQ(PosixError(c.error_number), c.dos) << "errno " << c.error_number;
  }
}
