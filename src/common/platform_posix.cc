#include "common/platform_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/host_platform.h"
#include "common/posix_error.h"

namespace {

// Temporary names of the output files being written, kept where a signal
// handler can reach them without allocating. One open menu file per tree
// level (at most 256) plus KRO!TBLE.
constexpr int kTempSlots = 320;
constexpr std::size_t kTempPathMax = 4096;
char g_temp_paths[kTempSlots][kTempPathMax];
volatile sig_atomic_t g_temp_active[kTempSlots];

void OnInterrupt(int) {
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_temp_active[i]) unlink(g_temp_paths[i]);
  }
  _exit(255);
}

// Blocks the interrupt signals while a temporary file and its slot change
// together, so a handler never misses a file or removes a finished one.
class SignalGuard {
 public:
  SignalGuard() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalGuard() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

int ClaimTempSlot(const std::string& path) {
  if (path.size() >= kTempPathMax) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    if (!g_temp_active[i]) {
      std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
      g_temp_active[i] = 1;
      return i;
    }
  }
  return -1;
}

// Gives a finished temporary file its real name. A file already there is
// swapped out atomically and then removed: renaming over it would make ext4
// write the new data out at once (its guard for renames over old files),
// about a quarter of the time of a large run.
int ReplaceWhole(const char* temp_path, const char* final_path, bool replaces) {
#ifdef __linux__
  if (replaces) {
    if (renameat2(AT_FDCWD, temp_path, AT_FDCWD, final_path, RENAME_EXCHANGE) == 0) {
      if (unlink(temp_path) == 0) return 0;
      // Swapped with a directory put there meanwhile: undo, as a rename
      // over it would have been refused.
      int error_number = errno;
      if (renameat2(AT_FDCWD, temp_path, AT_FDCWD, final_path, RENAME_EXCHANGE) == 0) {
        unlink(temp_path);
        errno = error_number;
        return -1;
      }
      return 0;
    }
    // Gone meanwhile, or a file system without the exchange.
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  }
#else
  (void)replaces;
#endif
  if (rename(temp_path, final_path) == 0) return 0;
  int error_number = errno;
  unlink(temp_path);
  errno = error_number;
  return -1;
}

bool RetryableMiss(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

// Splits a search pattern into its directory and its last part.
void SplitPattern(std::string_view pattern, std::string_view* directory, std::string_view* name) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    cut = (pattern.size() >= 2 && pattern[1] == ':') ? 2 : 0;
    *directory = pattern.substr(0, cut);
    *name = pattern.substr(cut);
  } else {
    *directory = pattern.substr(0, cut + 1);
    *name = pattern.substr(cut + 1);
  }
}

}  // namespace

PosixPlatform::PosixPlatform() = default;

PosixPlatform::~PosixPlatform() { AbandonOpenFiles(); }

void PosixPlatform::Start() {
  // A closed standard handle would be taken by the next file opened, and the
  // report would land in it; hold it with /dev/null and report a bad handle.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held != fd && held >= 0) close(held);
    if (fd == 0) input_closed_ = true;
    if (fd == 1) console_closed_ = true;
  }
  paths_.Start();
  pid_text_ = std::to_string(getpid());
  creation_mask_ = umask(0);
  umask(creation_mask_);
}

void PosixPlatform::InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigfillset(&action.sa_mask);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

template <typename Attempt>
DosError PosixPlatform::Resolve(std::string_view name, PathUse use, Attempt attempt) {
  std::string path;
  if (!lookup_first_) {
    DosError error = paths_.Translate(name, &path);
    if (error != kDosOk) return error;
    if (attempt(path)) return kDosOk;
    if (!RetryableMiss(errno)) return PosixError(errno);
  }
  DosError error = paths_.Map(name, use, &path);
  if (error != kDosOk) return error;
  if (!attempt(path)) return PosixError(errno);
  lookup_first_ = true;
  return kDosOk;
}

PosixPlatform::OpenFile* PosixPlatform::Lookup(FileHandle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
  OpenFile* file = &files_[handle];
  return file->open ? file : nullptr;
}

DosError PosixPlatform::Register(int fd, int temp_slot, std::string final_path,
                                 FileHandle* handle, bool replaces) {
  if (static_cast<std::size_t>(fd) >= files_.size()) files_.resize(fd + 16);
  OpenFile& file = files_[fd];
  file.open = true;
  file.temp_slot = temp_slot;
  file.final_path = std::move(final_path);
  file.replaces = replaces;
  *handle = fd;
  return kDosOk;
}

DosError PosixPlatform::OpenRead(const DosName& name, FileHandle* handle) {
  if (name.empty()) return Register(0, -1, std::string(), handle);
  int fd = -1;
  DosError error = Resolve(name.view(), PathUse::kExisting, [&fd](const std::string& path) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0;
  });
  if (error != kDosOk) return error;
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return kDosAccessDenied;  // DOS cannot open a directory as a file
  }
  return Register(fd, -1, std::string(), handle);
}

