// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "levels/run_levels.h"

#include <string_view>

#include "base/ascii.h"
#include "base/version.h"
#include "dos/checked_io.h"
#include "dos/console.h"
#include "dos/diagnostics.h"
#include "levels/levels_text.h"

namespace {

// Runs the kroveve-levels command, which exports a record list as text or imports a text into a
// list. RunLevels settles options and operands before it opens any file. Export and Import then
// read their whole input, convert it in memory and write last, so input that is refused leaves the
// output untouched. A step that fails has already told the user why when it returns its nonzero
// status, so callers only pass that status on.
constexpr std::uint64_t kRecordBytes = 96;
constexpr std::size_t kMostProblemsShown = 20;

const char kUsage[] =
    "Usage: kroveve-levels edit DIR.LST\n"
    "  or:  kroveve-levels export [--shifted] DIR.LST [TEXT]\n"
    "  or:  kroveve-levels import TEXT DIR.LST\n"
    "Mark the levels of a DIR.LST in a text editor, one line per record: edit\n"
    "opens the list as text in $VISUAL, else $EDITOR, else vi (Notepad on\n"
    "Windows), and reads it back once the editor ends; a refused line is told\n"
    "by its number, and the text may be edited again. Or write the text\n"
    "(export; to standard output when TEXT is absent or -) and read it back,\n"
    "byte for byte (import; TEXT - is standard input). The list is replaced\n"
    "whole, its mode kept; a text with a line that cannot be a record is\n"
    "refused, and nothing is written.\n"
    "\n"
    "  --shifted   export a list that is not a whole number of records, to find\n"
    "              where an editor shifted it: its whole records, then a line of\n"
    "              the bytes left over, which import refuses\n"
    "  --help      display this help and exit\n"
    "  --version   output version information and exit\n"
    "\n"
    "Names are taken as kroveve takes them: relative to the current directory,\n"
    "drive X: in KROVEVE_DRIVE_X.\n"
    "Exit status: 0 when done, 1 when a file cannot be read or written or the\n"
    "text is refused, 2 on bad usage.\n";

// One line on standard error; names from the command line and the disk are
// made safe for a terminal.
void Say(Platform* platform, const std::string& text) {
  const std::string line =
      ForConsoleKind("kroveve-levels: " + text, platform->GetErrorKind()) + "\n";
  (void)WriteAll(platform, kErrorHandle, line.data(), line.size());
}

// Returns the exit status for bad usage, so that a caller can report and leave in one statement.
int Usage(Platform* platform, const std::string& problem) {
  Say(platform, problem + "\nTry 'kroveve-levels --help' for more information.");
  return 2;
}

// "cannot ACTION NAME: HOST PATH: REASON (WHAT THE HOST SAYS)".
int CannotUse(Platform* platform, std::string_view action, std::string_view name, DosError error) {
  Say(platform, "cannot " + std::string(action) + " " + std::string(name) + ": " +
                    Diagnostics(platform, "kroveve-levels").Describe(name, error));
  return 1;
}

// A name the platform takes whole: a DOS name is at most 79 characters, and
// a longer one would be cut to another file's name.
bool NameFits(Platform* platform, const std::string& name) {
  if (name.size() <= DosName::kCapacity && name.find('\0') == std::string::npos) return true;
  Say(platform, "the name " + name + " is longer than the 79 characters of a DOS name");
  return false;
}

// The whole content of `name` ("" for standard input) into `bytes`; a
// DIR.LST is read in whole records (`records`), unless a `shifted` one is
// asked for as it is.
int ReadWhole(Platform* platform, const std::string& name, bool records, std::string* bytes,
              bool shifted = false) {
  FileHandle handle = kNoHandle;
  const std::string shown = name.empty() ? "standard input" : name;
  if (DosError error = platform->OpenRead(DosName(name), &handle)) {
    return CannotUse(platform, "open", shown, error);
  }
  DosError error = kDosOk;
  if (records) {
    std::uint64_t size = 0;
    error = platform->FileSize(handle, &size);
    if (error == kDosOk && size % kRecordBytes != 0 && !shifted) {
      (void)platform->Close(handle);
      Say(platform, shown + ": " + std::to_string(size) +
                        " bytes, not a whole number of 96-byte records: the " +
                        std::to_string(size % kRecordBytes) + " bytes after record " +
                        std::to_string(size / kRecordBytes) +
                        " would be lost (a byte put in or taken out by an editor shifts every "
                        "later record); " +
                        kShiftedListWayBack + " (export --shifted shows where)");
      return 1;
    }
    if (error == kDosOk) {
      bytes->resize(static_cast<std::size_t>(size));
      error = ReadExact(platform, handle, bytes->data(), bytes->size());
    }
  } else {
    char block[16384];
    std::uint32_t got = 0;
    while ((error = platform->Read(handle, block, sizeof block, &got)) == kDosOk && got > 0) {
      bytes->append(block, got);
    }
  }
  const DosError closed = platform->Close(handle);
  if (error == kDosOk) error = closed;
  if (error != kDosOk) return CannotUse(platform, "read", shown, error);
  return 0;
}

// Replaces `name` whole with `bytes`: a new file put in its place once it is
// complete and durable, the earlier file's attributes kept; on any failure
// the earlier file stays as it was.
int ReplaceWhole(Platform* platform, const std::string& name, const std::string& bytes) {
  FileHandle handle = kNoHandle;
  if (DosError error = platform->Create(DosName(name), &handle)) {
    return CannotUse(platform, "create", name, error);
  }
  DosError error = WriteAll(platform, handle, bytes.data(), bytes.size());
  const DosError closed = platform->Close(handle);
  if (error == kDosOk) error = closed;
  DosName failed;
  // Reached without an error only when both the write and the close succeeded, so an incomplete
  // file never takes the place of the old one.
  if (error == kDosOk) error = platform->PutFilesInPlace(&failed);
  if (error != kDosOk) {
    platform->AbandonOpenFiles();
    return CannotUse(platform, "write", name, error);
  }
  return 0;
}

// The key of the file `name` stands for, read through an open handle;
// unknown when it cannot be opened or the host cannot tell.
DirectoryKey KeyOfFile(Platform* platform, const std::string& name) {
  FileHandle handle = kNoHandle;
  if (platform->OpenRead(DosName(name), &handle) != kDosOk) return DirectoryKey{};
  const DirectoryKey key = platform->OpenFileKey(handle);
  (void)platform->Close(handle);
  return key;
}

// True when `text` and `list` name one file, however each is spelt
// (./DIR.LST, SUB\..\DIR.LST, a link): the text written would replace the list.
bool SameFile(Platform* platform, const std::string& text, const std::string& list) {
  if (CompareIgnoringCase(text, list) == 0) return true;
  const DirectoryKey text_key = KeyOfFile(platform, text);
  return text_key.known && text_key == KeyOfFile(platform, list);
}

// The line that follows a shifted list's whole records: the bytes left
// over, in hex, in a line that import refuses, so that the text is never
// taken back for the list by mistake.
std::string LeftOverLine(std::string_view left_over, std::size_t records) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string line = "! the " + std::to_string(left_over.size()) + " bytes after record " +
                     std::to_string(records) + " are no record (hex):";
  for (unsigned char byte : left_over) {
    line += ' ';
    line += kHex[byte >> 4];
    line += kHex[byte & 15];
  }
  return line + "\n";
}

