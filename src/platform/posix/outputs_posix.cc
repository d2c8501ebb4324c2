// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/host_path_posix.h"
#include "platform/posix/interrupts_posix.h"
#include "platform/posix/moves_posix.h"
#include "platform/posix/platform_posix.h"
#include "platform/posix/posix_error.h"
#include "publish/step_journal.h"

DosError PosixPlatform::ResolveOutput(const DosName& name, bool note_new, std::string* path,
                                      struct stat* status, bool* exists) {
  if (NamesDosDevice(name.view())) return kDosAccessDenied;
  // The exact name first: an output replaced run after run is found at once.
  DosError error = paths_.Translate(name.view(), path);
  if (error != kDosOk) return error;
  *exists = lstat(path->c_str(), status) == 0;
  if (!*exists && errno != ENOENT && errno != ENOTDIR) return PosixError(errno);
  if (!*exists) {
    // Else a case variant, from the one listing of its directory.
    error = paths_.Map(name.view(), PathUse::kCreate, path);
    if (error != kDosOk) return error;
    *exists = lstat(path->c_str(), status) == 0;
    if (!*exists && errno != ENOENT) return PosixError(errno);
    if (!*exists && note_new) paths_.NoteNewName(*path);
  }
  // The read-only attribute is the owner's write bit; it holds for root too.
  if (*exists && (S_ISDIR(status->st_mode) ||
                  (S_ISREG(status->st_mode) && (status->st_mode & S_IWUSR) == 0))) {
    return kDosAccessDenied;
  }
  return kDosOk;
}

bool PosixPlatform::MayNotBeReplaced(const std::string& path, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return false;
  bool immutable = false;
  bool append_only = false;
  ReadReplaceFlags(path, &immutable, &append_only);
  return immutable || append_only;
}

void PosixPlatform::TellForeignFile(const DosName& name, const struct stat& status) {
  if (notices_ == nullptr) return;
  HostNotice notice;
  notice.kind = HostNoticeKind::kForeignFileReplaced;
  notice.name = name;
  notice.owner.Assign(UserName(status.st_uid));
  notices_->Tell(notice);
}

DosError PosixPlatform::CanCreate(const DosName& name, EarlierOutput* earlier) {
  std::string path;
  struct stat status;
  bool exists = false;
  *earlier = EarlierOutput::kNone;
  DosError error = ResolveOutput(name, false, &path, &status, &exists);
  if (error != kDosOk) return error;
  if (exists) {
    KeptAttributes kept;
    bool shared = false;
    bool foreign = false;
    const bool known =
        AttributesToKeep(path, &status, creation_mask_, &kept, &shared, &foreign) == 0 &&
        kept.as_it_was;
    // Foreseen as the run will tell it.
    if (foreign) TellForeignFile(name, status);
    *earlier = known ? EarlierOutput::kKeptWhenSame : EarlierOutput::kReplaced;
    if (OnlyItsOwnerMayReplace(path, status)) return kDosAccessDenied;
    if (MayNotBeReplaced(path, status)) {
      if (!known) return kDosAccessDenied;
      *earlier = EarlierOutput::kKeptOrRefused;
    }
  }
  // A file is made in its directory: the run's user must be able to write
  // there (a read-only file system says so too).
  std::size_t cut = path.find_last_of('/');
  std::string directory = cut == std::string::npos ? "." : path.substr(0, cut ? cut : 1);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return PosixError(errno);
  }
  return kDosOk;
}

DosError PosixPlatform::TakeDirectory(const std::string& path, bool* fresh) {
  std::vector<std::string> cleared;
  DirectoryKey cleared_in;
  if (DosError locked = output_directories_.Take(path, &cleared, &cleared_in)) return locked;
  // The leftovers of killed runs cleared from the run's own directory are
  // gone from what the run knows of it.
  if (IsRunsOwnDirectory(cleared_in, paths_.working())) {
    for (const std::string& left : cleared) paths_.ForgetOwnName(left);
  }
  if (fresh != nullptr) *fresh = cleared_in.known;
  return kDosOk;
}

