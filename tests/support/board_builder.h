// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_SUPPORT_BOARD_BUILDER_H_
#define KROVEVE_TESTS_SUPPORT_BOARD_BUILDER_H_

#include <string>
#include <utility>
#include <vector>

#include "run/banner.h"

// What every run prints first.
inline std::string BannerLines() { return std::string(kBanner) + "\r\n\r\n"; }

// The last line of a start-up failure's report.
inline const char kStartupFailureEnd[] =
    "Exiting... Arborescence files haven't been changed.\n\r\n";

// Bytes of a DOS text file: each line followed by CR LF.
inline std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A conference block of 33 lines: the name on line 1, the DIR.LST on line 31.
inline std::vector<std::string> ConferenceBlock(const std::string& name,
                                                const std::string& dir_list) {
  std::vector<std::string> block(33, "0");
  block[0] = name;
  block[30] = dir_list;
  block[31] = "";
  return block;
}

// A conference list file of whole blocks, each {name, DIR.LST path}.
inline std::string ConferenceList(const std::vector<std::pair<std::string, std::string>>& list) {
  std::vector<std::string> lines;
  for (const auto& [name, path] : list) {
    std::vector<std::string> block = ConferenceBlock(name, path);
    lines.insert(lines.end(), block.begin(), block.end());
  }
  return DosLines(lines);
}

// A host data file whose line 31 names the conference list; with
// `highest`, 108 lines, the last the number of the board's highest
// conference.
inline std::string HostDataFile(const std::string& conference_list,
                                const std::string& highest = "") {
  std::vector<std::string> lines(31, "0");
  lines[0] = "*** PCBoard Version 15.0 data file ***";
  lines[30] = conference_list;
  if (!highest.empty()) {
    lines.resize(107, "0");
    lines.push_back(highest);
  }
  return DosLines(lines);
}

// One 96-byte DIR.LST record, fields padded with spaces; the last byte is
// the host's sort type.
inline std::string DirRecord(const std::string& listing, const std::string& download,
                             const std::string& description, char sort = '\0') {
  auto pad = [](std::string field, std::size_t width) {
    field.resize(width, ' ');
    return field;
  };
  return pad(listing, 30) + pad(download, 30) + pad(description, 35) + std::string(1, sort);
}

// A settings file of the seven lines.
// The lines of a text of CR LF line ends, without them.
inline std::vector<std::string> SplitDosLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

inline std::string SettingsFile(const std::string& root_name, const std::string& root_info,
                                const std::string& separator, const std::string& level_mode,
                                const std::string& header, const std::string& exclude_name,
                                const std::string& exclude_ext) {
  return DosLines({root_name, root_info, separator, level_mode, header, exclude_name, exclude_ext});
}

// A console report line: the number in 4 columns, the 0xF9 dot, the name
// fitted to 20 characters, " : " and `rest`.
inline std::string ReportLine(unsigned number, const std::string& name, const std::string& rest) {
  std::string head = std::to_string(number);
  if (head.size() < 4) head.insert(0, 4 - head.size(), ' ');
  std::string fitted = name.substr(0, 20);
  fitted.resize(20, ' ');
  return head + " \xF9 " + fitted + " : " + rest;
}

#endif  // KROVEVE_TESTS_SUPPORT_BOARD_BUILDER_H_