int Export(Platform* platform, const std::string& list, const std::string& text_name,
           bool shifted) {
  std::string records;
  if (int status = ReadWhole(platform, list, true, &records, shifted)) return status;
  const std::size_t whole = records.size() / kRecordBytes * kRecordBytes;
  const std::string left_over = records.substr(whole);
  records.resize(whole);
  if (records.empty() && left_over.empty()) {
    Say(platform, list + " holds no record");
    return 1;
  }
  std::string text = records.empty() ? std::string() : RecordsToText(records);
  if (!left_over.empty()) text += LeftOverLine(left_over, whole / kRecordBytes);
  if (text_name.empty() || text_name == "-") {
    if (DosError error = WriteAll(platform, kConsoleHandle, text.data(), text.size())) {
      Say(platform, "cannot write standard output: " + std::string(DosErrorWords(error)));
      return 1;
    }
    return 0;
  }
  return ReplaceWhole(platform, text_name, text);
}

// Tells each line of `problems` as "TEXT:LINE: ..." of the text `shown`,
// or as "line LINE: ..." of the text being edited (`shown` empty), at most
// kMostProblemsShown of them.
void TellProblems(Platform* platform, const std::string& shown,
                  const std::vector<LevelsProblem>& problems) {
  for (std::size_t i = 0; i < problems.size() && i < kMostProblemsShown; ++i) {
    const std::string line = std::to_string(problems[i].line);
    Say(platform, (shown.empty() ? "line " + line : shown + ":" + line) + ": " + problems[i].text);
  }
  if (problems.size() > kMostProblemsShown) {
    Say(platform, (shown.empty() ? std::string("the text") : shown) + ": " +
                      std::to_string(problems.size() - kMostProblemsShown) +
                      " more lines cannot be records");
  }
}

