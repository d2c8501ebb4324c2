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

#include "platform/posix/moves_posix.h"
#include "platform/posix/posix_error.h"

namespace {

// A journal of a run's is thousands of lines, never this many bytes.
constexpr off_t kLargestJournal = off_t{64} << 20;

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

}  // namespace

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
  PosixMoves host_moves;
  DirectoryStepMoves moves(&host_moves, directory_fd);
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
