// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>

#include "platform/posix/platform_posix.h"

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
#include <sys/file.h>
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
#include "platform/posix/step_journal_posix.h"
#include "platform/posix/temp_files_posix.h"
#include "platform/posix/terminal_posix.h"
#include "platform/temp_name.h"

DosError PosixPlatform::PutFilesInPlace(DosName* failed) {
  failed->Clear();
  left_behind_.clear();
  stale_removed_.clear();
  tally_ = OutputTally{};
  std::lock_guard<std::mutex> lock(finished_mutex_);
  // One step that no interrupt breaks into: an interrupt that comes
  // meanwhile ends the run after it, with the one tree or the other whole.
  SignalGuard guard;
  std::vector<Finished*> changed;
  for (Finished& file : finished_) {
    if (!file.unchanged) changed.push_back(&file);
  }
  // An unchanged output is the earlier file the run read as it: what the
  // owner put at its name since is not the run's, and nothing is swapped.
  for (const Finished& file : finished_) {
    if (!file.unchanged) continue;
    struct stat status;
    const bool seen = lstat(file.final_path.c_str(), &status) == 0;
    if (!seen && errno != ENOENT) {
      failed->Assign(file.name);
      return PosixError(errno);
    }
    if (!seen || !IsSameFile(status, file.identity)) {
      failed->Assign(file.name);
      return kDosAccessDenied;
    }
  }
  DosError error = kDosOk;
  std::vector<int> directories;
  std::vector<Journal> journals;  // one for each of `directories`
  if (!changed.empty()) {
    // The new files' data is on disk before any takes an earlier file's
    // place: a power cut then leaves one tree or the other, never empty
    // files. One sync per file system costs less than one per file.
    std::vector<dev_t> synced;
    std::vector<std::string> spelled;     // each directory opened once, not once a file
    std::vector<std::size_t> spelled_at;  // its place among `directories`
    for (Finished* file : changed) {
      const std::string directory = DirectoryOf(file->final_path);
      if (std::find(spelled.begin(), spelled.end(), directory) != spelled.end()) continue;
      int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat status;
      if (fd < 0 || fstat(fd, &status) != 0) {
        error = PosixError(errno);
        failed->Assign(file->name);
        if (fd >= 0) close(fd);
        break;
      }
      std::size_t at = directories.size();
      for (std::size_t i = 0; i < directories.size(); ++i) {
        struct stat other;
        if (fstat(directories[i], &other) == 0 && other.st_dev == status.st_dev &&
            other.st_ino == status.st_ino) {
          at = i;
        }
      }
      spelled.push_back(directory);
      spelled_at.push_back(at);
      if (at < directories.size()) {
        close(fd);
        continue;
      }
      directories.push_back(fd);
      journals.push_back({fd, directory, {}, {}});
      if (std::find(synced.begin(), synced.end(), status.st_dev) != synced.end()) continue;
      synced.push_back(status.st_dev);
      if (syncfs(fd) != 0) {
        error = PosixError(errno);
        failed->Assign(changed.back()->name);
        break;
      }
    }
    for (Finished* file : changed) {
      if (error != kDosOk) break;
      const std::size_t spelled_as = static_cast<std::size_t>(
          std::find(spelled.begin(), spelled.end(), DirectoryOf(file->final_path)) -
          spelled.begin());
      JournalEntry entry;
      entry.temporary = LastPart(TemporaryPath(file->temp_slot));
      entry.replaces = file->replaces;
      entry.new_file = {static_cast<std::uint64_t>(file->identity.device),
                        static_cast<std::uint64_t>(file->identity.node), file->size};
      entry.earlier = {static_cast<std::uint64_t>(file->earlier_device),
                       static_cast<std::uint64_t>(file->earlier_node), 0};
      journals[spelled_at[spelled_as]].entries.push_back(std::move(entry));
    }
    if (error == kDosOk) error = WriteJournals(&journals, failed, changed.back()->name);
    if (error == kDosOk) error = SwapAll(changed, directories, &journals, failed);
  }
  for (int fd : directories) close(fd);
  if (error != kDosOk) return error;  // the temporaries stay, for AbandonOpenFiles
  RemoveStaleOutputs();
  for (Finished& file : finished_) {
    ++(file.unchanged ? tally_.unchanged : file.replaces ? tally_.replaced : tally_.made);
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
  // Sorted for the look-up of each entry: thousands of outputs meet as many.
  std::sort(written.begin(), written.end());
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
    if (!is_output_(upper) || std::binary_search(written.begin(), written.end(), name)) {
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
    } else if (errno != ENOENT) {
      LeftBehind left;
      left.name.Assign(name);
      left.left_as.Assign(name);
      left.error = PosixError(errno);
      left.stale = true;
      left_behind_.push_back(left);
    }
  }
  if (!stale_removed_.empty() && fsync(directory_fd) != 0) {
    LeftBehind left;
    left.name.Assign(stale_removed_.front());
    left.error = PosixError(errno);
    left.unsynced = true;
    left_behind_.push_back(left);
  }
  closedir(directory);
  std::sort(stale_removed_.begin(), stale_removed_.end());
}