DosError PosixPlatform::Create(const DosName& name, FileHandle* handle) {
  // The exact name first: an output replaced run after run is found at once.
  std::string path;
  DosError error = paths_.Translate(name.view(), &path);
  struct stat status;
  bool exists = error == kDosOk && stat(path.c_str(), &status) == 0;
  if (!exists) {
    error = paths_.Map(name.view(), PathUse::kCreate, &path);
    if (error != kDosOk) return error;
    exists = stat(path.c_str(), &status) == 0;
    if (!exists) paths_.NoteNewName(path);
  }
  // The read-only attribute is the owner's write bit; it holds for root too.
  if (exists && (S_ISDIR(status.st_mode) || (status.st_mode & S_IWUSR) == 0)) {
    return kDosAccessDenied;
  }
  std::string temp_path = path + "." + pid_text_ + "~";
  int fd = -1;
  int slot = -1;
  {
    SignalGuard guard;
    fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return PosixError(errno);
    slot = ClaimTempSlot(temp_path);
    if (slot < 0) {
      close(fd);
      unlink(temp_path.c_str());
      return kDosTooManyOpenFiles;
    }
  }
  // A replaced file keeps its permission bits (usually they are already
  // what the new file got).
  if (exists && (status.st_mode & 07777) != (0666 & ~creation_mask_)) {
    (void)fchmod(fd, status.st_mode & 07777);
  }
  return Register(fd, slot, std::move(path), handle, exists);
}

