// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/platform_posix.h"

// What the POSIX platform finds of a name, for the words the run tells the sysop.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/ascii.h"
#include "base/dos_name_parts.h"
#include "base/dos_pattern.h"
#include "platform/host_platform.h"
#include "platform/posix/host_path_posix.h"
#include "platform/posix/open_input_posix.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/terminal_posix.h"
#include "publish/temp_name.h"

// Collects what can be told about a DOS name as text and facts, for an input in ExamineName and
// for an output's directory in DescribeOutputPlace. Both reset the caller's structure first and
// fill it as far as they get, so a field left at its default can mean that an earlier step ended
// the search. Names go through `paths_`, whose working names also turn relative host paths into
// paths from the root.
DosError PosixPlatform::DescribeName(const DosName& name, HostPathText* host_path) {
  host_path->Clear();
  if (name.empty()) {
    host_path->Assign("standard input");
    return kDosOk;
  }
  std::string path;
  DosError error = paths_.Translate(name.view(), &path);
  if (error != kDosOk) return error;
  // Relative paths are shown from the directory the run works in.
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  host_path->Assign(path);
  return kDosOk;
}

void PosixPlatform::ExamineName(const DosName& name, NameFacts* facts) {
  *facts = NameFacts();
  // `shown` is filled by the same call and stays empty when the name cannot be translated.
  facts->unmapped_drive = DescribeName(name, &facts->shown) == kDosInvalidDrive;
  DescribeWorkingDirectory(&facts->working);
  const std::string_view plain = name.plain();
  if (plain.empty()) return;
  // A device name ends here, before any host path is looked up for it.
  if (NamesDosDevice(plain)) {
    facts->dos_device = true;
    return;
  }
  const bool directory = IsDosSeparator(plain.back());
  facts->wanted_directory = directory;
  // Relative paths are shown from where they were taken: the run's directory.
  const std::vector<std::string>& working_names = paths_.working_names();
  // With "/home/x" as working directory, "./a/b" has its "." replaced and becomes "/home/x/a/b";
  // with "/" the "." becomes nothing, giving "/a/b". Other forms, such as absolute paths, come
  // back unchanged.
  auto absolute = [&working_names](std::string path) {
    if (working_names.empty()) return path;
    if (path == ".") return working_names[0];
    if (path.rfind("./", 0) == 0)
      path.replace(0, 1, working_names[0] == "/" ? "" : working_names[0]);
    return path;
  };
  // Who is refused, for a sysop who then changes an owner or a mode: the
  // run's user and what `at` allows.
  auto denied = [facts, &absolute](const std::string& at) {
    struct stat status;
    if (stat(at.c_str(), &status) != 0) return;
    facts->path.Assign(absolute(at));
    facts->denied = true;
    facts->user.Assign(UserName(geteuid()));
    facts->owner.Assign(UserName(status.st_uid));
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
    // becomes 0644.
    facts->mode = status.st_mode & 07777;
  };
  // Must be called straight after the call that failed: errno is saved first, because building the
  // path may change it.
  auto failed = [facts, &absolute](const std::string& path) {
    const int host_error = errno;
    facts->path.Assign(absolute(path));
    facts->host_error.Assign(std::strerror(host_error));
  };

  std::string path;
  std::string missing_in;
  std::string missing;
  DosError error = paths_.Map(plain, directory ? PathUse::kDirectory : PathUse::kExisting, &path,
                              &missing_in, &missing);
  if (error != kDosOk) {
    // When the mapping names the part it could not find, that part and its directory are reported.
    // Otherwise the plain translation is tried, and an error is recorded only if access cannot
    // find that path.
    if (!missing.empty()) {
      facts->path.Assign(absolute(missing_in));
      facts->missing.Assign(missing);
    } else if (paths_.Translate(plain, &path) == kDosOk && access(path.c_str(), F_OK) != 0) {
      failed(path);
    }
    return;
  }
  struct stat status;
  // The name itself is examined before its target, so a dangling link still gets its path and
  // `symbolic_link` recorded before the stat below fails.
  if (lstat(path.c_str(), &status) != 0) return failed(path);
  facts->path.Assign(absolute(path));
  struct stat parent;
  // The parent is compared by device and inode, so another spelling of the run's directory still
  // counts.
  facts->in_working_directory = stat(DirectoryOf(path).c_str(), &parent) == 0 &&
                                IsRunsOwnDirectory(DirectoryKeyOf(parent), paths_.working());
  facts->symbolic_link = S_ISLNK(status.st_mode);
  // Taken before links are followed: a symbolic link does not report its target's link count.
  if (S_ISREG(status.st_mode)) facts->links = status.st_nlink;
  if (stat(path.c_str(), &status) != 0) return failed(path);
  facts->kind = S_ISREG(status.st_mode)                              ? FileKind::kFile
                : S_ISDIR(status.st_mode)                            ? FileKind::kDirectory
                : S_ISFIFO(status.st_mode)                           ? FileKind::kFifo
                : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? FileKind::kDevice
                : S_ISSOCK(status.st_mode)                           ? FileKind::kSocket
                                                                     : FileKind::kOther;
  // Only the owner's write bit counts: 0444 & 0200 is 0, so read-only, whoever runs this.
  facts->read_only = S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0;
  // Listing a directory needs read permission, and reaching its entries needs search permission
  // too.
  if (access(path.c_str(), directory ? R_OK | X_OK : R_OK) != 0) {
    const int host_error = errno;
    facts->host_error.Assign(std::strerror(host_error));
    if (host_error == EACCES) denied(path);
  }
}

