// The physical limit of a run: only the I/O that cannot be avoided. Reads
// each input named in the manifest once, enumerates each download directory
// and reads each file's status once, and writes the same number of files of
// the same sizes, each with one call, in place (the cheapest write there is).
//
//   kroveve_baseline [--whole] MANIFEST OUTPUT_DIR
//
// With --whole each file is instead written under a temporary name and
// swapped with the old one, which is then removed: the least a program that
// must never show a half-written file can do.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const bool whole = argc == 4 && std::string(argv[1]) == "--whole";
  if (whole) ++argv, --argc;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--whole] MANIFEST OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  std::ifstream manifest(argv[1]);
  std::string kind, path;
  static char buffer[1 << 16];
  long long entries = 0, status_reads = 0, bytes = 0;
  while (manifest >> kind >> path) {
    if (kind == "read") {
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
      close(fd);
    } else if (kind == "dir") {
      DIR* dir = opendir(path.c_str());
      if (dir == nullptr) continue;
      while (dirent* entry = readdir(dir)) {
        ++entries;
        if (entry->d_type == DT_DIR) continue;
        struct stat status;
        ++status_reads;
        if (fstatat(dirfd(dir), entry->d_name, &status, 0) == 0) bytes += status.st_size;
      }
      closedir(dir);
    } else if (kind == "write") {
      long long size = 0;
      manifest >> size;
      std::string name = std::string(argv[2]) + "/" + path;
      std::string temp = name + "~";
      // In place, the sizes being those of the previous run: nothing is left
      // over, and no new file or truncation costs anything.
      int fd = whole ? open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                     : open(name.c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) continue;
      std::vector<char> data(static_cast<std::size_t>(size), 'x');
      if (write(fd, data.data(), data.size()) < 0) std::perror(name.c_str());
      close(fd);
      if (whole) {
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0) {
          unlink(temp.c_str());
        } else {
          rename(temp.c_str(), name.c_str());
        }
      }
    }
  }
  std::printf("%lld entries, %lld status reads, %lld bytes\n", entries, status_reads, bytes);
  return 0;
}