DosError PosixPlatform::Read(FileHandle handle, void* buffer, std::uint32_t size,
                             std::uint32_t* count) {
  *count = 0;
  if (Lookup(handle) == nullptr || (handle == 0 && input_closed_)) return kDosInvalidHandle;
  ssize_t got;
  do {
    got = read(handle, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return PosixError(errno);
  *count = static_cast<std::uint32_t>(got);
  return kDosOk;
}

DosError PosixPlatform::Write(FileHandle handle, const void* buffer, std::uint32_t size,
                              std::uint32_t* count) {
  *count = 0;
  if (handle == kConsoleHandle || handle == kErrorHandle) {
    if (handle == kConsoleHandle && console_closed_) return kDosInvalidHandle;
  } else if (Lookup(handle) == nullptr) {
    return kDosInvalidHandle;
  }
  const char* at = static_cast<const char*>(buffer);
  while (*count < size) {
    ssize_t put = write(handle, at + *count, size - *count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return PosixError(errno);
    if (put == 0) break;  // taken short: the caller calls it a full disk
    *count += static_cast<std::uint32_t>(put);
  }
  return kDosOk;
}

DosError PosixPlatform::Close(FileHandle handle) {
  OpenFile* file = Lookup(handle);
  if (file == nullptr) return kDosInvalidHandle;
  file->open = false;
  if (handle == 0) return kDosOk;  // standard input stays open for the process
  if (close(handle) != 0 && errno != EINTR) {
    DosError error = PosixError(errno);
    if (file->temp_slot >= 0) {
      unlink(g_temp_paths[file->temp_slot]);
      g_temp_active[file->temp_slot] = 0;
    }
    return error;
  }
  if (file->temp_slot < 0) return kDosOk;
  SignalGuard guard;
  const char* temp_path = g_temp_paths[file->temp_slot];
  DosError error = kDosOk;
  if (ReplaceWhole(temp_path, file->final_path.c_str(), file->replaces) != 0) {
    error = PosixError(errno);
  }
  g_temp_active[file->temp_slot] = 0;
  return error;
}

DosError PosixPlatform::FileSize(FileHandle handle, std::uint64_t* size) {
  *size = 0;
  if (Lookup(handle) == nullptr) return kDosInvalidHandle;
  struct stat status;
  if (fstat(handle, &status) != 0) return PosixError(errno);
  *size = static_cast<std::uint64_t>(status.st_size);
  return kDosOk;
}

void PosixPlatform::AbandonOpenFiles() {
  for (std::size_t fd = 0; fd < files_.size(); ++fd) {
    OpenFile& file = files_[fd];
    if (!file.open) continue;
    file.open = false;
    if (fd == 0) continue;
    SignalGuard guard;
    close(static_cast<int>(fd));
    if (file.temp_slot >= 0) {
      unlink(g_temp_paths[file.temp_slot]);
      g_temp_active[file.temp_slot] = 0;
    }
  }
  for (Search& search : searches_) {
    if (search.directory != nullptr) closedir(search.directory);
    search.directory = nullptr;
  }
}

bool PosixPlatform::GetEnvironment(const char* variable, BoundedText<255>* value) {
  value->Clear();
  const char* found = std::getenv(variable);
  if (found == nullptr) return false;
  value->Assign(found);
  return true;
}

DosError PosixPlatform::FindFirst(const DosName& pattern, std::uint8_t attribute_mask,
                                  SearchRecord* record) {
  record->search = -1;
  std::string_view directory_part, name_part;
  std::string_view whole = pattern.view();
  SplitPattern(whole.substr(0, whole.find('\0')), &directory_part, &name_part);
  std::string directory_path;
  DIR* directory = nullptr;
  DosError error = Resolve(directory_part, PathUse::kDirectory, [&](const std::string& path) {
    directory = opendir(path.c_str());
    directory_path = path;
    return directory != nullptr;
  });
  if (error != kDosOk) return error == kDosFileNotFound ? kDosPathNotFound : error;

  int index = 0;
  while (index < static_cast<int>(searches_.size()) && searches_[index].directory != nullptr) {
    ++index;
  }
  if (index == static_cast<int>(searches_.size())) searches_.emplace_back();
  Search& search = searches_[index];
  search.directory = directory;
  search.directory_path = std::move(directory_path);
  search.pattern.assign(name_part);
  // The pattern of every directory summary takes every name: decided once
  // here rather than for each entry.
  search.match_all = MatchesEveryName(name_part);
  search.mask = attribute_mask;
  record->search = index;
  return NextMatch(&search, record);
}

DosError PosixPlatform::FindNext(SearchRecord* record) {
  if (record->search < 0 || record->search >= static_cast<int>(searches_.size()) ||
      searches_[record->search].directory == nullptr) {
    return kDosNoMoreFiles;
  }
  return NextMatch(&searches_[record->search], record);
}

void PosixPlatform::FindClose(SearchRecord* record) {
  if (record->search < 0 || record->search >= static_cast<int>(searches_.size())) return;
  Search& search = searches_[record->search];
  if (search.directory != nullptr) closedir(search.directory);
  search.directory = nullptr;
  record->search = -1;
}

DosError PosixPlatform::NextMatch(Search* search, SearchRecord* record) {
  for (;;) {
    errno = 0;
    dirent* entry = readdir(search->directory);
    if (entry == nullptr) return errno == 0 ? kDosNoMoreFiles : PosixError(errno);
    std::string_view name(entry->d_name);
    if (!search->match_all && !MatchesDosPattern(search->pattern, name)) continue;

    std::uint8_t attribute = 0;
    std::uint64_t size = 0;
    if (entry->d_type == DT_DIR) {
      attribute = kAttrDirectory;  // the summary skips these: no status needed
    } else {
      // Relative to the open directory: no path walk per entry.
      struct stat status;
      if (fstatat(dirfd(search->directory), entry->d_name, &status, 0) != 0) {
        continue;  // e.g. a dangling link
      }
      if (S_ISDIR(status.st_mode)) {
        attribute = kAttrDirectory;
      } else {
        attribute = kAttrArchive;
        size = static_cast<std::uint64_t>(status.st_size);
      }
      if ((status.st_mode & S_IWUSR) == 0) attribute |= kAttrReadOnly;
    }
    if (name[0] == '.' && name != "." && name != "..") attribute |= kAttrHidden;
    // DOS reports hidden, system and directory entries only when asked for.
    std::uint8_t special = attribute & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~search->mask) != 0) continue;

    record->attribute = attribute;
    record->size = size;
    // Upper-cased in a local buffer: a million entries are copied this way.
    char upper[decltype(record->name)::kCapacity];
    std::size_t length = std::min(name.size(), sizeof upper);
    for (std::size_t i = 0; i < length; ++i) upper[i] = UpperAscii(name[i]);
    record->name.Assign(std::string_view(upper, length));
    return kDosOk;
  }
}

void PosixPlatform::ClearScreen() {
  if (GetConsoleKind() == ConsoleKind::kRedirected) return;
  // The counterpart of setting the text video mode: home and erase, as every
  // terminal of the ANSI family takes it; a dumb terminal gets nothing.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return;
  static const char kClear[] = "\x1b[H\x1b[2J";
  (void)!write(STDOUT_FILENO, kClear, sizeof kClear - 1);
}

ConsoleKind PosixPlatform::GetConsoleKind() {
  if (console_closed_ || !isatty(STDOUT_FILENO)) return ConsoleKind::kRedirected;
  // The locale's character set, as setlocale would find it.
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(variable);
    if (locale != nullptr && *locale != '\0') break;
  }
  if (locale == nullptr) return ConsoleKind::kTerminal;
  std::string lower;
  for (const char* c = locale; *c != '\0'; ++c) {
    if (*c != '-') lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
  }
  return lower.find("utf8") != std::string::npos ? ConsoleKind::kUtf8Terminal
                                                  : ConsoleKind::kTerminal;
}

DosError PosixPlatform::ChangeDirectory(const char* host_path) {
  if (chdir(host_path) != 0) return PosixError(errno);
  paths_.Start();
  return kDosOk;
}

Platform* StartHostPlatform() {
  static PosixPlatform platform;
  platform.Start();
  PosixPlatform::InstallInterruptHandlers();
  return &platform;
}
