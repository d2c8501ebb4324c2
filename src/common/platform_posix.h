#ifndef KROVEVE_COMMON_PLATFORM_POSIX_H_
#define KROVEVE_COMMON_PLATFORM_POSIX_H_

#include <dirent.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/dos_path_posix.h"
#include "common/platform.h"

// The DOS services on a POSIX host: DOS names mapped to host paths, output
// files written under a temporary name and renamed into place on close, the
// read-only attribute taken from the owner's write bit.
class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;

  DosError OpenRead(const DosName& name, FileHandle* handle) override;
  DosError Create(const DosName& name, FileHandle* handle) override;
  DosError Read(FileHandle handle, void* buffer, std::uint32_t size,
                std::uint32_t* count) override;
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override;
  DosError Close(FileHandle handle) override;
  DosError FileSize(FileHandle handle, std::uint64_t* size) override;
  void AbandonOpenFiles() override;
  bool GetEnvironment(const char* variable, BoundedText<255>* value) override;
  DosError FindFirst(const DosName& pattern, std::uint8_t attribute_mask,
                     SearchRecord* record) override;
  DosError FindNext(SearchRecord* record) override;
  void FindClose(SearchRecord* record) override;
  void ClearScreen() override;
  ConsoleKind GetConsoleKind() override;
  DosError ChangeDirectory(const char* host_path) override;

  // Secures the standard handles (a closed one is held by /dev/null and
  // reports a bad handle) and finds the current drive. Call once before use.
  void Start();
  // Makes SIGINT, SIGQUIT, SIGTERM and SIGHUP end the process with status
  // 255 after removing the temporary files; SIGPIPE becomes a write error.
  static void InstallInterruptHandlers();

 private:
  struct OpenFile {
    bool open = false;
    int temp_slot = -1;  // an output: its slot among the temporary names
    bool replaces = false;  // an output whose real name held a file at its creation
    std::string final_path;
  };
  struct Search {
    DIR* directory = nullptr;
    std::string directory_path;
    std::string pattern;
    bool match_all = false;  // "*.*": no test per entry
    std::uint8_t mask = 0;
  };

  OpenFile* Lookup(FileHandle handle);
  DosError Register(int fd, int temp_slot, std::string final_path, FileHandle* handle,
                    bool replaces = false);
  // Finds the host path of `name` and makes `attempt(path)` on it: as written
  // first (unless the board's names are known to need looking up), then
  // through the case-insensitive look-up when the first try finds nothing.
  template <typename Attempt>
  DosError Resolve(std::string_view name, PathUse use, Attempt attempt);
  DosError NextMatch(Search* search, SearchRecord* record);

  DosPathMapper paths_;
  std::vector<OpenFile> files_;  // indexed by descriptor
  std::vector<Search> searches_;
  std::string pid_text_;  // part of every temporary name
  mode_t creation_mask_ = 022;
  // Set once a name was found only in another letter case: the board's names
  // then go straight to the remembered listings, without a first try that
  // would fail.
  bool lookup_first_ = false;
  bool console_closed_ = false;
  bool input_closed_ = false;
};

#endif  // KROVEVE_COMMON_PLATFORM_POSIX_H_
