// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "show/menu_reader.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/bounded_text.h"
#include "dos/run_end.h"
#include "tree/menu_format.h"

namespace {

// The longest line kept, and how far past it a line's end is looked for
// before the file is taken for no text, as the lister's reader does.
constexpr std::size_t kKeptLine = Text255::kCapacity;
constexpr std::size_t kLineEndSearch = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

}  // namespace

MenuState StateOf(const ReadMenu& menu) {
  if (!menu.exists) return MenuState::kMissing;
  if (menu.lines.empty() && !menu.cut) return MenuState::kEmpty;
  MenuLines parts;
  if (menu.cut || !SplitMenuLines(menu.lines, &parts)) return MenuState::kDamaged;
  return MenuState::kSound;
}

DosError ReadMenuFile(Platform* platform, const std::string& name, ReadMenu* menu) {
  FileHandle handle = kNoHandle;
  if (DosError error = platform->OpenRead(DosName(name), &handle)) return error;
  std::string line;
  std::size_t length = 0;  // of the line so far, kept or not
  bool pending_cr = false;
  bool data_ended = false;
  char buffer[4096];
  while (!data_ended) {
    std::uint32_t count = 0;
    if (DosError error = platform->Read(handle, buffer, sizeof buffer, &count)) {
      (void)platform->Close(handle);
      FailFileOperation(error, "reading", name);
    }
    if (count == 0) break;
    for (std::uint32_t k = 0; k < count; ++k) {
      const char c = buffer[k];
      if (c == kCtrlZ) {
        data_ended = true;
        break;
      }
      if (pending_cr) {
        pending_cr = false;
        if (c == '\n') {
          menu->lines.push_back(std::move(line));
          line.clear();
          length = 0;
          continue;
        }
        if (line.size() < kKeptLine) line.push_back('\r');
        ++length;
      }
      if (c == '\r') {
        pending_cr = true;
        continue;
      }
      if (line.size() < kKeptLine) line.push_back(c);
      if (++length > kKeptLine + kLineEndSearch) {
        (void)platform->Close(handle);
        FailFileOperation(kDosInvalidData, "reading", name);
      }
    }
  }
  if (DosError error = platform->Close(handle)) FailFileOperation(error, "closing", name);
  // A CR with no LF after it at the end is a CR LF cut in two.
  if (length > 0 || pending_cr) {
    menu->lines.push_back(std::move(line));
    menu->cut = true;
  }
  return kDosOk;
}