DosError PosixPlatform::Create(const DosName& name, FileHandle* handle) {
  std::string path;
  struct stat status;
  bool exists = false;
  if (DosError error = ResolveOutput(name, true, &path, &status, &exists)) return error;
  bool fresh = false;
  if (DosError locked = TakeDirectory(path, &fresh)) return locked;
  // A leftover cleared, or a step settled, as the directory was taken may
  // have been a second link of the earlier file or put it back: the name is
  // resolved again, as it now stands.
  if (fresh) {
    if (DosError error = ResolveOutput(name, true, &path, &status, &exists)) return error;
  }
  KeptAttributes kept;
  bool shared = false;
  bool foreign = false;
  if (AttributesToKeep(path, exists ? &status : nullptr, creation_mask_, &kept, &shared,
                       &foreign) != 0) {
    return PosixError(errno);
  }
  // An earlier file no run may replace would fail the final step, after
  // every other output was put in place and taken back: the output is
  // refused now, or when it is finished with other bytes.
  const bool may_not_be_replaced = exists && MayNotBeReplaced(path, status);
  if (may_not_be_replaced && !kept.as_it_was) return kDosAccessDenied;
  if (exists && OnlyItsOwnerMayReplace(path, status)) return kDosAccessDenied;
  if (shared && notices_ != nullptr) {
    HostNotice notice;
    notice.kind = S_ISREG(status.st_mode) ? HostNoticeKind::kSharedFileReplaced
                                          : HostNoticeKind::kOddFileReplaced;
    notice.name = name;
    notice.links = status.st_nlink;
    notices_->Tell(notice);
  }
  if (foreign) TellForeignFile(name, status);
  // Without room to remember its outputs the run cannot make one: it ends
  // for want of memory, not of handles.
  if (ledger_.Missing()) return kDosNotEnoughMemory;
  // A name nobody can guess, created where nothing stands (a link or a FIFO
  // planted there is never followed), readable by its owner only until it
  // is finished.
  int fd = -1;
  int output = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    NewOutput created;
    created.temporary = TemporaryNameFor(path, ledger_.Mark());
    SignalGuard guard;
    fd = open(created.temporary.c_str(),
              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return PosixError(errno);
    }
    // The file made, told apart from anything put at its name later.
    struct stat made;
    if (fstat(fd, &made) != 0) {
      const int error_number = errno;
      close(fd);
      ledger_.RemoveUnrecorded(created.temporary);
      return PosixError(error_number);
    }
    created.own_directory = path.rfind("./", 0) == 0;
    created.made = IdentityOf(made, false);
    if (exists) created.earlier = IdentityOf(status);
    created.host_handle = fd;
    output = ledger_.Add(created);
    if (output < 0) {
      close(fd);
      ledger_.RemoveUnrecorded(created.temporary);
      return kDosTooManyOpenFiles;
    }
  }
  // An earlier file that could stay is read along as the output is written;
  // any trouble with it only means the output replaces it.
  int earlier_fd = -1;
  if (kept.as_it_was) {
    earlier_fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat earlier;
    if (earlier_fd >= 0 && (fstat(earlier_fd, &earlier) != 0 || earlier.st_dev != status.st_dev ||
                            earlier.st_ino != status.st_ino)) {
      close(earlier_fd);
      earlier_fd = -1;
    }
  }
  if (DosError error = Register(fd, output, std::move(kept), handle)) {
    if (earlier_fd >= 0) close(earlier_fd);
    return error;
  }
  files_.Find(*handle)->earlier_fd = earlier_fd;
  files_.Find(*handle)->may_not_be_replaced = may_not_be_replaced;
  return kDosOk;
}

