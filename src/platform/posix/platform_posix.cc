// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <pthread.h>
#include <pwd.h>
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
#include "platform/posix/open_input_posix.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/temp_files_posix.h"
#include "platform/posix/terminal_posix.h"
#include "platform/temp_name.h"

namespace {

// The name of a host path's file: what follows its last '/'.
std::string LastPart(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// True when the next `size` bytes of `fd` are `bytes`.
bool ReadsTheSame(int fd, const char* bytes, std::size_t size) {
  char block[4096];
  while (size > 0) {
    const std::size_t want = std::min(size, sizeof block);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = read(fd, block + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    if (std::memcmp(block, bytes, want) != 0) return false;
    bytes += want;
    size -= want;
  }
  return true;
}

// The directory part of a host path, for opening it: "." for a bare name.
std::string DirectoryOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// Reads whether the regular file at `path` is immutable or append-only
// (chattr +i, +a): neither can be replaced, by root neither. False for both
// where the file system keeps no such flags.
void ReadReplaceFlags(const std::string& path, bool* immutable, bool* append_only) {
  *immutable = false;
  *append_only = false;
#ifdef __linux__
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    *immutable = (flags & FS_IMMUTABLE_FL) != 0;
    *append_only = (flags & FS_APPEND_FL) != 0;
  }
  close(fd);
#else
  (void)path;
#endif
}

// The name of user `uid`, else its number.
std::string UserName(uid_t uid) {
  char buffer[4096];
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace

PosixPlatform::PosixPlatform() = default;

PosixPlatform::~PosixPlatform() { AbandonOpenFiles(); }

void PosixPlatform::Start() {
  // A closed standard handle would be taken by the next file opened, and the
  // report would land in it; hold it with /dev/null and report a bad handle.
  for (int fd = 0; fd <= 2; ++fd) {
    files_.At(fd).fd = fd;
    if (fcntl(fd, F_GETFD) != -1) continue;
    int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held != fd && held >= 0) close(held);
    if (fd == 0) input_closed_ = true;
    if (fd == 1) console_closed_ = true;
  }
  paths_.Start();
  verified_.Clear();
  // The verified directories are held open only where descriptors abound:
  // under a tight limit every one goes to the run's files and searches.
  struct rlimit limit;
  hold_verified_ = getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                   (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kHoldVerifiedFrom);
  creation_mask_ = umask(0);
  umask(creation_mask_);
}

DosError PosixPlatform::EnterDirectory(const char* host_path) {
  if (chdir(host_path) != 0) return PosixError(errno);
  paths_.Start();
  verified_.Clear();
  output_directories_.WorkingDirectoryChanged();
  output_names_.WorkingDirectoryChanged();
  return kDosOk;
}

bool PosixPlatform::MayLeadThroughWorkingDirectory(const std::string& path) const {
  // Decided on the path's canonical form: a drive root spelled with `.`,
  // `..` or `//` must not slip past the walk.
  return paths_.MayLeadThroughWorking(path);
}

void PosixPlatform::SetOutputNames(OutputNameTest is_output) {
  is_output_ = is_output;
  output_directories_.SetOutputNames(is_output);
  output_names_.SetOutputNames(is_output);
}

DosError PosixPlatform::Register(int fd, int temp_slot, std::string final_path, bool replaces,
                                 KeptAttributes kept, FileHandle* handle) {
  int index = files_.Claim();
  if (index < 0) {
    close(fd);
    if (temp_slot >= 0) DropTemporary(temp_slot);
    return kDosTooManyOpenFiles;
  }
  OpenFile* file = files_.Find(index);
  if (temp_slot >= 0) {
    // The file made, told apart from anything put at its name later.
    struct stat status;
    if (fstat(fd, &status) != 0) {
      const int error_number = errno;
      files_.Release(index);
      close(fd);
      DropTemporary(temp_slot);
      return PosixError(error_number);
    }
    std::lock_guard<std::mutex> lock(finished_mutex_);
    writing_.push_back({temp_slot, fd, status.st_dev, status.st_ino});
    pending_.StartWriting(temp_slot, LastPart(final_path));
  }
  file->fd = fd;
  file->temp_slot = temp_slot;
  file->final_path = std::move(final_path);
  file->replaces = replaces;
  file->kept = std::move(kept);
  *handle = index;
  return kDosOk;
}

DosError PosixPlatform::OpenRead(const DosName& name, FileHandle* handle) {
  if (name.empty()) {
    files_.Open(0);
    *handle = 0;
    return kDosOk;
  }
  // DOS would open the device itself: no host file stands for it.
  if (NamesDosDevice(name.view())) return kDosAccessDenied;
  int fd = -1;
  struct stat status;
  // An output of this run is read with its new content: all of it when
  // finished, what it holds so far while it is written, as on DOS.
  WrittenFile written;
  if (FindWritten(name.view(), &written)) {
    fd = OpenWritten(written);
    if (fd < 0) return PosixError(errno);
    return Register(fd, -1, std::string(), false, KeptAttributes{}, handle);
  }
  // Without blocking: a FIFO planted at the name must not hang the run.
  DosError error = paths_.Resolve(name.view(), PathUse::kExisting, [&](const std::string& path) {
    fd = OpenInputPath(path, paths_.working(), &status, Verified());
    return fd >= 0;
  });
  if (error != kDosOk) return error;
  // Only a file is a file to DOS: a directory, a device (/dev/zero would
  // never end a line) or a FIFO cannot be opened.
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return kDosAccessDenied;
  }
  return Register(fd, -1, std::string(), false, KeptAttributes{}, handle);
}

int PosixPlatform::OpenWritten(const WrittenFile& written) {
  // The owner of the directory may have put a link, a FIFO, a directory or
  // a hard link to a secret at a temporary's name: only the run's own file,
  // as it was made, is read.
  const int fd = open(written.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) errno = EACCES;  // a link there, as at any input of the directory
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error_number = errno;
    close(fd);
    errno = error_number;
    return -1;
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || status.st_dev != written.device ||
      status.st_ino != written.node) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

void PosixPlatform::StopWriting(int temp_slot) {
  std::lock_guard<std::mutex> lock(finished_mutex_);
  pending_.StopWriting(temp_slot);
  for (std::size_t i = 0; i < writing_.size(); ++i) {
    if (writing_[i].temp_slot == temp_slot) {
      writing_.erase(writing_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

bool PosixPlatform::FindWritten(std::string_view name, WrittenFile* written) {
  {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    if (pending_.empty()) return false;
  }
  // Only the run's own directory holds its outputs.
  auto own = [this](std::string_view directory) {
    struct stat status;
    DosError error = paths_.Resolve(
        directory, PathUse::kDirectory,
        [&status](const std::string& path) { return stat(path.c_str(), &status) == 0; });
    return error == kDosOk && IsRunsOwnDirectory(DirectoryKeyOf(status), paths_.working());
  };
  std::string_view last;
  if (!PendingOutputs::InOwnDirectory(name, own, &last)) return false;
  std::lock_guard<std::mutex> lock(finished_mutex_);
  const PendingOutput* output = pending_.Exactly(last);
  // In another letter case only where nothing stands at the name as
  // written, in the run's own directory however the name spells it.
  struct stat status;
  if (output == nullptr && lstat(("./" + std::string(last)).c_str(), &status) != 0) {
    output = pending_.InOtherCase(last);
  }
  if (output == nullptr) return false;
  // Where its bytes are now: its temporary, or the earlier file it repeated.
  if (!output->writing) {
    const Finished& file = finished_[static_cast<std::size_t>(output->key)];
    *written = {file.unchanged ? file.final_path : TemporaryPath(file.temp_slot), file.device,
                file.node};
    return true;
  }
  for (const Writing& file : writing_) {
    if (file.temp_slot == output->key) {
      *written = {TemporaryPath(file.temp_slot), file.device, file.node};
    }
  }
  return true;
}

DosError PosixPlatform::ResolveOutput(const DosName& name, bool note_new, std::string* path,
                                      struct stat* status, bool* exists) {
  if (NamesDosDevice(name.view())) return kDosAccessDenied;
  // The exact name first: an output replaced run after run is found at once.
  DosError error = paths_.Translate(name.view(), path);
  if (error != kDosOk) return error;
  *exists = lstat(path->c_str(), status) == 0;
  if (!*exists && errno != ENOENT && errno != ENOTDIR) return PosixError(errno);
  if (!*exists) {
    // An output of the working directory in another letter case is found in
    // the run's one pass over it; any other name by the general look-up.
    std::string variant;
    const std::string_view plain = name.plain();
    OutputNameIndex::Lookup lookup =
        path->rfind("./", 0) == 0 && plain.find_first_of("\\/:") == std::string_view::npos
            ? output_names_.Find(plain, &variant)
            : OutputNameIndex::Lookup::kUnknown;
    if (lookup == OutputNameIndex::Lookup::kFound) {
      *path = "./" + variant;
    } else if (lookup == OutputNameIndex::Lookup::kUnknown) {
      error = paths_.Map(name.view(), PathUse::kCreate, path);
      if (error != kDosOk) return error;
    }
    *exists = lstat(path->c_str(), status) == 0;
    if (!*exists && errno != ENOENT) return PosixError(errno);
    if (!*exists && note_new) {
      paths_.NoteNewName(*path);
      if (path->rfind("./", 0) == 0) output_names_.Note(std::string_view(*path).substr(2));
    }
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
    const bool known =
        AttributesToKeep(path, &status, creation_mask_, &kept, &shared) == 0 && kept.as_it_was;
    *earlier = known ? EarlierOutput::kKeptWhenSame : EarlierOutput::kReplaced;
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

DosError PosixPlatform::Create(const DosName& name, FileHandle* handle) {
  std::string path;
  struct stat status;
  bool exists = false;
  if (DosError error = ResolveOutput(name, true, &path, &status, &exists)) return error;
  std::vector<std::string> cleared;
  DirectoryKey cleared_in;
  if (DosError locked = output_directories_.Take(path, &cleared, &cleared_in)) return locked;
  // The leftovers of killed runs cleared from the run's own directory are
  // gone from what the run knows of it.
  if (IsRunsOwnDirectory(cleared_in, paths_.working())) {
    for (const std::string& left : cleared) paths_.ForgetOwnName(left);
  }
  KeptAttributes kept;
  bool shared = false;
  if (AttributesToKeep(path, exists ? &status : nullptr, creation_mask_, &kept, &shared) != 0) {
    return PosixError(errno);
  }
  // An earlier file no run may replace would fail the final step, after
  // every other output was put in place and taken back: the output is
  // refused now, or when it is finished with other bytes.
  const bool may_not_be_replaced = exists && MayNotBeReplaced(path, status);
  if (may_not_be_replaced && !kept.as_it_was) return kDosAccessDenied;
  if (shared && notices_ != nullptr) {
    HostNotice notice;
    notice.kind = S_ISREG(status.st_mode) ? HostNoticeKind::kSharedFileReplaced
                                          : HostNoticeKind::kOddFileReplaced;
    notice.name = name;
    notice.links = status.st_nlink;
    notices_->Tell(notice);
  }
  // Without room to remember its temporaries the run cannot make one: it
  // ends for want of memory, not of handles.
  if (TempSlotsMissing()) return kDosNotEnoughMemory;
  // A name nobody can guess, created where nothing stands (a link or a FIFO
  // planted there is never followed), readable by its owner only until it
  // is finished.
  int fd = -1;
  int slot = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    std::string temp_path = TemporaryNameFor(path);
    SignalGuard guard;
    fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
              0600);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return PosixError(errno);
    }
    slot = ClaimTempSlot(temp_path);
    if (slot < 0) {
      close(fd);
      unlink(temp_path.c_str());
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
  if (DosError error = Register(fd, slot, std::move(path), exists, std::move(kept), handle)) {
    if (earlier_fd >= 0) close(earlier_fd);
    return error;
  }
  files_.Find(*handle)->earlier_fd = earlier_fd;
  files_.Find(*handle)->may_not_be_replaced = may_not_be_replaced;
  return kDosOk;
}

DosError PosixPlatform::Read(FileHandle handle, void* buffer, std::uint32_t size,
                             std::uint32_t* count) {
  *count = 0;
  OpenFile* file = files_.Find(handle);
  if (file == nullptr || (handle == 0 && input_closed_)) return kDosInvalidHandle;
  ssize_t got;
  do {
    got = read(file->fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return PosixError(errno);
  *count = static_cast<std::uint32_t>(got);
  return kDosOk;
}

DosError PosixPlatform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                              std::uint32_t* count) {
  *count = 0;
  int fd = handle;
  if (handle == kConsoleHandle || handle == kErrorHandle) {
    if (handle == kConsoleHandle && console_closed_) return kDosInvalidHandle;
  } else if (OpenFile* file = files_.Find(handle)) {
    fd = file->fd;
  } else {
    return kDosInvalidHandle;
  }
  const char* at = static_cast<const char*>(buffer);
  while (*count < size) {
    ssize_t put = write(fd, at + *count, size - *count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return PosixError(errno);
    if (put == 0) break;  // taken short: the caller calls it a full disk
    *count += static_cast<std::uint32_t>(put);
  }
  OpenFile* file = handle > kErrorHandle ? files_.Find(handle) : nullptr;
  if (file != nullptr && file->earlier_fd >= 0 && !ReadsTheSame(file->earlier_fd, at, *count)) {
    close(file->earlier_fd);
    file->earlier_fd = -1;
  }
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
  if (file->temp_slot >= 0) StopWriting(file->temp_slot);
  if (file->temp_slot >= 0 && ApplyAttributes(file->fd, file->kept) != 0) {
    DosError error = PosixError(errno);
    close(file->fd);
    if (file->earlier_fd >= 0) close(file->earlier_fd);
    DropTemporary(file->temp_slot);
    return error;
  }
  struct stat status;
  const bool sized = file->temp_slot < 0 || fstat(file->fd, &status) == 0;
  const int size_error = errno;
  struct stat earlier;
  const bool unchanged =
      sized && file->earlier_fd >= 0 && RepeatsEarlierFile(file, status, &earlier);
  if (file->earlier_fd >= 0) close(file->earlier_fd);
  if (close(file->fd) != 0 && errno != EINTR) {
    DosError error = PosixError(errno);
    if (file->temp_slot >= 0) DropTemporary(file->temp_slot);
    return error;
  }
  if (file->temp_slot < 0) return kDosOk;
  if (!sized) {
    DropTemporary(file->temp_slot);
    return PosixError(size_error);
  }
  if (file->may_not_be_replaced && !unchanged) {
    DropTemporary(file->temp_slot);
    return kDosAccessDenied;
  }
  // The earlier file stays whole until the run has succeeded; one that the
  // output repeats stays for good, and the run reads it as the output.
  Finished finished;
  finished.temp_slot = file->temp_slot;
  finished.final_path = std::move(file->final_path);
  finished.name = LastPart(finished.final_path);
  finished.replaces = file->replaces;
  finished.size = static_cast<std::uint64_t>(status.st_size);
  finished.device = status.st_dev;
  finished.node = status.st_ino;
  if (unchanged) {
    SignalGuard guard;
    DropTemporary(finished.temp_slot);
    finished.temp_slot = -1;
    finished.unchanged = true;
    // The run reads the earlier file as the output: that file, not one put
    // at its name since.
    finished.device = earlier.st_dev;
    finished.node = earlier.st_ino;
  }
  std::lock_guard<std::mutex> lock(finished_mutex_);
  pending_.AddFinished(static_cast<int>(finished_.size()), finished.name, finished.size);
  finished_.push_back(std::move(finished));
  return kDosOk;
}

bool PosixPlatform::RepeatsEarlierFile(OpenFile* file, const struct stat& temp_status,
                                       struct stat* earlier) {
  char more;
  if (read(file->earlier_fd, &more, 1) != 0) return false;  // the earlier file is longer
  struct stat named;
  // Still the file at the output's name, a plain file of its own, with what
  // the new one was given.
  return fstat(file->earlier_fd, earlier) == 0 && lstat(file->final_path.c_str(), &named) == 0 &&
         named.st_dev == earlier->st_dev && named.st_ino == earlier->st_ino &&
         S_ISREG(earlier->st_mode) && earlier->st_nlink == 1 &&
         (earlier->st_mode & 07777) == (temp_status.st_mode & 07777) &&
         earlier->st_uid == temp_status.st_uid && earlier->st_gid == temp_status.st_gid &&
         earlier->st_size == temp_status.st_size;
}

DosError PosixPlatform::PutFilesInPlace(DosName* failed) {
  failed->Clear();
  left_behind_.clear();
  stale_removed_.clear();
  std::lock_guard<std::mutex> lock(finished_mutex_);
  // One step that no interrupt breaks into: an interrupt that comes
  // meanwhile ends the run after it, with the one tree or the other whole.
  SignalGuard guard;
  std::vector<Finished*> changed;
  for (Finished& file : finished_) {
    if (!file.unchanged) changed.push_back(&file);
  }
  DosError error = kDosOk;
  std::vector<int> directories;
  if (!changed.empty()) {
    // The new files' data is on disk before any takes an earlier file's
    // place: a power cut then leaves one tree or the other, never empty
    // files. One sync per file system costs less than one per file.
    std::vector<dev_t> synced;
    std::vector<std::string> spelled;  // each directory opened once, not once a file
    for (Finished* file : changed) {
      const std::string directory = DirectoryOf(file->final_path);
      if (std::find(spelled.begin(), spelled.end(), directory) != spelled.end()) continue;
      spelled.push_back(directory);
      int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat status;
      if (fd < 0 || fstat(fd, &status) != 0) {
        error = PosixError(errno);
        failed->Assign(file->name);
        if (fd >= 0) close(fd);
        break;
      }
      bool known = false;
      for (int held : directories) {
        struct stat other;
        if (fstat(held, &other) == 0 && other.st_dev == status.st_dev &&
            other.st_ino == status.st_ino) {
          known = true;
        }
      }
      if (known) {
        close(fd);
        continue;
      }
      directories.push_back(fd);
      if (std::find(synced.begin(), synced.end(), status.st_dev) != synced.end()) continue;
      synced.push_back(status.st_dev);
      if (syncfs(fd) != 0) {
        error = PosixError(errno);
        failed->Assign(changed.back()->name);
        break;
      }
    }
    if (error == kDosOk) error = SwapAll(changed, directories, failed);
  }
  for (int fd : directories) close(fd);
  if (error != kDosOk) return error;  // the temporaries stay, for AbandonOpenFiles
  RemoveStaleOutputs();
  for (Finished& file : finished_) {
    if (file.unchanged) continue;
    // A remembered listing of its directory must show the file from now on.
    struct stat parent;
    const std::size_t cut = file.final_path.find_last_of('/');
    if (file.final_path.rfind("./", 0) == 0 ||
        (cut != std::string::npos &&
         stat(file.final_path.substr(0, cut ? cut : 1).c_str(), &parent) == 0 &&
         IsRunsOwnDirectory(DirectoryKeyOf(parent), paths_.working()))) {
      paths_.NoteOwnName(file.name);
    } else {
      paths_.NoteNewName(file.final_path);
    }
  }
  finished_.clear();
  pending_.ClearFinished();
  return kDosOk;
}

void PosixPlatform::RemoveStaleOutputs() {
  if (is_output_ == nullptr) return;
  std::vector<std::string_view> written;
  for (const Finished& file : finished_) {
    if (file.final_path.rfind("./", 0) == 0) written.push_back(file.name);
  }
  // Outputs made elsewhere leave the run's own directory to its owner.
  if (written.empty()) return;
  const int directory_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return;
  DIR* directory = fdopendir(directory_fd);
  if (directory == nullptr) {
    close(directory_fd);
    return;
  }
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    std::string upper = name;
    for (char& c : upper) c = UpperAscii(c);
    if (!is_output_(upper) || std::find(written.begin(), written.end(), name) != written.end()) {
      continue;
    }
    // The entry itself goes, never what a link leads to; a directory stays.
    struct stat status;
    if (fstatat(directory_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(status.st_mode)) {
      continue;
    }
    if (unlinkat(directory_fd, name.c_str(), 0) == 0) {
      stale_removed_.push_back(name);
      paths_.ForgetOwnName(name);
    }
  }
  if (!stale_removed_.empty()) (void)fsync(directory_fd);
  closedir(directory);
  std::sort(stale_removed_.begin(), stale_removed_.end());
}

DosError PosixPlatform::SwapAll(const std::vector<Finished*>& changed,
                                const std::vector<int>& directories, DosName* failed) {
  auto shown = [](const std::string& path) {
    return path.rfind("./", 0) == 0 ? path.substr(2) : path;
  };
  DosError error = kDosOk;
  for (Finished* file : changed) {
    const std::string spare = TemporaryNameFor(file->final_path);
    if (SwapInTemporary(file->temp_slot, file->final_path.c_str(), file->replaces, file->device,
                        file->node, spare.c_str()) != 0) {
      error = PosixError(errno);
      failed->Assign(shown(file->final_path));
      break;
    }
  }
  // The new names on disk before any earlier file goes.
  for (std::size_t i = 0; error == kDosOk && i < directories.size(); ++i) {
    if (fsync(directories[i]) != 0) {
      error = PosixError(errno);
      failed->Assign(shown(changed.back()->final_path));
    }
  }
  if (error != kDosOk) {
    UndoSwaps();
    for (Finished* file : changed) {
      // An earlier file that could not be put back is all that is left of
      // it; a new file that could not be taken back is in the earlier tree.
      const bool earlier = HoldsEarlierFile(file->temp_slot);
      if (earlier || HoldsNewFileInPlace(file->temp_slot)) {
        LeftBehind left;
        left.name.Assign(file->name);
        left.left_as.Assign(shown(earlier ? TemporaryPath(file->temp_slot) : file->final_path));
        left.error = error;
        left.new_file = !earlier;
        left_behind_.push_back(left);
      }
    }
    EndSwaps();
    return error;
  }
  CommitSwaps();
  for (Finished* file : changed) {
    const std::string left_as = shown(TemporaryPath(file->temp_slot));
    if (RemoveEarlier(file->temp_slot) != 0) {
      LeftBehind left;
      left.name.Assign(file->name);
      left.left_as.Assign(left_as);
      left.error = PosixError(errno);
      left_behind_.push_back(left);
    }
    file->temp_slot = -1;
  }
  EndSwaps();
  // What is left of a removal a power cut may bring back is a leftover that
  // the next run removes.
  for (int fd : directories) (void)fsync(fd);
  return kDosOk;
}

DosError PosixPlatform::FileSize(FileHandle handle, std::uint64_t* size) {
  *size = 0;
  OpenFile* file = files_.Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  struct stat status;
  if (fstat(file->fd, &status) != 0) return PosixError(errno);
  *size = static_cast<std::uint64_t>(status.st_size);
  return kDosOk;
}

void PosixPlatform::AbandonOpenFiles() {
  files_.ForEachInUse([this](int handle, OpenFile& file) {
    files_.Release(handle);
    if (handle == 0) return;
    // Out of the searches' sight before its descriptor, which they size, closes.
    if (file.temp_slot >= 0) StopWriting(file.temp_slot);
    SignalGuard guard;
    close(file.fd);
    if (file.earlier_fd >= 0) close(file.earlier_fd);
    if (file.temp_slot >= 0) DropTemporary(file.temp_slot);
  });
  {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    SignalGuard guard;
    for (const Finished& file : finished_) {
      if (file.temp_slot >= 0) DropTemporary(file.temp_slot);
    }
    finished_.clear();
    pending_.ClearFinished();
  }
  searches_.ForEachInUse([this](int index, PosixSearch& search) {
    closedir(search.directory);
    searches_.Release(index);
  });
}

bool PosixPlatform::GetEnvironment(const char* variable, BoundedText<255>* value) {
  value->Clear();
  const char* found = std::getenv(variable);
  if (found == nullptr) return false;
  value->Assign(found);
  return true;
}

DosError PosixPlatform::FindFirst(const DosName& pattern, SearchRecord* record) {
  record->search = -1;
  // A device is no directory entry: the search finds nothing.
  if (SearchesDosDevice(pattern.view())) return kDosNoMoreFiles;
  std::string_view directory_part, name_part;
  SplitDosPattern(pattern.plain(), &directory_part, &name_part);
  DIR* directory = nullptr;
  bool below_working = false;
  DosError error =
      paths_.Resolve(directory_part, PathUse::kDirectory, [&](const std::string& path) {
        // A search that may lead through the run's own directory walks to
        // it taking no link there; any other is opened as it stands, one
        // call for each of the many file areas.
        if (!MayLeadThroughWorkingDirectory(path)) {
          directory = opendir(path.c_str());
          return directory != nullptr;
        }
        int fd = OpenInputDirectory(path, paths_.working(), &below_working, Verified());
        if (fd < 0) return false;
        directory = fdopendir(fd);
        if (directory == nullptr) close(fd);
        return directory != nullptr;
      });
  if (error != kDosOk) return error == kDosFileNotFound ? kDosPathNotFound : error;

  struct stat status;
  record->directory =
      fstat(dirfd(directory), &status) == 0 ? DirectoryKeyOf(status) : DirectoryKey{};
  int index = searches_.Claim();
  if (index < 0) {
    closedir(directory);
    return kDosTooManyOpenFiles;
  }
  PosixSearch* search = searches_.Find(index);
  *search = PosixSearch{};
  search->directory = directory;
  search->entries_as_they_stand = below_working;
  if (IsRunsOwnDirectory(record->directory, paths_.working())) {
    // The run's own directory as the run sees it: its outputs with their
    // sizes, and none of its temporaries.
    OutputNameTest is_output = is_output_;
    std::lock_guard<std::mutex> lock(finished_mutex_);
    search->overlay = pending_.Overlay(name_part, [is_output](std::string_view name) {
      return is_output != nullptr && IsOwnTemporaryName(name, is_output);
    });
    // Sized by the writer's own descriptor, open while it is listed: never
    // by the temporary's name, where the owner may have put something else.
    for (PendingOutput& output : search->overlay.outputs()) {
      for (const Writing& file : writing_) {
        struct stat written;
        if (output.writing && file.temp_slot == output.key) {
          output.size =
              fstat(file.fd, &written) == 0 ? static_cast<std::uint64_t>(written.st_size) : 0;
        }
      }
    }
  }
  search->pattern.assign(name_part);
  // The pattern of every directory summary takes every name: decided once
  // here rather than for each entry.
  search->match_all = MatchesEveryName(name_part);
  record->search = index;
  return NextPosixMatch(search, record);
}

DosError PosixPlatform::FindNext(SearchRecord* record) {
  PosixSearch* search = searches_.Find(record->search);
  if (search == nullptr) return kDosNoMoreFiles;
  return NextPosixMatch(search, record);
}

void PosixPlatform::FindClose(SearchRecord* record) {
  if (PosixSearch* search = searches_.Find(record->search)) {
    closedir(search->directory);
    searches_.Release(record->search);
  }
  record->search = -1;
}

namespace {
// How much nicer than the writer the reading threads run.
[[maybe_unused]] constexpr int kReaderNice = 10;

// A reader's stack: a read (a look-up through nested directories, a
// summary, a listing's first line) was measured at 18 KiB on the
// benchmark's largest board; the rest is margin, for a crash handler too.
constexpr std::size_t kReaderStackBytes = 256 * 1024;

// Under a memory limit the writer keeps this much address space for itself
// (a run on one thread of the benchmark's largest board peaks at 20 MiB,
// the program and its libraries included) ...
constexpr rlim_t kWriterAddressSpace = 64 * 1024 * 1024;
// ... and each reader takes this much of the rest: its stack and guard page,
// and what its reads allocate at once (30 readers there add 9 MiB).
constexpr rlim_t kReaderAddressSpace = 1024 * 1024;

// The lower of the limits on address space and on data (which counts the
// stacks and heaps since Linux 4.7); RLIM_INFINITY when neither is set.
rlim_t MemoryLimit() {
  rlim_t lowest = RLIM_INFINITY;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      lowest = std::min(lowest, limit.rlim_cur);
    }
  }
  return lowest;
}

// What a reading thread runs first: the host's settings for readers.
void EnterReader() {
#ifdef __linux__
  // Readers are helpers: on a warm board there are more of them than
  // processors, and the writer, which every result waits for, must not
  // queue behind them. Linux keeps a nice value per thread.
  errno = 0;
  int nice_now = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice_now + kReaderNice);
#endif
}

void* RunReaderBody(void* body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  EnterReader();
  (*owned)();
  return nullptr;
}
}  // namespace

unsigned PosixPlatform::ConcurrentSearchLimit(unsigned run_handles) {
  // Each search holds a directory, and a look-up may open one more. Under a
  // tight limit the searches stay on the one thread rather than take a
  // handle the run needs.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // The verified directories held open take their share first.
  if (hold_verified_) run_handles += VerifiedDirectories::kMaxHeld;
  if (limit.rlim_cur <= run_handles) return 0;
  rlim_t searches = limit.rlim_cur == RLIM_INFINITY ? 1024 : (limit.rlim_cur - run_handles) / 2;
  // Under a memory limit the readers are as many as fit beside the writer:
  // a thread started into the writer's memory fails the run, fewer do not.
  const rlim_t memory = MemoryLimit();
  if (memory != RLIM_INFINITY) {
    searches = std::min(searches, memory <= kWriterAddressSpace
                                      ? 0
                                      : (memory - kWriterAddressSpace) / kReaderAddressSpace);
  }
  return static_cast<unsigned>(std::min<rlim_t>(searches, 1024));
}

unsigned PosixPlatform::OnlineProcessors() {
#ifdef __linux__
  // The processors this process may run on: a board's run pinned by
  // taskset or held to a few processors by its container counts those.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool PosixPlatform::InWorkingDirectory(const DosName& name) {
  std::string real;
  DosError error =
      paths_.Resolve(name.view(), PathUse::kExisting, [&real](const std::string& path) {
        char buffer[PATH_MAX];
        if (realpath(path.c_str(), buffer) == nullptr) return false;
        real = buffer;
        return true;
      });
  // What cannot be told apart is taken as the run's own.
  if (error != kDosOk) return true;
  std::size_t cut = real.find_last_of('/');
  std::string directory = cut == 0 || cut == std::string::npos ? "/" : real.substr(0, cut);
  struct stat status;
  if (stat(directory.c_str(), &status) != 0) return true;
  return IsRunsOwnDirectory(DirectoryKeyOf(status), paths_.working());
}

std::thread PosixPlatform::StartThread(std::function<void()> body) {
  // The thread inherits the blocked interrupts: they always reach the main
  // thread, whose signal guards keep each file swap whole.
  BlockedInterrupts blocked;
  return std::thread([body = std::move(body)] {
    EnterReader();
    body();
  });
}

ReaderThread PosixPlatform::StartReader(std::function<void()> body) {
  // std::thread gives a reader the default stack (8 MiB under the usual
  // `ulimit -s`), which a memory limit counts: a pthread of its own size.
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category());
  error = pthread_attr_setstacksize(&attributes, kReaderStackBytes);
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  if (error == 0) {
    BlockedInterrupts blocked;  // as in StartThread
    error = pthread_create(&thread, &attributes, RunReaderBody, owned.get());
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category());
  owned.release();  // the thread's own now
  return ReaderThread([thread] { pthread_join(thread, nullptr); });
}

void PosixPlatform::ClearScreen() { ClearPosixScreen(GetConsoleKind()); }

ConsoleKind PosixPlatform::GetConsoleKind() {
  return PosixConsoleKind(STDOUT_FILENO, console_closed_);
}

ConsoleKind PosixPlatform::GetErrorKind() { return PosixConsoleKind(STDERR_FILENO, false); }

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
  const std::string_view plain = name.plain();
  if (plain.empty()) return;
  if (NamesDosDevice(plain)) {
    facts->dos_device = true;
    return;
  }
  const bool directory = IsDosSeparator(plain.back());
  facts->wanted_directory = directory;
  // Relative paths are shown from where they were taken: the run's directory.
  const std::vector<std::string>& working_names = paths_.working_names();
  auto absolute = [&working_names](std::string path) {
    if (working_names.empty()) return path;
    if (path == ".") return working_names[0];
    if (path.rfind("./", 0) == 0)
      path.replace(0, 1, working_names[0] == "/" ? "" : working_names[0]);
    return path;
  };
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
    if (!missing.empty()) {
      facts->path.Assign(absolute(missing_in));
      facts->missing.Assign(missing);
    } else if (paths_.Translate(plain, &path) == kDosOk && access(path.c_str(), F_OK) != 0) {
      failed(path);
    }
    return;
  }
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return failed(path);
  facts->path.Assign(absolute(path));
  std::size_t cut = path.find_last_of('/');
  struct stat parent;
  facts->in_working_directory =
      stat(cut == std::string::npos ? "." : path.substr(0, cut ? cut : 1).c_str(), &parent) == 0 &&
      IsRunsOwnDirectory(DirectoryKeyOf(parent), paths_.working());
  facts->symbolic_link = S_ISLNK(status.st_mode);
  if (S_ISREG(status.st_mode)) facts->links = status.st_nlink;
  if (stat(path.c_str(), &status) != 0) return failed(path);
  facts->kind = S_ISREG(status.st_mode)                              ? FileKind::kFile
                : S_ISDIR(status.st_mode)                            ? FileKind::kDirectory
                : S_ISFIFO(status.st_mode)                           ? FileKind::kFifo
                : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? FileKind::kDevice
                : S_ISSOCK(status.st_mode)                           ? FileKind::kSocket
                                                                     : FileKind::kOther;
  facts->read_only = S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0;
  if (access(path.c_str(), directory ? R_OK | X_OK : R_OK) != 0) {
    facts->host_error.Assign(std::strerror(errno));
  }
}

void PosixPlatform::SetNotices(HostNotices* notices) {
  notices_ = notices;
  output_directories_.SetNotices(notices);
}

void PosixPlatform::DescribeWorkingDirectory(HostPathText* host_path) {
  const std::vector<std::string>& working_names = paths_.working_names();
  host_path->Assign(working_names.empty() ? std::string() : working_names[0]);
}

void PosixPlatform::DescribeOutputPlace(const DosName& name, OutputPlace* place) {
  *place = OutputPlace();
  std::string path;
  struct stat status;
  bool exists = false;
  (void)ResolveOutput(name, false, &path, &status, &exists);
  if (path.empty()) return;
  std::string directory = DirectoryOf(path);
  HostPathText working;
  DescribeWorkingDirectory(&working);
  // Shown from the root: the sysop reads it away from the run's directory.
  if (!working.empty() && directory != "/" && directory[0] != '/') {
    const std::string base(working.view());
    directory = directory == "."
                    ? base
                    : (base == "/" ? "" : base) + "/" +
                          (directory.rfind("./", 0) == 0 ? directory.substr(2) : directory);
  }
  place->known = true;
  place->directory.Assign(directory);
  place->path.Assign((directory == "/" ? "" : directory) + "/" + LastPart(path));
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
  struct statvfs room;
  if (statvfs(directory.c_str(), &room) == 0) {
    place->room_known = true;
    place->block_size = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
    place->free_bytes = static_cast<std::uint64_t>(room.f_bavail) * place->block_size;
    // A file system that counts no inodes (f_files 0) makes them as it goes.
    place->free_files = room.f_files == 0 ? UINT64_MAX : room.f_favail;
  }
}

namespace {
PosixPlatform& HostPlatform() {
  static PosixPlatform platform;
  return platform;
}
}  // namespace

Platform* StartHostPlatform(OutputNameTest is_output, unsigned outputs) {
#ifdef __GLIBC__
  // glibc gives threads arenas of their own, 64 MiB of address space each
  // (twice that while one is made): under a memory limit that is what the
  // writer then lacks. One arena for all; each thread's cache keeps the
  // readers off its lock for small blocks.
  if (MemoryLimit() != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
#endif
  HostPlatform().Start();
  HostPlatform().SetOutputNames(is_output);
  ReserveTempSlots(static_cast<int>(outputs));
  InstallInterruptHandlers();
  return &HostPlatform();
}

void SetInterruptLines(const InterruptLines& lines) {
  SetInterruptTexts(lines.earlier_kept, lines.new_whole, lines.mixed);
}

ReadAheadHost* HostReadAhead() { return &HostPlatform(); }

DosError EnterHostDirectory(const char* host_path) {
  return HostPlatform().EnterDirectory(host_path);
}
