// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "show/run_show.h"

#include <cstdlib>
#include <new>

#include "base/cp437.h"
#include "base/option_words.h"
#include "base/version.h"
#include "dos/checked_io.h"
#include "dos/console.h"
#include "dos/run_end.h"
#include "show/outline.h"
#include "show/tree_check.h"

namespace {

const char kUsage[] =
    "Usage: kroveve-show [OPTION]... [DIRECTORY]\n"
    "Show the menu trees that kroveve wrote in DIRECTORY (default: the current\n"
    "one) as an outline, and check them.\n"
    "\n"
    "  --table N   show only table N\n"
    "  --menu N    show only menu N and the menus below it (of table 1, or of\n"
    "              the table given with --table)\n"
    "  --help      display this help and exit (also /?)\n"
    "  --version   output version information and exit\n"
    "\n"
    "Problems go to standard error as FILE:LINE: TEXT.\n"
    "Exit status: 0 when the trees are sound, 1 when they are not, 2 on bad usage\n"
    "or a file that cannot be read.\n";

// Writes `text`; a console that cannot take it leaves nothing more to tell.
// Messages on standard error quote the menu files' own text: a terminal
// gets it made safe, as the outline already is on standard output.
void Put(Platform* platform, FileHandle handle, const std::string& text) {
  if (handle != kErrorHandle) {
    (void)WriteAll(platform, handle, text.data(), text.size());
    return;
  }
  const std::string safe = ForConsoleKind(text, platform->GetErrorKind());
  (void)WriteAll(platform, handle, safe.data(), safe.size());
}

bool Number(const char* text, int* value) {
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || parsed < 0 || parsed > 999) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// The long options without their dashes, for telling a typo.
const std::vector<std::string_view> kOptionWords = {"table", "menu", "help", "version"};

// Bad usage; `arg`, when given, is the argument at fault, and the option
// it most likely stands for is named.
int Usage(Platform* platform, const std::string& problem, const std::string& arg = "") {
  const std::string meant = arg.empty() ? "" : MeantOption(arg, kOptionWords);
  Put(platform, kErrorHandle,
      "kroveve-show: " + problem + "\n" +
          (meant.empty() ? "" : "kroveve-show: did you mean " + meant + "?\n") +
          "Try 'kroveve-show --help' for more information.\n");
  return 2;
}

// The long options, in the GNU way: "--table N" or "--table=N", any
// unambiguous abbreviation ("--tab"), and "--" to end the options.
enum class Option { kTable, kMenu, kHelp, kVersion };
struct OptionName {
  const char* name;
  Option option;
  bool takes_number;
};
constexpr OptionName kOptions[] = {{"table", Option::kTable, true},
                                   {"menu", Option::kMenu, true},
                                   {"help", Option::kHelp, false},
                                   {"version", Option::kVersion, false}};

// The option `word` names (without its "--" and "=value"); null when none
// or several do, with `problem` saying which.
const OptionName* FindOption(std::string_view word, const std::string& arg, std::string* problem) {
  const OptionName* found = nullptr;
  for (const OptionName& candidate : kOptions) {
    std::string_view name = candidate.name;
    if (name == word) return &candidate;
    if (name.substr(0, word.size()) == word) {
      if (found != nullptr) {
        *problem = "option '" + arg + "' is ambiguous";
        return nullptr;
      }
      found = &candidate;
    }
  }
  if (found == nullptr || word.empty()) *problem = "unrecognized option '" + arg + "'";
  return word.empty() ? nullptr : found;
}

// Reads the arguments into `options` and `directory`; returns -1 to go on,
// or the exit status when the arguments already settle it (help, version,
// bad usage).
int ParseArguments(Platform* platform, const std::vector<std::string>& args,
                   OutlineOptions* options, const std::string** directory) {
  const int argc = static_cast<int>(args.size());
  bool options_ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string& arg = args[i];
    // Help as DOS asks for it: no directory goes by that name.
    if (!options_ended && arg == "/?") {
      Put(platform, kConsoleHandle, kUsage);
      return 0;
    }
    if (options_ended || arg.rfind("-", 0) != 0 || arg == "-") {
      if (*directory != nullptr) return Usage(platform, "extra operand '" + arg + "'");
      *directory = &arg;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) return Usage(platform, "unrecognized option '" + arg + "'", arg);
    std::size_t equals = arg.find('=');
    std::string_view word = std::string_view(arg).substr(
        2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::string problem;
    const OptionName* option = FindOption(word, arg.substr(0, equals), &problem);
    if (option == nullptr) return Usage(platform, problem, arg.substr(0, equals));
    const std::string spelled = std::string("--") + option->name;
    if (!option->takes_number) {
      if (equals != std::string::npos) {
        return Usage(platform, "option '" + spelled + "' doesn't allow an argument");
      }
      const char* text = option->option == Option::kHelp
                             ? kUsage
                             : "kroveve-show (KRO!VEVE) " KROVEVE_VERSION
                               "\n" KROVEVE_COPYRIGHT_LINES;
      Put(platform, kConsoleHandle, text);
      return 0;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = args[++i];
    }
    int number = 0;
    if (!Number(value.c_str(), &number)) {
      return Usage(platform, "option '" + spelled + "' needs a number");
    }
    if (option->option == Option::kTable) {
      options->table = std::to_string(number);
    } else {
      options->menu = number;
    }
  }
  return -1;
}

}  // namespace

