// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Lays out a synthetic board for the benchmark: DIR.LST files of four levels,
// conferences, listing files and download directories of sparse files.
// Also writes manifest.txt: what the baseline must read and enumerate.
//
//   kroveve_make_board DIR LISTS ENTRIES FILES [mixed]
//
// "mixed" names every path in upper case while the board's folders are in
// lower case, so the program must match names case-insensitively.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Cuts text longer than `width` as well as filling shorter text with spaces, so a field always
// takes exactly `width` bytes.
std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The cast matters: std::tolower is undefined for negative values, which a plain char above 0x7F
// can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The generator is seeded with a constant, so equal arguments lay out equal boards. Each draw
// shifts all later ones: adding, dropping or reordering a random() call changes the whole board.
struct Generator {
  std::string root;
  bool mixed = false;
  int files = 40;
  std::mt19937 random{1};
  std::ofstream manifest;
  int file_areas = 0, menus = 0, made_files = 0;

  // The on-disk form of a DOS path below C:.
  std::string Host(const std::string& dos) {
    // Drops the leading "C:\". With `mixed`, C:\PCB\T001\DIR.LST becomes pcb/t001/dir.lst under
    // root/c; root itself keeps its case.
    std::string path = dos.substr(3);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return root + "/c/" + (mixed ? Lower(path) : path);
  }

  void MakeDirectory(const std::string& dos, bool sub_directory) {
    std::string host = Host(dos);
    fs::create_directories(host);
    for (int f = 0; f < files; ++f) {
      char name[24];
      // FILES.BBS takes the place of FILE0000.ZIP in about a third of the directories, so the
      // number of files stays the same.
      if (f == 0 && random() % 3 == 0) {
        std::snprintf(name, sizeof name, "FILES.BBS");
      } else {
        std::snprintf(name, sizeof name, "FILE%04d.ZIP", f);
      }
      std::string path = host + "/" + (mixed ? Lower(name) : name);
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        // Extends the empty file to between 0 and 1999999 bytes without writing any data.
        if (ftruncate(fd, static_cast<off_t>(random() % 2000000)) != 0) std::perror(path.c_str());
        close(fd);
      }
      ++made_files;
    }
    if (sub_directory) fs::create_directories(host + "/" + (mixed ? "sub" : "SUB"));
  }

  // Appends the items of one menu at `level`, recursing into sub-menus.
  void Menu(int level, int table, std::string* records, int* count, int limit) {
    // From 5 to 30 items, fewer when the list reaches `limit` first.
    int items = 5 + static_cast<int>(random() % 26);
    for (int i = 0; i < items && *count < limit; ++i) {
      char letter = static_cast<char>('A' + level);
      char name[40];
      // Leaves room for at least two items below the new menu. With a limit of 100, count 97 may
      // still open one, whose items are 98 and 99; count 98 may not. Levels run from 0 to 3.
      bool opens = level < 3 && random() % 5 == 0 && *count + 2 < limit;
      if (opens) {
        std::snprintf(name, sizeof name, "%cMenu %d", letter, *count);
        char listing[32];
        // The remainder keeps to the listings main writes, DIR0 to DIR49: menu 73 names DIR23, as
        // menu 23 would.
        std::snprintf(listing, sizeof listing, "C:\\PCB\\T%03d\\DIR%d", table, *count % 50);
        *records += Pad(listing, 30) + Pad("", 30) + Pad(name, 35) + '\0';
        manifest << "read " << Host(listing) << "\n";
        // Counted before the recursion, so the menu takes one of the list's entries and its items
        // get the numbers after it.
        ++*count;
        ++menus;
        Menu(level + 1, table, records, count, limit);
      } else {
        std::snprintf(name, sizeof name, "%cArea %d", letter, *count);
        char download[32];
        int pick = static_cast<int>(random() % 100);
        // About one area in a hundred names a directory that is never made, and it gets no
        // manifest line.
        if (pick == 0) {
          std::snprintf(download, sizeof download, "C:\\FILES\\MISSING\\A%04d\\", *count);
        } else {
          // Picks 1 to 10 point at a directory of a random table from 1 to 100. Only a table's own
          // directories are made here, so such a path may be shared with another list or not exist
          // at all; the manifest names it either way.
          int owner = pick < 11 ? 1 + static_cast<int>(random() % 100) : table;
          std::snprintf(download, sizeof download, "C:\\FILES\\T%03d\\A%04d\\", owner, *count);
          if (owner == table) MakeDirectory(download, random() % 10 == 0);
          manifest << "dir " << Host(download) << "\n";
        }
        *records += Pad("", 30) + Pad(download, 30) + Pad(name, 35) + '\0';
        ++*count;
        ++file_areas;
      }
    }
  }
};