void PosixPlatform::SetNotices(HostNotices* notices) {
  notices_ = notices;
  // OutputDirectories reports its lock waits through a pointer of its own, so both must be set
  // together.
  output_directories_.SetNotices(notices);
}

void PosixPlatform::DescribeWorkingDirectory(HostPathText* host_path) {
  const std::vector<std::string>& working_names = paths_.working_names();
  // Empty when no working name is known; callers then leave relative paths as they are.
  host_path->Assign(working_names.empty() ? std::string() : working_names[0]);
}

void PosixPlatform::DescribeOutputPlace(const DosName& name, OutputPlace* place) {
  *place = OutputPlace();
  std::string path;
  struct stat status;
  bool exists = false;
  (void)ResolveOutput(name, false, &path, &status, &exists);
  // The result of ResolveOutput is set aside: a path is enough to describe the place even if the
  // output was refused. Without one, `known` stays false.
  if (path.empty()) return;
  std::string directory = DirectoryOf(path);
  HostPathText working;
  DescribeWorkingDirectory(&working);
  // Shown from the root: the sysop reads it away from the run's directory.
  if (!working.empty() && directory != "/" && directory[0] != '/') {
    const std::string base(working.view());
    // With base "/home/x", "." gives "/home/x", and both "./out" and "out" give "/home/x/out".
    // Base "/" is dropped before the slash is added, so "out" gives "/out" and not "//out".
    directory = directory == "."
                    ? base
                    : (base == "/" ? "" : base) + "/" +
                          (directory.rfind("./", 0) == 0 ? directory.substr(2) : directory);
  }
  place->known = true;
  place->journals_step = true;
  place->directory.Assign(directory);
  place->path.Assign((directory == "/" ? "" : directory) + "/" + LastPart(path));
  // AT_EACCESS tests the effective user, the same one named in `user` below; plain access would
  // test the real one. Making a file in a directory needs both write and search permission.
  place->directory_writable = faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  place->user.Assign(UserName(geteuid()));
  struct stat directory_status;
  if (stat(directory.c_str(), &directory_status) == 0) {
    place->owner.Assign(UserName(directory_status.st_uid));
    place->mode = directory_status.st_mode & 07777;
  }
  if (exists && S_ISREG(status.st_mode)) {
    ReadReplaceFlags(path, &place->immutable, &place->append_only);
  }
  if (exists && OnlyItsOwnerMayReplace(path, status)) {
    place->sticky_kept = true;
    // This is the owner of the existing file, while `owner` above is the directory's.
    place->earlier_owner.Assign(UserName(status.st_uid));
  }
  struct statvfs room;
  if (statvfs(directory.c_str(), &room) == 0) {
    place->room_known = true;
    // f_bavail counts blocks of f_frsize bytes, with f_bsize standing in when that is 0. So 1000
    // blocks of 4096 give 4096000 free bytes, and the cast makes the product 64 bits wide.
    place->block_size = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
    place->free_bytes = static_cast<std::uint64_t>(room.f_bavail) * place->block_size;
    // A file system that counts no inodes (f_files 0) makes them as it goes.
    place->free_files = room.f_files == 0 ? UINT64_MAX : room.f_favail;
  }
}
