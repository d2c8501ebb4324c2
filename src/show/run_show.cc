#include "show/run_show.h"

#include <cstdlib>
#include <new>

#include "dos/checked_io.h"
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
    "  --help      display this help and exit\n"
    "  --version   output version information and exit\n"
    "\n"
    "Problems go to standard error as FILE:LINE: TEXT.\n"
    "Exit status: 0 when the trees are sound, 1 when they are not, 2 on bad usage\n"
    "or a file that cannot be read.\n";

// Writes `text`; a console that cannot take it leaves nothing more to tell.
void Put(Platform* platform, FileHandle handle, const std::string& text) {
  (void)WriteAll(platform, handle, text.data(), text.size());
}

bool Number(const char* text, int* value) {
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || parsed < 0 || parsed > 999) return false;
  *value = static_cast<int>(parsed);
  return true;
}

int Usage(Platform* platform, const std::string& problem) {
  Put(platform, kErrorHandle,
      "kroveve-show: " + problem + "\nTry 'kroveve-show --help' for more information.\n");
  return 2;
}

// Reads the arguments into `options` and `directory`; returns -1 to go on,
// or the exit status when the arguments already settle it (help, version,
// bad usage).
int ParseArguments(Platform* platform, const std::vector<std::string>& args,
                   OutlineOptions* options, const std::string** directory) {
  const int argc = static_cast<int>(args.size());
  for (int i = 0; i < argc; ++i) {
    const std::string& arg = args[i];
    int value = 0;
    if (arg == "--help") {
      Put(platform, kConsoleHandle, kUsage);
      return 0;
    } else if (arg == "--version") {
      Put(platform, kConsoleHandle, "kroveve-show (KRO!VEVE) " KROVEVE_VERSION "\n");
      return 0;
    } else if (arg == "--table" || arg == "--menu") {
      if (i + 1 == argc || !Number(args[i + 1].c_str(), &value)) {
        return Usage(platform, "option '" + arg + "' needs a number");
      }
      ++i;
      if (arg == "--table") {
        options->table = std::to_string(value);
      } else {
        options->menu = value;
      }
    } else if (arg.rfind("-", 0) == 0 && arg != "-") {
      return Usage(platform, "unrecognized option '" + arg + "'");
    } else if (*directory == nullptr) {
      *directory = &arg;
    } else {
      return Usage(platform, "extra operand '" + arg + "'");
    }
  }
  return -1;
}

}  // namespace

int RunShow(Platform* platform, const std::vector<std::string>& args,
            EnterDirectoryFunction enter_directory) {
  OutlineOptions options;
  const std::string* directory = nullptr;
  int status = ParseArguments(platform, args, &options, &directory);
  if (status >= 0) return status;
  if (options.menu >= 0 && options.table.empty()) options.table = "1";
  if (directory != nullptr && enter_directory(directory->c_str()) != kDosOk) {
    Put(platform, kErrorHandle, "kroveve-show: cannot enter " + *directory + "\n");
    return 2;
  }
  const ConsoleKind kind = platform->GetConsoleKind();
  options.utf8 = kind == ConsoleKind::kUtf8Terminal;
  options.terminal = kind != ConsoleKind::kRedirected;
  try {
    ReadTree tree = ReadAndCheckTree(platform);
    std::string outline;
    bool shown = FormatOutline(tree, options, &outline);
    Put(platform, kConsoleHandle, outline);
    std::string problems;
    for (const TreeProblem& problem : tree.problems) {
      problems += problem.file + ":" + std::to_string(problem.line) + ": " + problem.text + "\n";
    }
    Put(platform, kErrorHandle, problems);
    if (!shown && (!options.table.empty() || options.menu >= 0)) {
      Put(platform, kErrorHandle, "kroveve-show: no such table or menu\n");
      return 2;
    }
    return tree.problems.empty() ? 0 : 1;
  } catch (const RunEnd& end) {
    Put(platform, kErrorHandle,
        "kroveve-show: error " + std::to_string(end.status) + " at " +
            std::string(end.place.view()) + "\n");
    return 2;
  }
}