void WriteFile(const std::string& path, const std::string& contents) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s DIR LISTS ENTRIES FILES [mixed]\n", argv[0]);
    return 2;
  }
  Generator g;
  g.root = fs::absolute(argv[1]).lexically_normal().string();
  int lists = std::atoi(argv[2]);
  int entries = std::atoi(argv[3]);
  g.files = std::atoi(argv[4]);
  g.mixed = argc > 5 && std::string(argv[5]) == "mixed";
  // Deletes everything already in DIR, so no old file adds to the counts. The manifest lies inside
  // it and must be opened afterwards.
  fs::remove_all(g.root);
  fs::create_directories(g.root + "/out");
  g.manifest.open(g.root + "/manifest.txt");

  std::string cnames;
  auto block = [&](const std::string& name, const std::string& list) {
    for (int line = 1; line <= 33; ++line) {
      cnames += line == 1 ? name : line == 31 ? list : line == 32 ? "" : "0";
      cnames += "\r\n";
    }
  };
  for (int t = 1; t <= lists; ++t) {
    std::string records;
    // Runs on across the top-level menus, so item numbers, and the directories named from them, do
    // not repeat within a list.
    int count = 0;
    while (count < entries) g.Menu(0, t, &records, &count, entries);
    char list[32];
    std::snprintf(list, sizeof list, "C:\\PCB\\T%03d\\DIR.LST", t);
    WriteFile(g.Host(list), records);
    g.manifest << "read " << g.Host(list) << "\n";
    for (int d = 0; d < 50; ++d) {
      char listing[32];
      std::snprintf(listing, sizeof listing, "C:\\PCB\\T%03d\\DIR%d", t, d);
      WriteFile(g.Host(listing), "=====[  Listing " + std::to_string(d) + "  ]=====\r\n");
    }
    block("Conference " + std::to_string(t), list);
    // List 7 appears under two names, and list 175 in three blocks, the last of them nameless.
    if (t % 7 == 0) block("Shared " + std::to_string(t), list);  // some share a list
    if (t % 25 == 0) block("", list);                            // some have no name
  }
  block("No files here", "");
  WriteFile(g.Host("C:\\PCB\\CNAMES"), cnames);
  std::string host_data;
  for (int line = 1; line <= 31; ++line)
    host_data += (line == 31 ? "C:\\PCB\\CNAMES" : "0") + std::string("\r\n");
  WriteFile(g.Host("C:\\PCB\\PCBOARD.DAT"), host_data);
  WriteFile(g.root + "/out/KRO!VEVE.CFG",
            "All areas\r\nSearch every area\r\n / \r\nA\r\nFiles > \r\n\r\nBBS\r\n");
  g.manifest << "read " << g.Host("C:\\PCB\\PCBOARD.DAT") << "\n"
             << "read " << g.Host("C:\\PCB\\CNAMES") << "\n"
             << "read " << g.root << "/out/KRO!VEVE.CFG\n";
  std::printf("%d lists, %d sub-menus, %d file areas, %d files\n", lists, g.menus, g.file_areas,
              g.made_files);
  return 0;
}