int RunShow(Platform* host_platform, const std::vector<std::string>& args,
            EnterDirectoryFunction enter_directory) {
  ChosenConsole chosen(host_platform);
  Platform* platform = &chosen;
  if (!chosen.unknown().empty())
    Put(platform, kErrorHandle, "kroveve-show: " + chosen.UnknownWarning() + "\n");
  OutlineOptions options;
  const std::string* directory = nullptr;
  int status = ParseArguments(platform, args, &options, &directory);
  if (status >= 0) return status;
  if (options.menu >= 0 && options.table.empty()) options.table = "1";
  if (directory != nullptr && enter_directory(directory->c_str()) != kDosOk) {
    // A directory of that name is shown; without one, "help" or "/table"
    // was an option whose dashes were forgotten.
    const std::string_view word =
        std::string_view(*directory).substr(directory->rfind('/', 0) == 0 ? 1 : 0);
    if (SpellsOption(word, kOptionWords)) {
      return Usage(platform, "cannot enter " + *directory + ", which spells an option", *directory);
    }
    Put(platform, kErrorHandle, "kroveve-show: cannot enter " + *directory + "\n");
    return 2;
  }
  const ConsoleKind kind = platform->GetConsoleKind();
  options.utf8 = TakesUtf8(kind);
  options.cp437 = kind == ConsoleKind::kCp437Terminal;
  options.terminal = kind != ConsoleKind::kRedirected;
  try {
    ReadTree tree = ReadAndCheckTree(platform);
    std::string outline;
    bool shown = FormatOutline(tree, options, &outline);
    // A log takes the texts' glyphs, but never a bell.
    if (kind == ConsoleKind::kUtf8Log) std::erase(outline, '\a');
    Put(platform, kConsoleHandle, outline);
    // One line per problem: the file name, table id or text it quotes is
    // made safe for a terminal, and a CR or LF in it shows, as in the outline.
    const ConsoleKind error_kind = platform->GetErrorKind();
    std::string problems;
    for (const TreeProblem& problem : tree.problems) {
      problems +=
          ForErrorLine(problem.file + ":" + std::to_string(problem.line) + ": " + problem.text,
                       error_kind) +
          "\n";
    }
    (void)WriteAll(platform, kErrorHandle, problems.data(), problems.size());
    if (!shown && (!options.table.empty() || options.menu >= 0)) {
      std::string what = options.menu >= 0 ? "no such menu " + std::to_string(options.menu) +
                                                 " in table " + options.table
                                           : "no such table " + options.table;
      Put(platform, kErrorHandle, "kroveve-show: " + what + "\n");
      return 2;
    }
    if (tree.table_unreadable) return 2;
    return tree.problems.empty() ? 0 : 1;
  } catch (const RunEnd& end) {
    Put(platform, kErrorHandle,
        "kroveve-show: error " + std::to_string(end.status) + " at " +
            std::string(end.Place().view()) + "\n");
    return 2;
  }
}