// True when the sysop, asked on standard error, answers yes on the
// terminal of standard input; false without a terminal to ask on.
bool AskToEditAgain(Platform* platform) {
  if (!platform->InputIsTerminal()) return false;
  const std::string question = "kroveve-levels: edit the text again? (y/n) ";
  (void)WriteAll(platform, kErrorHandle, question.data(), question.size());
  FileHandle input = kNoHandle;
  if (platform->OpenRead(DosName(""), &input) != kDosOk) return false;
  std::string answer;
  char c = 0;
  std::uint32_t got = 0;
  while (platform->Read(input, &c, 1, &got) == kDosOk && got == 1 && c != '\n') {
    answer.push_back(c);
  }
  (void)platform->Close(input);
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// The text removed however the edit ends, unless `kept`.
struct EditTextRemoved {
  Platform* platform;
  HostPathText path;
  bool kept = false;
  ~EditTextRemoved() {
    if (!kept) platform->RemoveEditText(path);
  }
};

int Edit(Platform* platform, const std::string& list) {
  std::string records;
  if (int status = ReadWhole(platform, list, true, &records)) return status;
  if (records.empty()) {
    Say(platform, list + " holds no record");
    return 1;
  }
  // A list that cannot be replaced is told before the sysop's work is spent.
  EarlierOutput earlier = EarlierOutput::kNone;
  if (DosError error = platform->CanCreate(DosName(list), &earlier)) {
    return CannotUse(platform, "create", list, error);
  }
  const std::string text = RecordsToText(records);
  EditTextRemoved edited{platform, HostPathText()};
  if (DosError error = platform->CreateEditText(text, &edited.path)) {
    Say(platform, "cannot make the text to edit: " + std::string(DosErrorWords(error)) +
                      (error == kDosAccessDenied
                           ? " (neither TMPDIR nor /tmp is a directory that only its owner, "
                             "you or root, may change, or that is sticky)"
                           : "") +
                      "; " + list + " is left as it was");
    return 1;
  }
  BoundedText<255> editor;
  if (!platform->GetEnvironment("VISUAL", &editor) || editor.empty()) {
    if (!platform->GetEnvironment("EDITOR", &editor)) editor.Clear();
  }
  const std::string left = list + " is left as it was";
  for (;;) {
    int status = 0;
    if (DosError error = platform->RunEditor(editor.view(), edited.path, &status)) {
      Say(platform, "cannot run the editor" +
                        (editor.empty() ? std::string() : " " + std::string(editor.view())) + ": " +
                        std::string(DosErrorWords(error)) + "; " + left);
      return 1;
    }
    if (status != 0) {
      Say(platform, "the editor ended with status " + std::to_string(status) + "; " + left);
      return 1;
    }
    std::string edited_text;
    if (DosError error = platform->ReadEditText(edited.path, &edited_text)) {
      Say(platform, "cannot read the edited text " + std::string(edited.path.view()) + ": " +
                        std::string(DosErrorWords(error)) + "; " + left);
      return 1;
    }
    std::string new_records;
    std::vector<LevelsProblem> problems;
    if (!TextToRecords(edited_text, &new_records, &problems)) {
      TellProblems(platform, "", problems);
    } else if (new_records.empty()) {
      Say(platform, "the text holds no record line");
    } else if (new_records == records) {
      Say(platform, "no change; " + left);
      return 0;
    } else if (int written = ReplaceWhole(platform, list, new_records)) {
      // The sysop's marks are not lost with the list's write.
      edited.kept = true;
      Say(platform, "the edited text is kept as " + std::string(edited.path.view()));
      return written;
    } else {
      return 0;
    }
    if (!AskToEditAgain(platform)) {
      Say(platform, left);
      return 1;
    }
  }
}

int Import(Platform* platform, const std::string& text_name, const std::string& list) {
  const bool from_input = text_name == "-";
  const std::string shown = from_input ? "standard input" : text_name;
  std::string text;
  if (int status = ReadWhole(platform, from_input ? "" : text_name, false, &text)) return status;
  std::string records;
  std::vector<LevelsProblem> problems;
  if (!TextToRecords(text, &records, &problems)) {
    TellProblems(platform, shown, problems);
    Say(platform, list + " is left as it was");
    return 1;
  }
  if (records.empty()) {
    Say(platform, shown + " holds no record line; " + list + " is left as it was");
    return 1;
  }
  return ReplaceWhole(platform, list, records);
}

}  // namespace

