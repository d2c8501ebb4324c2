// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/arguments.h"

#include <string_view>

#include "base/option_words.h"

namespace {

// The long options, without their dashes.
const std::vector<std::string_view> kLongOptions = {"strict", "check", "help", "version"};

// An option's form: "-..." or "/WORD"; "/srv/x" and "/x\\y" are paths.
bool LooksLikeOption(const std::string& arg) {
  if (arg.rfind('-', 0) == 0) return true;
  return arg.rfind('/', 0) == 0 && arg.find_first_of("/\\", 1) == std::string::npos;
}

// Whether `arg` means help in one of the forms DOS and POSIX users type.
bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?";
}

}  // namespace

Arguments ReadArguments(const std::vector<std::string>& args) {
  Arguments read;
  const bool sole = args.size() == 1;
  for (const std::string& arg : args) {
    const bool sole_option = IsHelp(arg) || arg == "--version" || arg == "--check";
    if (sole && sole_option) {
      read.mode = arg == "--check"     ? Arguments::Mode::kCheck
                  : arg == "--version" ? Arguments::Mode::kVersion
                                       : Arguments::Mode::kHelp;
      return read;
    }
    if (arg == "--strict" && !read.strict) {
      read.strict = true;
      continue;
    }
    if (sole_option) {
      read.refusal = arg + " must be the only argument";
    } else if (arg == "--strict") {
      read.refusal = "--strict may be given only once";
    } else if (LooksLikeOption(arg)) {
      read.refusal = "unknown option '" + arg + "'";
      read.meant = MeantOption(arg, kLongOptions);
    } else if (SpellsOption(arg, kLongOptions)) {
      read.refusal = "argument '" + arg + "' spells an option without its dashes";
      read.meant = MeantOption(arg, kLongOptions);
    } else {
      read.ignored += (read.ignored.empty() ? "'" : " '") + arg + "'";
      continue;
    }
    read.mode = Arguments::Mode::kRefused;
    return read;
  }
  return read;
}