DosError PosixPlatform::WriteJournals(std::vector<Journal>* journals, DosName* failed,
                                      const std::string& failed_name) {
  // Every journal on disk before the first swap of the step, in any of its
  // directories: the next run settles whatever a kill leaves.
  for (Journal& journal : *journals) {
    if (const int error_number = WriteStepJournal(journal.directory_fd, journal.directory,
                                                  journal.entries, &journal.name)) {
      for (Journal& written : *journals) {
        if (!written.name.empty()) RemoveStepJournal(written.directory_fd, written.name);
        written.name.clear();
      }
      failed->Assign(failed_name);
      return PosixError(error_number);
    }
  }
  return kDosOk;
}

DosError PosixPlatform::SwapAll(const std::vector<Finished*>& changed,
                                const std::vector<int>& directories, std::vector<Journal>* journals,
                                DosName* failed) {
  auto shown = [](const std::string& path) {
    return path.rfind("./", 0) == 0 ? path.substr(2) : path;
  };
  DosError error = kDosOk;
  for (Finished* file : changed) {
    const std::string spare = TemporaryNameFor(file->final_path, TemporaryMark());
    if (SwapInTemporary(file->temp_slot, file->final_path.c_str(), file->replaces, file->identity,
                        spare.c_str()) != 0) {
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
  // The commit: the journals go, and that is on disk, before any earlier
  // file is removed. A journal that stays is a step the next run undoes.
  for (std::size_t i = 0; error == kDosOk && i < journals->size(); ++i) {
    Journal& journal = (*journals)[i];
    int error_number = RemoveStepJournal(journal.directory_fd, journal.name);
    if (error_number == 0) {
      journal.name.clear();
      if (fsync(journal.directory_fd) != 0) error_number = errno;
    }
    if (error_number != 0) {
      error = PosixError(error_number);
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
        left.next_run_puts_back = true;
        left_behind_.push_back(left);
      }
    }
    EndSwaps();
    // The journals stay with what could not be taken back, for the next run
    // to settle; else they go with the temporaries.
    const bool kept = !left_behind_.empty();
    for (Journal& journal : *journals) {
      if (journal.name.empty()) continue;
      const int error_number = kept ? 0 : RemoveStepJournal(journal.directory_fd, journal.name);
      if (!kept && error_number == 0) continue;
      LeftBehind left;
      left.name.Assign(journal.name);
      left.left_as.Assign(shown(journal.directory + "/" + journal.name));
      left.error = error_number != 0 ? PosixError(error_number) : kDosOk;
      left.journal = true;
      left_behind_.push_back(left);
    }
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
  // the next run removes; said, as the sysop may look for it.
  bool told = false;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (fsync(directories[i]) == 0 || told) continue;
    told = true;
    LeftBehind left;
    left.name.Assign(shown(changed.back()->final_path));
    left.error = PosixError(errno);
    left.unsynced = true;
    left_behind_.push_back(left);
  }
  return kDosOk;
}

void PosixPlatform::SettleUnfinishedStep(bool repair) {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (!HoldsStepJournal(fd)) {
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
    SettleStepJournals(fd, std::string(here.view()), is_output_, false, notices_, &kept);
  }
  close(fd);
}