int RunLevels(Platform* host_platform, const std::vector<std::string>& args) {
  // Its messages quote the board's names: they go out as KROVEVE_CONSOLE asks.
  ChosenConsole chosen(host_platform);
  Platform* platform = &chosen;
  if (!chosen.unknown().empty()) Say(platform, chosen.UnknownWarning());
  // The host's notes, such as a wait for another run's lock, told as ours.
  Diagnostics host_notes(platform, "kroveve-levels");
  NoticesInstalled notices(platform, &host_notes);
  std::vector<std::string> operands;
  bool options_ended = false;
  bool shifted = false;
  for (const std::string& arg : args) {
    if (options_ended || arg.rfind("-", 0) != 0 || arg == "-") {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--shifted") {
      shifted = true;
    } else if (arg == "--help" || arg == "--version") {
      const char* text = arg == "--help" ? kUsage
                                         : "kroveve-levels (KRO!VEVE) " KROVEVE_VERSION
                                           "\n" KROVEVE_COPYRIGHT_LINES;
      (void)WriteAll(platform, kConsoleHandle, text, std::string_view(text).size());
      return 0;
    } else {
      return Usage(platform, "unrecognized option '" + arg + "'");
    }
  }
  if (operands.empty()) return Usage(platform, "edit, export or import?");
  const std::string& verb = operands[0];
  if (verb != "export" && verb != "import" && verb != "edit") {
    return Usage(platform, "'" + verb + "' is neither edit, export nor import");
  }
  if (verb == "edit") {
    if (operands.size() < 2) return Usage(platform, "edit needs the DIR.LST");
    if (operands.size() > 2) return Usage(platform, "extra operand '" + operands[2] + "'");
    if (operands[1].empty() || operands[1] == "-") return Usage(platform, "edit needs a file");
    if (!NameFits(platform, operands[1])) return 2;
    return Edit(platform, operands[1]);
  }
  const bool exporting = verb == "export";
  if (shifted && !exporting) return Usage(platform, "--shifted is for export alone");
  const std::size_t least = exporting ? 2 : 3;
  if (operands.size() < least) {
    return Usage(platform,
                 exporting ? "export needs the DIR.LST" : "import needs the text and the DIR.LST");
  }
  if (operands.size() > 3) return Usage(platform, "extra operand '" + operands[3] + "'");
  for (std::size_t i = 1; i < operands.size(); ++i) {
    if (operands[i].empty()) return Usage(platform, "an empty name");
    if (!NameFits(platform, operands[i])) return 2;
  }
  // The text written over the list it came from would lose the list.
  if (operands.size() == 3 && operands[1] != "-" && operands[2] != "-" &&
      SameFile(platform, operands[1], operands[2])) {
    return Usage(platform, CompareIgnoringCase(operands[1], operands[2]) == 0
                               ? "the text and the DIR.LST are both " + operands[1]
                               : "the text " + operands[exporting ? 2 : 1] + " and the DIR.LST " +
                                     operands[exporting ? 1 : 2] + " are one file");
  }
  return exporting ? Export(platform, operands[1], operands.size() > 2 ? operands[2] : "", shifted)
                   : Import(platform, operands[1], operands[2]);
}
