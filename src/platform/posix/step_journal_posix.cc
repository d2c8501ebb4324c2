// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/step_journal_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/output_dir_posix.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/temp_files_posix.h"
#include "publish/temp_name.h"

namespace {

// The journals of the step under way, for a crash handler: at most a few
// directories have outputs; a journal beyond them is settled by the next run.
constexpr int kJournalsHeld = 16;
constexpr std::size_t kJournalPathMax = 512;
char g_journal_paths[kJournalsHeld][kJournalPathMax];
volatile sig_atomic_t g_journal_held[kJournalsHeld] = {};

// A journal of a run's is thousands of lines, never this many bytes.
constexpr off_t kLargestJournal = off_t{64} << 20;

void Hold(const std::string& path) {
  if (path.size() >= kJournalPathMax) return;
  for (int i = 0; i < kJournalsHeld; ++i) {
    if (g_journal_held[i]) continue;
    std::memcpy(g_journal_paths[i], path.c_str(), path.size() + 1);
    g_journal_held[i] = 1;
    return;
  }
}

void Release(const std::string& path) {
  for (int i = 0; i < kJournalsHeld; ++i) {
    if (g_journal_held[i] && path == g_journal_paths[i]) g_journal_held[i] = 0;
  }
}

std::string PathIn(const std::string& directory_path, const std::string& name) {
  return directory_path + "/" + name;
}

// The journal `name` of `directory_fd`, only if it is the run's user's own
// file and no one else's: a plain file of one link, no link followed, that
// no other user may write, of a journal's size.
bool ReadOwnJournal(int directory_fd, const std::string& name, std::string* text) {
  const int fd =
      openat(directory_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  bool trusted = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
                 status.st_uid == geteuid() && (status.st_mode & 077) == 0 &&
                 status.st_size <= kLargestJournal;
  if (trusted) {
    text->assign(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < text->size()) {
      const ssize_t n = read(fd, text->data() + got, text->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    trusted = got == text->size();
  }
  close(fd);
  return trusted;
}

// The moves of a settling, in one directory held open, never through a link.
class DirectoryMoves : public StepMoves {
 public:
  explicit DirectoryMoves(int directory_fd) : fd_(directory_fd) {}
  NameState Look(const std::string& name) override {
    NameState state;
    struct stat status;
    if (fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // What cannot be looked at is taken as there, and no one's: it stays.
      state.exists = errno != ENOENT;
      return state;
    }
    state.exists = true;
    state.regular = S_ISREG(status.st_mode);
    state.identity.volume = static_cast<std::uint64_t>(status.st_dev);
    state.identity.node = static_cast<std::uint64_t>(status.st_ino);
    state.identity.size = static_cast<std::uint64_t>(status.st_size);
    return state;
  }
  int Replace(const std::string& from, const std::string& to) override {
    return renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? 0 : errno;
  }
  int Remove(const std::string& name) override {
    return unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  }
  int SyncDirectory() override { return fsync(fd_) == 0 ? 0 : errno; }

 private:
  int fd_;
};

}  // namespace

int WriteStepJournal(int directory_fd, const std::string& directory_path,
                     const std::vector<JournalEntry>& entries, std::string* name) {
  const std::string text = JournalText(entries);
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // The random part of a temporary's name, drawn as the host draws them.
    const std::string random = TemporaryNameFor(std::string());
    *name =
        JournalName(reinterpret_cast<const std::uint8_t*>(random.data()) + kTemporaryMark.size());
    SignalGuard guard;
    fd = openat(directory_fd, name->c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) return errno;
    if (fd >= 0) Hold(PathIn(directory_path, *name));
  }
  std::size_t done = 0;
  int error = 0;
  while (done < text.size() && error == 0) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // The journal is on disk, and its name, before the first swap.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && fsync(directory_fd) != 0) error = errno;
  if (error != 0) {
    SignalGuard guard;
    unlinkat(directory_fd, name->c_str(), 0);
    Release(PathIn(directory_path, *name));
  }
  return error;
}

int RemoveStepJournal(int directory_fd, const std::string& name) {
  SignalGuard guard;
  if (unlinkat(directory_fd, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  for (int i = 0; i < kJournalsHeld; ++i) {
    const std::size_t length = std::strlen(g_journal_paths[i]);
    if (g_journal_held[i] && length > name.size() &&
        name == g_journal_paths[i] + (length - name.size())) {
      g_journal_held[i] = 0;
    }
  }
  return 0;
}

void SettleStepJournals(int directory_fd, const std::string& shown, OutputNameTest is_output,
                        bool repair, HostNotices* notices, std::vector<std::string>* kept) {
  std::vector<std::string> journals;
  // A description of its own: a dup would share the caller's place in the listing.
  const int listing_fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listing_fd < 0 ? nullptr : fdopendir(listing_fd);
  if (listing == nullptr) {
    if (listing_fd >= 0) close(listing_fd);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    if (IsJournalName(entry->d_name)) journals.emplace_back(entry->d_name);
  }
  closedir(listing);
  std::sort(journals.begin(), journals.end());
  DirectoryMoves moves(directory_fd);
  for (const std::string& journal : journals) {
    std::string text;
    std::vector<JournalEntry> entries;
    // Another's file at a journal's name moves nothing; one cut short as it
    // was written means no swap had begun.
    if (!ReadOwnJournal(directory_fd, journal, &text) || !ReadJournal(text, is_output, &entries)) {
      continue;
    }
    const StepSettled settled = SettleStep(journal, entries, &moves, repair);
    if (settled.unsettled > 0) {
      kept->insert(kept->end(), settled.kept.begin(), settled.kept.end());
      kept->push_back(journal);
    }
    if ((!settled.began && settled.unsettled == 0) || notices == nullptr) continue;
    HostNotice notice;
    notice.kind = HostNoticeKind::kUnfinishedStep;
    notice.name.Assign(journal);
    notice.step.directory.Assign(shown);
    notice.step.repaired = repair;
    notice.step.finished = settled.finished;
    notice.step.put_back = settled.put_back;
    notice.step.taken_away = settled.taken_away;
    notice.step.put_in_place = settled.put_in_place;
    notice.step.unsettled = settled.unsettled;
    notice.step.error = settled.error != 0 ? PosixError(settled.error) : kDosOk;
    notices->Tell(notice);
  }
}

bool HoldsStepJournal(int directory_fd) {
  // A description of its own: a dup would share the caller's place in the listing.
  const int listing_fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listing_fd < 0 ? nullptr : fdopendir(listing_fd);
  if (listing == nullptr) {
    if (listing_fd >= 0) close(listing_fd);
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(listing)) found = found || IsJournalName(entry->d_name);
  closedir(listing);
  return found;
}

void DropStepJournalsIfTakenBack() {
  // A swap not taken back keeps its journal, for the next run to settle.
  if (WhatInterruptLeaves() == LeftByInterrupt::kMixed) return;
  for (int i = 0; i < kJournalsHeld; ++i) {
    if (g_journal_held[i]) unlink(g_journal_paths[i]);
  }
}
