// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// readdir and closedir of the test binary, in front of the C library's:
// a directory is read whole at its first readdir and handed out in the
// order chosen. The platform code calls them as it calls the C library's.
#include "listing_order.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace {

struct Reordered {
  std::vector<dirent> entries;
  std::size_t next = 0;
};

std::mutex g_mutex;
ListingOrder g_order = ListingOrder::kAsListed;
unsigned g_seed = 0;
std::map<DIR*, Reordered>* g_open = nullptr;  // never freed: used until exit

using ReadDir = dirent* (*)(DIR*);
using CloseDir = int (*)(DIR*);

ReadDir RealReadDir() {
  static const ReadDir real = reinterpret_cast<ReadDir>(dlsym(RTLD_NEXT, "readdir"));
  return real;
}

CloseDir RealCloseDir() {
  static const CloseDir real = reinterpret_cast<CloseDir>(dlsym(RTLD_NEXT, "closedir"));
  return real;
}

}  // namespace

void SetListingOrder(ListingOrder order, unsigned seed) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_order = order;
  g_seed = seed;
}

extern "C" dirent* readdir(DIR* directory) {
  std::unique_lock<std::mutex> lock(g_mutex);
  if (g_open == nullptr) g_open = new std::map<DIR*, Reordered>;
  auto open = g_open->find(directory);
  if (open == g_open->end()) {
    if (g_order == ListingOrder::kAsListed) {
      lock.unlock();
      return RealReadDir()(directory);
    }
    Reordered reordered;
    for (dirent* entry; (entry = RealReadDir()(directory)) != nullptr;) {
      // A record of the C library's is only as long as its name needs.
      dirent copy;
      std::memset(&copy, 0, sizeof copy);
      copy.d_ino = entry->d_ino;
      copy.d_type = entry->d_type;
      copy.d_reclen = sizeof copy;
      std::memcpy(copy.d_name, entry->d_name,
                  std::min(std::strlen(entry->d_name), sizeof copy.d_name - 1));
      reordered.entries.push_back(copy);
    }
    if (g_order == ListingOrder::kReversed) {
      std::reverse(reordered.entries.begin(), reordered.entries.end());
    } else {
      std::shuffle(reordered.entries.begin(), reordered.entries.end(), std::mt19937(g_seed));
    }
    open = g_open->emplace(directory, std::move(reordered)).first;
  }
  Reordered& reordered = open->second;
  if (reordered.next == reordered.entries.size()) return nullptr;
  return &reordered.entries[reordered.next++];
}

extern "C" int closedir(DIR* directory) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_open != nullptr) g_open->erase(directory);
  }
  return RealCloseDir()(directory);
}