DosError PosixPlatform::Close(FileHandle handle) {
  OpenFile* found = files_.Find(handle);
  if (found == nullptr) return kDosInvalidHandle;
  if (handle == 0) {
    files_.Release(handle);
    return kDosOk;  // standard input stays open for the process
  }
  // Taken out before the number is freed: another thread may claim it.
  OpenFile closing = std::move(*found);
  OpenFile* file = &closing;
  files_.Release(handle);
  const int output = file->output;
  if (output >= 0) ledger_.StopWriting(output);
  if (output >= 0 && ApplyAttributes(file->fd, file->kept) != 0) {
    DosError error = PosixError(errno);
    close(file->fd);
    if (file->earlier_fd >= 0) close(file->earlier_fd);
    DropOutput(output);
    return error;
  }
  struct stat status;
  const bool sized = output < 0 || fstat(file->fd, &status) == 0;
  const int size_error = errno;
  struct stat earlier;
  const bool unchanged =
      sized && file->earlier_fd >= 0 && RepeatsEarlierFile(file, status, &earlier);
  if (file->earlier_fd >= 0) close(file->earlier_fd);
  if (close(file->fd) != 0 && errno != EINTR) {
    DosError error = PosixError(errno);
    if (output >= 0) DropOutput(output);
    return error;
  }
  if (output < 0) return kDosOk;
  if (!sized) {
    DropOutput(output);
    return PosixError(size_error);
  }
  if (file->may_not_be_replaced && !unchanged) {
    DropOutput(output);
    return kDosAccessDenied;
  }
  // The earlier file stays whole until the run has succeeded; one that the
  // output repeats stays for good, and the run reads it as the output.
  SignalGuard guard;
  const FileState kept = unchanged ? IdentityOf(earlier) : FileState{};
  ledger_.Finish(output, IdentityOf(status), unchanged ? &kept : nullptr);
  return kDosOk;
}

void PosixPlatform::DropOutput(int output) {
  SignalGuard guard;
  ledger_.Drop(output);
}

DosError PosixPlatform::PutFilesInPlace(DosName* failed) {
  // One step that no interrupt breaks into: an interrupt that comes
  // meanwhile ends the run after it, with the one tree or the other whole.
  SignalGuard guard;
  if (DosError error = ledger_.PutInPlace(".", failed)) return error;
  for (const std::string& name : ledger_.StaleRemoved()) paths_.ForgetOwnName(name);
  for (const std::string& path : ledger_.Placed()) {
    // A remembered listing of its directory must show the file from now on.
    struct stat parent;
    const std::size_t cut = path.find_last_of('/');
    if (path.rfind("./", 0) == 0 ||
        (cut != std::string::npos && stat(path.substr(0, cut ? cut : 1).c_str(), &parent) == 0 &&
         IsRunsOwnDirectory(DirectoryKeyOf(parent), paths_.working()))) {
      paths_.NoteOwnName(LastPart(path));
    } else {
      paths_.NoteNewName(path);
    }
  }
  return kDosOk;
}

void PosixPlatform::SettleUnfinishedStep(bool repair) {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (!HoldsJournal(&moves_, fd)) {
    close(fd);
    return;
  }
  if (repair) {
    close(fd);
    // Settled under the directory's lock, as the run's own clean-up is;
    // a failure to take it is met again, and told, at the first output.
    (void)TakeDirectory("./KRO!TBLE");
    return;
  }
  // Only a look, and none while another run holds the directory: its step
  // may be under way. A file system without locks has nothing settled.
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    HostPathText here;
    DescribeWorkingDirectory(&here);
    std::vector<std::string> kept;
    SettleJournalsIn(&moves_, fd, std::string(here.view()), is_output_, false, notices_, &kept);
  }
  close(fd);
}

bool PosixPlatform::RepeatsEarlierFile(OpenFile* file, const struct stat& temp_status,
                                       struct stat* earlier) {
  char more;
  if (read(file->earlier_fd, &more, 1) != 0) return false;  // the earlier file is longer
  struct stat named;
  // Still the file at the output's name, a plain file of its own, with what
  // the new one was given.
  return fstat(file->earlier_fd, earlier) == 0 &&
         lstat(ledger_.OutputOf(file->output).c_str(), &named) == 0 &&
         named.st_dev == earlier->st_dev && named.st_ino == earlier->st_ino &&
         S_ISREG(earlier->st_mode) && earlier->st_nlink == 1 &&
         (earlier->st_mode & 07777) == (temp_status.st_mode & 07777) &&
         earlier->st_uid == temp_status.st_uid && earlier->st_gid == temp_status.st_gid &&
         earlier->st_size == temp_status.st_size;
}
