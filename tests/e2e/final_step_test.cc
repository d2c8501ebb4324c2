// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The run's last step, which puts every output in place at once, watched
// and broken into from outside with strace: the order of its calls, a
// failure or a signal at each of them, outputs left alone when their bytes
// did not change, and a power cut right after a run on a real ext4.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

#include "board_fixture.h"
#include "hostile_output.h"

namespace {

using Files = std::map<std::string, std::string>;

// What a test compares of each file of the output directory.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  mode_t mode = 0;
};
using Tree = std::map<std::string, FileState>;

Tree TreeOf(const std::string& directory) {
  Tree tree;
  for (auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name == "lost+found") continue;  // the root of a fresh ext4
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    FileState state;
    state.bytes = S_ISREG(status.st_mode) ? ReadHostFile(entry.path()) : "<not a file>";
    state.inode = status.st_ino;
    state.mtime_ns = std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    state.mode = status.st_mode & 07777;
    tree[name] = state;
  }
  return tree;
}

Files BytesOf(const Tree& tree) {
  Files files;
  for (const auto& [name, state] : tree) files[name] = state.bytes;
  return files;
}

// True for the program's own temporary names: NAME.kroveve-<12 of a-z0-9>~.
bool IsTemporary(const std::string& path) {
  static const std::regex kTemporary(R"((^|/)[^/]+\.kroveve-[0-9a-z]{12}~$)");
  return std::regex_search(path, kTemporary);
}

// True for the final step's journal, a temporary name of the table's.
bool IsJournal(const std::string& path) {
  static const std::regex kJournal(R"((^|/)KRO!TBLE\.kroveve-step[0-9a-z]{8}~$)");
  return std::regex_search(path, kJournal);
}

// The output a temporary stands for.
std::string OutputOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.rfind(".kroveve-"));
}

// How `now` differs from `expected`, by name; `same_inodes` also compares
// which file stands at each name. Empty when they agree.
std::string Differences(const Tree& now, const Tree& expected, bool same_inodes) {
  std::string differences;
  for (const auto& [name, state] : now) {
    auto it = expected.find(name);
    if (it == expected.end()) {
      differences += " +" + name;
    } else if (it->second.bytes != state.bytes) {
      differences += " " + name + "(bytes)";
    } else if (same_inodes && it->second.inode != state.inode) {
      differences += " " + name + "(another file)";
    }
  }
  for (const auto& [name, state] : expected) {
    if (!now.count(name)) differences += " -" + name;
  }
  return differences;
}

// A board of a handful of outputs: a root menu, two sub-menus over three
// download directories, the table. Its changed version replaces the three
// menus (another header) and adds a fourth; the table stays as it was.
enum class Layout { kEarlier, kChanged, kGainedFile };

void LayOut(Board* board, Layout layout, const std::string& out = "") {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  const std::string header = layout == Layout::kChanged ? "Areas of " : "Files in ";
  const std::string settings =
      SettingsFile("Main menu", "All areas", " / ", "A", header, "", "BBS");
  if (out.empty()) {
    board->Put("out/KRO!VEVE.CFG", settings);
  } else {
    WriteHostFile(out + "/KRO!VEVE.CFG", settings);
  }
  std::string records = DirRecord("", "", "AMenu") + DirRecord("", "C:\\F\\D1\\", "BArea 1") +
                        DirRecord("", "C:\\F\\D2\\", "BArea 2") + DirRecord("", "", "AOther") +
                        DirRecord("", "C:\\F\\D3\\", "BArea 3");
  if (layout == Layout::kChanged) {
    records += DirRecord("", "", "AAdded") + DirRecord("", "C:\\F\\D1\\", "BArea 4");
  }
  board->Put("c/dir.lst", records);
  board->Put("c/f/d1/a.zip", "aaaa");
  board->Put("c/f/d2/b.zip", "bb");
  board->Put("c/f/d3/c.zip", "c");
  if (layout == Layout::kGainedFile) board->Put("c/f/d3/d.zip", "dddddd");
}

// Puts the output folder back to exactly `files`, as new files.
void Restore(Board* board, const Files& files) {
  for (auto& entry : std::filesystem::directory_iterator(board->scratch_ / "out")) {
    std::filesystem::remove_all(entry.path());
  }
  for (const auto& [name, contents] : files) board->Put("out/" + name, contents);
}

// ---------------------------------------------------------------------------
// strace

constexpr char kStrace[] = "/usr/bin/strace";
constexpr char kTraced[] =
    "trace=renameat2,rename,renameat,syncfs,fsync,fdatasync,unlink,unlinkat,"
    "exit_group";

bool HaveStrace() { return access(kStrace, X_OK) == 0; }

// One traced call, as `strace -f -y` logs it.
struct Call {
  int pid = 0;
  std::string name;
  std::string text;                  // the whole call, arguments and result
  std::vector<std::string> strings;  // the quoted arguments, unescaped
  std::vector<std::string> fds;      // the paths of the descriptors
  bool ok = false;                   // returned 0
  bool injected = false;
};

struct Trace {
  std::vector<Call> calls;  // the calls of the thread that made the step
  std::string log;
};

// The quoted strings and the descriptors' <paths> of a call's arguments.
void ParseArguments(const std::string& text, Call* call) {
  for (std::size_t at = text.find('('); at < text.size(); ++at) {
    if (text[at] == '"') {
      std::string value;
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        value.push_back(text[at]);
      }
      call->strings.push_back(value);
    } else if (text[at] == '<' && at > 0 && (std::isdigit(text[at - 1]) || text[at - 1] == 'D')) {
      const std::size_t end = text.find('>', at);
      if (end == std::string::npos) break;
      call->fds.push_back(text.substr(at + 1, end - at - 1));
      at = end;
    }
  }
}

// The calls of the log, whole (an unfinished call is joined to its end),
// keeping those of the thread that made the first swap, or of the first
// thread when none did.
Trace ReadTrace(const std::string& path) {
  Trace trace;
  trace.log = ReadHostFile(path);
  std::istringstream lines(trace.log);
  std::map<int, std::string> unfinished;
  std::vector<Call> all;
  static const std::regex kResumed(R"(^<\.\.\. [a-z0-9_]+ resumed>)");
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int pid = 0;
    if (!(fields >> pid)) continue;
    std::string text;
    std::getline(fields >> std::ws, text);
    if (text.rfind("---", 0) == 0 || text.rfind("+++", 0) == 0) continue;
    const std::string kUnfinished = " <unfinished ...>";
    if (text.size() > kUnfinished.size() &&
        text.compare(text.size() - kUnfinished.size(), kUnfinished.size(), kUnfinished) == 0) {
      unfinished[pid] = text.substr(0, text.size() - kUnfinished.size());
      continue;
    }
    std::smatch resumed;
    if (std::regex_search(text, resumed, kResumed)) {
      text = unfinished[pid] + text.substr(resumed.length());
      unfinished.erase(pid);
    }
    Call call;
    call.pid = pid;
    call.text = text;
    call.name = text.substr(0, text.find('('));
    const std::size_t result = text.rfind(") = ");
    call.ok = result != std::string::npos && text.compare(result + 4, 2, "0 ") == 0;
    if (result != std::string::npos && text.size() == result + 5) call.ok = text[result + 4] == '0';
    call.injected = text.find("(INJECTED)") != std::string::npos;
    ParseArguments(result == std::string::npos ? text : text.substr(0, result), &call);
    all.push_back(call);
  }
  int step_pid = all.empty() ? 0 : all.front().pid;
  for (const Call& call : all) {
    if (call.name == "renameat2" || call.name == "rename" || call.name == "syncfs") {
      step_pid = call.pid;
      break;
    }
  }
  for (const Call& call : all) {
    if (call.pid == step_pid) trace.calls.push_back(call);
  }
  return trace;
}

// A swap or a placing: a rename whose source is a temporary.
bool IsSwap(const Call& call) {
  return (call.name == "renameat2" || call.name == "rename" || call.name == "renameat") &&
         !call.strings.empty() && IsTemporary(call.strings[0]);
}

struct TracedRun {
  RunResult result;
  Trace trace;
};

// Turns off the core files a crash of the program (or of strace, which
// dies of the same signal) would leave in the output directory.
class NoCoreFiles {
 public:
  NoCoreFiles() {
    getrlimit(RLIMIT_CORE, &saved_);
    struct rlimit none = {0, saved_.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &saved_); }

 private:
  struct rlimit saved_;
};

// Runs the program in `out` under strace with `injections` (each an
// `-e inject=` value).
// `traced`, when given, is the `-e trace=` value in place of kTraced.
TracedRun RunTraced(Board* board, const std::string& out,
                    const std::vector<std::string>& injections = {},
                    const std::map<std::string, std::string>& extra = {},
                    const char* traced = kTraced) {
  const std::string log = board->scratch_ / "trace.log";
  std::vector<std::string> wrapper = {kStrace, "-f", "-qq", "-y", "-o", log, "-e", traced};
  for (const std::string& injection : injections) {
    wrapper.push_back("-e");
    wrapper.push_back("inject=" + injection);
  }
  std::map<std::string, std::string> environment = board->environment_;
#ifdef KROVEVE_SANITIZED
  // LeakSanitizer stops the process's threads with ptrace, which a traced
  // process cannot take.
  environment["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
  for (const auto& [name, value] : extra) environment[name] = value;
  TracedRun run;
  run.result = RunKroveve(out, environment, "", Output::kCaptured, {}, wrapper);
  run.trace = ReadTrace(log);
  return run;
}

// The number of calls of `name` up to and including calls[index]: strace's
// `when=` of that call.
int Ordinal(const Trace& trace, std::size_t index) {
  int count = 0;
  for (std::size_t i = 0; i <= index; ++i) count += trace.calls[i].name == trace.calls[index].name;
  return count;
}

std::string Injection(const std::string& call, const std::string& what, int when) {
  return call + ":" + what + ":when=" + std::to_string(when);
}

// The directory's own path as strace -y shows it.
std::string Canonical(const std::string& directory) {
  return std::filesystem::canonical(directory).string();
}

bool IsDirectorySync(const Call& call, const std::string& directory) {
  return (call.name == "fsync" || call.name == "fdatasync") && call.ok && !call.injected &&
         !call.fds.empty() && call.fds[0] == directory;
}

// What breaks the order that makes the step durable: the new files' data
// synced before any is swapped in, the directory synced after the last
// swap and before an earlier file is removed, and again after the last
// removal before the process ends. Empty when the order holds.
std::string OrderFaults(const Trace& trace, const std::string& directory) {
  std::string faults;
  const std::vector<Call>& calls = trace.calls;
  std::ptrdiff_t last_swap = -1, last_unlink = -1, last_sync = -1, exit_at = -1;
  std::vector<std::string> synced_files;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (call.name == "syncfs" && call.ok && !call.injected && !call.fds.empty() &&
        (call.fds[0] == directory || call.fds[0].rfind(directory + "/", 0) == 0)) {
      last_sync = static_cast<std::ptrdiff_t>(i);
    }
    if ((call.name == "fsync" || call.name == "fdatasync") && call.ok && !call.injected &&
        !call.fds.empty()) {
      synced_files.push_back(call.fds[0]);
    }
    if (IsSwap(call) && call.ok) {
      bool file_synced = false;
      for (const std::string& file : synced_files) {
        file_synced = file_synced || OutputOf(file) == OutputOf(call.strings[0]);
      }
      if (last_sync < 0 && !file_synced) faults += "\n  unsynced data swapped in: " + call.text;
      last_swap = static_cast<std::ptrdiff_t>(i);
    }
    if (call.name == "unlink" || call.name == "unlinkat")
      last_unlink = static_cast<std::ptrdiff_t>(i);
    if (call.name == "exit_group") exit_at = static_cast<std::ptrdiff_t>(i);
  }
  if (last_swap < 0) return "\n  no swap at all";
  // Each earlier file is removed only once every new name is durable.
  std::ptrdiff_t committed = -1;
  for (std::size_t i = static_cast<std::size_t>(last_swap) + 1; i < calls.size(); ++i) {
    if (IsDirectorySync(calls[i], directory)) {
      committed = static_cast<std::ptrdiff_t>(i);
      break;
    }
  }
  if (committed < 0) faults += "\n  no directory fsync after the last swap";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (call.name == "unlink" && !call.strings.empty() && IsTemporary(call.strings[0])) {
      // Only a file that a swap took out of place is an earlier file.
      bool earlier = false;
      for (std::size_t s = 0; s < i; ++s) {
        earlier = earlier || (IsSwap(calls[s]) && calls[s].ok &&
                              calls[s].text.find("RENAME_EXCHANGE") != std::string::npos &&
                              calls[s].strings[0] == call.strings[0]);
      }
      if (earlier && (committed < 0 || static_cast<std::ptrdiff_t>(i) < committed)) {
        faults += "\n  an earlier file removed before the directory was synced: " + call.text;
      }
    }
  }
  if (exit_at < 0) return faults + "\n  no exit_group";
  bool synced_before_exit = false;
  for (std::ptrdiff_t i = std::max(last_swap, last_unlink) + 1; i < exit_at; ++i) {
    synced_before_exit = synced_before_exit || IsDirectorySync(calls[i], directory);
  }
  if (!synced_before_exit) {
    faults += "\n  exit without a directory fsync after the last swap and the last unlink";
  }
  return faults;
}

// ---------------------------------------------------------------------------

class FinalStepTest : public BoardTest {
 protected:
  void SetUp() override {
    if (!HaveStrace()) GTEST_SKIP() << kStrace << " is not installed";
  }
  std::string Out() { return scratch_ / "out"; }
};

TEST_F(FinalStepTest, DataIsSyncedBeforeTheSwapsAndTheDirectoryAfterThem) {
  const std::string directory = Canonical(Out());
  for (const char* jobs : {"1", "4"}) {
    // A first run into an empty directory places every output as a new name.
    Restore(this, {});
    LayOut(this, Layout::kEarlier);
    TracedRun first = RunTraced(this, Out(), {}, {{"KROVEVE_JOBS", jobs}});
    ASSERT_EQ(first.result.status, 0) << first.result.errors;
    EXPECT_EQ(OrderFaults(first.trace, directory), "") << jobs << " jobs, first run:\n"
                                                       << first.trace.log;
    // A second run over it with a changed board swaps in three outputs and
    // places one.
    LayOut(this, Layout::kChanged);
    TracedRun second = RunTraced(this, Out(), {}, {{"KROVEVE_JOBS", jobs}});
    ASSERT_EQ(second.result.status, 0) << second.result.errors;
    EXPECT_EQ(OrderFaults(second.trace, directory), "") << jobs << " jobs, second run:\n"
                                                        << second.trace.log;
    int exchanges = 0, placings = 0;
    for (const Call& call : second.trace.calls) {
      if (!IsSwap(call)) continue;
      exchanges += call.text.find("RENAME_EXCHANGE") != std::string::npos;
      placings += call.text.find("RENAME_NOREPLACE") != std::string::npos;
    }
    EXPECT_EQ(exchanges, 3) << second.trace.log;
    EXPECT_EQ(placings, 1) << second.trace.log;
  }
  // The judge itself: syncs that strace turns into no-ops are seen missing.
  Restore(this, {});
  LayOut(this, Layout::kEarlier);
  TracedRun unsynced = RunTraced(this, Out(), {"syncfs:retval=0", "fsync:retval=0"});
  ASSERT_EQ(unsynced.result.status, 0) << unsynced.result.errors;
  const std::string faults = OrderFaults(unsynced.trace, directory);
  EXPECT_NE(faults.find("unsynced data swapped in"), std::string::npos) << faults;
  EXPECT_NE(faults.find("no directory fsync after the last swap"), std::string::npos) << faults;
}

// The step of a second run over the earlier tree with the board changed,
// traced once cleanly: what each fault is judged against.
struct Step {
  Files earlier;  // the output folder before the run (the new settings file)
  Files fresh;    // after a clean run
  Trace clean;
};

Step TraceCleanStep(Board* board) {
  Step step;
  Restore(board, {});
  LayOut(board, Layout::kEarlier);
  EXPECT_EQ(board->RunHere().status, 0);
  step.earlier = board->OutFiles();
  LayOut(board, Layout::kChanged);
  step.earlier["KRO!VEVE.CFG"] = board->OutFiles().at("KRO!VEVE.CFG");
  Restore(board, step.earlier);
  TracedRun clean = RunTraced(board, board->scratch_ / "out");
  EXPECT_EQ(clean.result.status, 0) << clean.result.errors;
  step.fresh = board->OutFiles();
  step.clean = clean.trace;
  return step;
}

// What a fault at a call of the step must give.
enum class Verdict {
  kNotInStep,    // a call before the step
  kRunFails,     // the runtime error, the earlier tree exactly
  kEarlierLeft,  // exit 0, the new tree, the earlier file named and left
  kNothingLeft,  // exit 0, the new tree, nothing left
};

Verdict VerdictOf(const Trace& trace, std::size_t index, const std::string& directory) {
  std::ptrdiff_t first_swap = -1, last_swap = -1;
  for (std::size_t i = 0; i < trace.calls.size(); ++i) {
    if (!IsSwap(trace.calls[i])) continue;
    if (first_swap < 0) first_swap = static_cast<std::ptrdiff_t>(i);
    last_swap = static_cast<std::ptrdiff_t>(i);
  }
  std::ptrdiff_t synced_data = -1;
  for (std::size_t i = 0; i < trace.calls.size() && synced_data < 0; ++i) {
    if (trace.calls[i].name == "syncfs") synced_data = static_cast<std::ptrdiff_t>(i);
  }
  const Call& call = trace.calls[index];
  const auto at = static_cast<std::ptrdiff_t>(index);
  if (call.name == "syncfs" || IsSwap(call)) return Verdict::kRunFails;
  // The journal written and synced, with its directory, before the swaps.
  if (call.name == "fsync" && synced_data >= 0 && at > synced_data && at < first_swap) {
    return Verdict::kRunFails;
  }
  if (at < first_swap) return Verdict::kNotInStep;
  // Until the journal's removal is durable the step is not made.
  if ((call.name == "unlink" || call.name == "unlinkat") && !call.strings.empty() &&
      IsJournal(call.strings[0])) {
    return Verdict::kRunFails;
  }
  if (IsDirectorySync(call, directory)) {
    for (std::ptrdiff_t i = last_swap + 1; i < at; ++i) {
      const Call& before = trace.calls[i];
      if (before.name == "unlink" && !before.strings.empty() && !IsJournal(before.strings[0])) {
        return Verdict::kNothingLeft;
      }
    }
    return Verdict::kRunFails;
  }
  if (call.name == "unlink") return Verdict::kEarlierLeft;
  return Verdict::kNotInStep;
}

struct ErrorCase {
  const char* name;
  int dos_error;
};
constexpr ErrorCase kErrors[] = {{"EIO", 162}, {"ENOSPC", 101}, {"EMFILE", 4}, {"ENOMEM", 8}};

// The name in the console's last line, "Runtime error NNN at closing NAME.",
// or "" when the console does not end so.
std::string ClosingName(const std::string& console, int dos_error) {
  char head[48];
  std::snprintf(head, sizeof head, "Runtime error %03d at closing ", dos_error);
  const std::size_t at = console.rfind(head);
  const std::string tail = ".\r\n";
  if (at == std::string::npos || console.size() < at + std::strlen(head) + tail.size() ||
      console.compare(console.size() - tail.size(), tail.size(), tail) != 0) {
    return "";
  }
  const std::size_t start = at + std::strlen(head);
  return console.substr(start, console.size() - tail.size() - start);
}

// True when a line of standard error names `output` and says it is to be
// removed.
bool NamedForRemoval(const std::string& errors, const std::string& output) {
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(output) != std::string::npos && line.find("remove") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Any line of standard error but the runtime error's names `name`.
bool NamedBesidesTheError(const std::string& errors, const std::string& name) {
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(name) != std::string::npos && line.find("runtime error") == std::string::npos) {
      return true;
    }
  }
  return false;
}

Tree WithoutTemporaries(Tree tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    it = IsTemporary(it->first) ? tree.erase(it) : std::next(it);
  }
  return tree;
}

Tree AsTree(const Files& files) {
  Tree tree;
  for (const auto& [name, bytes] : files) tree[name].bytes = bytes;
  return tree;
}

// A failed run: its error's status and console line, and the output folder
// exactly as it was, file for file.
void ExpectFailedRun(Board* board, const RunResult& result, int dos_error, const Tree& before,
                     const Files& fresh, const std::string& where) {
  EXPECT_EQ(result.status, dos_error) << where << "\n" << result.errors;
  const std::string name = ClosingName(result.console, dos_error);
  EXPECT_TRUE(!name.empty() && name != "KRO!VEVE.CFG" && fresh.count(name))
      << where << ": the console ends "
      << result.console.substr(result.console.size() > 80 ? result.console.size() - 80 : 0);
  EXPECT_EQ(Differences(TreeOf(board->scratch_ / "out"), before, true), "") << where;
}

// A run whose step put the whole new tree in place: exit 0, and of the
// earlier files only `left` (by output name) still there, each named.
void ExpectDoneRun(Board* board, const RunResult& result, const Files& fresh,
                   const std::vector<std::string>& left, const std::string& where) {
  EXPECT_EQ(result.status, 0) << where << "\n" << result.errors;
  EXPECT_EQ(Differences(WithoutTemporaries(TreeOf(board->scratch_ / "out")), AsTree(fresh), false),
            "")
      << where;
  std::vector<std::string> left_now;
  for (const std::string& name : Temporaries(board)) left_now.push_back(OutputOf(name));
  std::vector<std::string> expected = left;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left_now, expected) << where;
  for (const std::string& output : left_now) {
    EXPECT_TRUE(NamedForRemoval(result.errors, output))
        << where << ": the earlier " << output << " is left silently:\n"
        << result.errors;
  }
}

// The next run, untroubled, removes whatever this one left and gives the
// new tree.
void ExpectTheNextRunCleansUp(Board* board, const Files& fresh, const std::string& where) {
  RunResult next = board->RunHere();
  EXPECT_EQ(next.status, 0) << where << ", next run";
  EXPECT_EQ(Temporaries(board), std::vector<std::string>{}) << where << ", next run";
  EXPECT_EQ(board->OutFiles(), fresh) << where << ", next run";
}

TEST_F(FinalStepTest, AFailureAtAnyCallOfTheStepKeepsOneTreeWhole) {
  const std::string directory = Canonical(Out());
  const Step step = TraceCleanStep(this);
  int judged = 0;
  for (std::size_t index = 0; index < step.clean.calls.size(); ++index) {
    const Call& call = step.clean.calls[index];
    const Verdict verdict = VerdictOf(step.clean, index, directory);
    if (verdict == Verdict::kNotInStep) continue;
    for (const ErrorCase& error : kErrors) {
      const std::string injection =
          Injection(call.name, std::string("error=") + error.name, Ordinal(step.clean, index));
      const std::string where = injection + " (" + call.text + ")";
      Restore(this, step.earlier);
      const Tree before = TreeOf(Out());
      TracedRun run = RunTraced(this, Out(), {injection});
      ++judged;
      if (verdict == Verdict::kRunFails) {
        ExpectFailedRun(this, run.result, error.dos_error, before, step.fresh, where);
        continue;
      }
      std::vector<std::string> left;
      if (verdict == Verdict::kEarlierLeft) left.push_back(OutputOf(call.strings.at(0)));
      ExpectDoneRun(this, run.result, step.fresh, left, where);
      // A sync that failed once the tree was in place is said too.
      if (verdict == Verdict::kNothingLeft) {
        EXPECT_NE(run.result.errors.find("could not be synced after the final step"),
                  std::string::npos)
            << where << "\n"
            << run.result.errors;
      }
      ExpectTheNextRunCleansUp(this, step.fresh, where);
    }
  }
  // syncfs, the journal's and its directory's syncs, 4 swaps, the directory
  // synced after them, the journal removed and that synced, 3 removals and
  // the last sync.
  EXPECT_EQ(judged, 14 * 4) << step.clean.log;
}

TEST_F(FinalStepTest, ASecondFailureWhileTakingBackOrCleaningUpLeavesNoSilentMix) {
  // Each fault of the step, then a second at each later call: the undo's
  // own swaps and removals, the next removal.
  const std::string directory = Canonical(Out());
  const Step step = TraceCleanStep(this);
  int pairs = 0;
  for (std::size_t first = 0; first < step.clean.calls.size(); ++first) {
    if (VerdictOf(step.clean, first, directory) == Verdict::kNotInStep) continue;
    const Call& first_call = step.clean.calls[first];
    const int first_when = Ordinal(step.clean, first);
    const std::string alone = Injection(first_call.name, "error=EIO", first_when);
    Restore(this, step.earlier);
    const TracedRun single = RunTraced(this, Out(), {alone});
    std::size_t injected_at = 0;
    while (injected_at < single.trace.calls.size() && !single.trace.calls[injected_at].injected) {
      ++injected_at;
    }
    ASSERT_LT(injected_at, single.trace.calls.size()) << alone << ": not injected\n"
                                                      << single.trace.log;
    for (std::size_t second = injected_at + 1; second < single.trace.calls.size(); ++second) {
      const Call& second_call = single.trace.calls[second];
      if (second_call.name == "exit_group") continue;
      const int second_when = Ordinal(single.trace, second);
      std::vector<std::string> injections;
      if (second_call.name == first_call.name) {
        // One injection of a call: both of its numbers, as a range stepping
        // from the first to the second.
        injections.push_back(first_call.name + ":error=EIO:when=" + std::to_string(first_when) +
                             ".." + std::to_string(second_when) + "+" +
                             std::to_string(second_when - first_when));
      } else {
        injections = {alone, Injection(second_call.name, "error=EIO", second_when)};
      }
      const std::string where = alone + " then " + second_call.name + " #" +
                                std::to_string(second_when) + " (" + second_call.text + ")";
      Restore(this, step.earlier);
      TracedRun run = RunTraced(this, Out(), injections);
      ++pairs;
      const Tree now = TreeOf(Out());
      if (run.result.status == 0) {
        // The new tree, whole, and every earlier file left is named.
        EXPECT_EQ(Differences(WithoutTemporaries(now), AsTree(step.fresh), false), "") << where;
        for (const std::string& name : Temporaries(this)) {
          EXPECT_TRUE(NamedForRemoval(run.result.errors, OutputOf(name)))
              << where << ": " << name << " left silently\n"
              << run.result.errors;
        }
        ExpectTheNextRunCleansUp(this, step.fresh, where);
        continue;
      }
      // A failed run: each earlier file at its name, or standard error says
      // what became of it; a new output at a name is said too. A temporary
      // of the run's own new bytes is the next run's to remove.
      EXPECT_EQ(run.result.status, 162) << where;
      for (const auto& [name, bytes] : step.earlier) {
        const bool kept = now.count(name) && now.at(name).bytes == bytes;
        EXPECT_TRUE(kept || NamedBesidesTheError(run.result.errors, name))
            << where << ": the earlier " << name << " is not in place, and nothing says so\n"
            << run.result.errors;
      }
      for (const auto& [name, state] : now) {
        if (step.earlier.count(name)) continue;
        const std::string output = IsTemporary(name) ? OutputOf(name) : name;
        const bool abandoned =
            IsTemporary(name) && step.fresh.count(output) && step.fresh.at(output) == state.bytes;
        EXPECT_TRUE(abandoned || NamedBesidesTheError(run.result.errors, output))
            << where << ": " << name << " is left, and nothing says so\n"
            << run.result.errors;
      }
      ExpectTheNextRunCleansUp(this, step.fresh, where);
    }
  }
  EXPECT_GT(pairs, 20);
}

TEST_F(FinalStepTest, ACrashDuringTheSwapsLeavesTheEarlierTree) {
  const NoCoreFiles no_core_files;
  const Step step = TraceCleanStep(this);
  int swaps = 0;
  for (const Call& call : step.clean.calls) swaps += IsSwap(call) && call.name == "renameat2";
  ASSERT_EQ(swaps, 4) << step.clean.log;
  for (int when = 1; when <= swaps; ++when) {
    for (const char* crash : {"SIGSEGV", "SIGABRT"}) {
      const std::string injection = Injection("renameat2", std::string("signal=") + crash, when);
      Restore(this, step.earlier);
      const Tree before = TreeOf(Out());
      TracedRun run = RunTraced(this, Out(), {injection});
      EXPECT_EQ(run.result.status, 128 + (std::string(crash) == "SIGSEGV" ? SIGSEGV : SIGABRT))
          << injection;
      EXPECT_EQ(Differences(TreeOf(Out()), before, true), "") << injection << "\n" << run.trace.log;
    }
    // An interrupt waits for the step: the new tree, then the interrupt's
    // status.
    const std::string injection = Injection("renameat2", "signal=SIGTERM", when);
    Restore(this, step.earlier);
    TracedRun run = RunTraced(this, Out(), {injection});
    EXPECT_EQ(run.result.status, 255) << injection;
    EXPECT_EQ(Differences(TreeOf(Out()), AsTree(step.fresh), false), "") << injection;
    EXPECT_EQ(run.result.errors,
              "kroveve: interrupted once the final step had put the new tree in place; it is "
              "whole\n")
        << injection;
  }
}

TEST_F(FinalStepTest, AnInterruptHeldOffEndsTheRunWhenTheGuardedStepEnds) {
  // A temporary's creation and the final step hold interrupts back; each
  // must end the run (255) as soon as that is over, never be dropped.
  const Step step = TraceCleanStep(this);
  Restore(this, step.earlier);
  const char kWithCreations[] = "trace=renameat2,syncfs,fsync,openat";
  const Trace creations = RunTraced(this, Out(), {}, {}, kWithCreations).trace;
  std::vector<std::size_t> creating, in_step;
  for (std::size_t i = 0; i < creations.calls.size(); ++i) {
    const Call& call = creations.calls[i];
    if (call.name == "openat" && call.text.find("O_CREAT") != std::string::npos &&
        call.strings.size() == 1 && IsTemporary(call.strings[0]) && !IsJournal(call.strings[0])) {
      creating.push_back(i);
    } else if (!creating.empty() && call.name != "openat") {
      in_step.push_back(i);  // the syncs and swaps of the final step
    }
  }
  ASSERT_GE(creating.size(), 4u) << creations.log;
  ASSERT_FALSE(in_step.empty()) << creations.log;
  struct Point {
    std::size_t call;
    bool step_done;  // the new tree is in place when the run ends
  };
  const std::vector<Point> points = {{creating.front(), false},
                                     {creating.back(), false},
                                     {in_step.front(), true},
                                     {in_step.back(), true}};
  for (const Point& point : points) {
    for (const char* signal_name : {"SIGINT", "SIGTERM", "SIGHUP"}) {
      const std::string injection =
          Injection(creations.calls[point.call].name, std::string("signal=") + signal_name,
                    Ordinal(creations, point.call));
      SCOPED_TRACE(injection + " at " + creations.calls[point.call].text);
      Restore(this, step.earlier);
      const Tree before = TreeOf(Out());
      TracedRun run = RunTraced(this, Out(), {injection}, {}, kWithCreations);
      EXPECT_EQ(run.result.status, 255);
      const Tree after = TreeOf(Out());
      for (const auto& [name, state] : after) EXPECT_FALSE(IsTemporary(name)) << name;
      if (point.step_done) {
        EXPECT_EQ(Differences(after, AsTree(step.fresh), false), "");
      } else {
        EXPECT_EQ(Differences(after, before, true), "");
      }
    }
  }
}

TEST_F(FinalStepTest, ACrashWhileTheMenusAreWrittenLeavesNoTemporary) {
  // Mid-run, with temporaries made and one being written, a crash takes
  // them all away and leaves the earlier tree as it was.
  const NoCoreFiles no_core_files;
  const Step step = TraceCleanStep(this);
  Restore(this, step.earlier);
  const char kWithWrites[] = "trace=renameat2,syncfs,fsync,write";
  const Trace writes = RunTraced(this, Out(), {}, {}, kWithWrites).trace;
  std::vector<std::size_t> into_temporaries;
  for (std::size_t i = 0; i < writes.calls.size(); ++i) {
    const Call& call = writes.calls[i];
    if (call.name == "write" && !call.fds.empty() && IsTemporary(call.fds[0])) {
      into_temporaries.push_back(i);
    }
  }
  ASSERT_GE(into_temporaries.size(), 4u) << writes.log;
  for (std::size_t at : {into_temporaries[1], into_temporaries.back()}) {
    for (const char* crash : {"SIGSEGV", "SIGABRT"}) {
      const std::string injection =
          Injection("write", std::string("signal=") + crash, Ordinal(writes, at));
      SCOPED_TRACE(injection + " at " + writes.calls[at].text);
      Restore(this, step.earlier);
      const Tree before = TreeOf(Out());
      TracedRun run = RunTraced(this, Out(), {injection}, {}, kWithWrites);
      EXPECT_EQ(run.result.status, 128 + (std::string(crash) == "SIGSEGV" ? SIGSEGV : SIGABRT));
      EXPECT_EQ(Differences(TreeOf(Out()), before, true), "");
    }
  }
}

// ---------------------------------------------------------------------------

// Runs of unchanged or little changed boards leave alone what they would
// write again byte for byte.
class UnchangedOutputTest : public BoardTest {
 protected:
  std::string Out() { return scratch_ / "out"; }
  // The verdict line of a dry run over the board as it stands.
  std::string CheckVerdict() {
    RunResult check = RunKroveve(Out(), environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(check.status, 0) << check.errors;
    return check.errors;
  }
};

TEST_F(UnchangedOutputTest, ARunOverAnUnchangedBoardTouchesNoFile) {
  LayOut(this, Layout::kEarlier);
  ASSERT_EQ(RunHere().status, 0);
  const Tree earlier = TreeOf(Out());
  EXPECT_NE(CheckVerdict().find("(0 new, 0 replaced, 4 unchanged)"), std::string::npos)
      << CheckVerdict();
  ASSERT_EQ(RunHere().status, 0);
  const Tree now = TreeOf(Out());
  ASSERT_EQ(Differences(now, earlier, true), "");
  for (const auto& [name, state] : now) {
    EXPECT_EQ(state.mtime_ns, earlier.at(name).mtime_ns) << name;
  }
  EXPECT_EQ(Temporaries(this), std::vector<std::string>{});
}

TEST_F(UnchangedOutputTest, OnlyTheMenusWhoseBytesChangedAreReplaced) {
  // What the grown board gives from scratch.
  Board reference;
  LayOut(&reference, Layout::kGainedFile);
  ASSERT_EQ(reference.RunHere().status, 0);
  const Files fresh = reference.OutFiles();

  LayOut(this, Layout::kEarlier);
  ASSERT_EQ(RunHere().status, 0);
  const Tree earlier = TreeOf(Out());
  LayOut(this, Layout::kGainedFile);
  EXPECT_NE(CheckVerdict().find("(0 new, 1 replaced, 3 unchanged)"), std::string::npos)
      << CheckVerdict();
  ASSERT_EQ(RunHere().status, 0);
  const Tree now = TreeOf(Out());
  EXPECT_EQ(BytesOf(now), fresh);
  int replaced = 0;
  for (const auto& [name, state] : now) {
    if (name == "KRO!VEVE.CFG") continue;
    if (state.bytes == earlier.at(name).bytes) {
      EXPECT_EQ(state.inode, earlier.at(name).inode) << name << " was replaced by its own bytes";
      EXPECT_EQ(state.mtime_ns, earlier.at(name).mtime_ns) << name;
    } else {
      EXPECT_NE(state.inode, earlier.at(name).inode) << name;
      ++replaced;
    }
  }
  EXPECT_EQ(replaced, 1);  // the menu of the directory that gained a file
}

TEST_F(UnchangedOutputTest, AFileOfTheSameBytesWithExecuteBitsIsReplaced) {
  // The run never writes execute bits: a file that has them is not the
  // run's output, whatever its bytes.
  LayOut(this, Layout::kEarlier);
  ASSERT_EQ(RunHere().status, 0);
  const std::string menu = scratch_ / "out/KRO!1.001";
  ASSERT_EQ(chmod(menu.c_str(), 0755), 0);
  const Tree earlier = TreeOf(Out());
  EXPECT_NE(CheckVerdict().find("(0 new, 1 replaced, 3 unchanged)"), std::string::npos)
      << CheckVerdict();
  ASSERT_EQ(RunHere().status, 0);
  const Tree now = TreeOf(Out());
  EXPECT_EQ(BytesOf(now), BytesOf(earlier));
  for (const auto& [name, state] : now) {
    if (name == "KRO!1.001") {
      EXPECT_NE(state.inode, earlier.at(name).inode);
      EXPECT_EQ(state.mode & 0111, 0u);
    } else {
      EXPECT_EQ(state.inode, earlier.at(name).inode) << name;
    }
  }
}

// ---------------------------------------------------------------------------
// A step killed outright: the next run of any kind settles it first.

// A board of some hundreds of outputs, one menu and one file area each.
// `changed` renames every area, so every menu is replaced, and adds 20
// menus at names that were free; `warned` adds a download directory that
// is missing. The settings file stays the same.
void ManyMenus(Board* board, bool changed, bool warned = false, const std::string& out = "") {
  // A list holds at most 500 records: two conferences of their own lists.
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}, {"More", "C:\\MORE.LST"}}));
  const std::string settings =
      SettingsFile("Main menu", "All areas", " / ", "A", "Files in ", "", "BBS");
  if (out.empty()) {
    board->Put("out/KRO!VEVE.CFG", settings);
  } else {
    WriteHostFile(out + "/KRO!VEVE.CFG", settings);
  }
  for (const char* list : {"c/dir.lst", "c/more.lst"}) {
    std::string records;
    for (int i = 0; i < (changed ? 160 : 150); ++i) {
      records += DirRecord("", "", "AMenu " + std::to_string(i)) +
                 DirRecord("", "C:\\F\\", (changed ? "BZone " : "BArea ") + std::to_string(i));
    }
    if (warned) records += DirRecord("", "C:\\GONE\\", "AGone");
    board->Put(list, records);
  }
  board->Put("c/f/a.zip", "aaaa");
}

bool HoldsJournal(const Tree& tree) {
  for (const auto& [name, state] : tree) {
    if (IsJournal(name)) return true;
  }
  return false;
}

class KilledStepTest : public BoardTest {
 protected:
  void SetUp() override {
    if (!HaveStrace()) GTEST_SKIP() << kStrace << " is not installed";
  }
  std::string Out() { return scratch_ / "out"; }
  // Restores the earlier tree and runs over the changed board, killed at
  // the `when`th call of `call`.
  RunResult RunKilled(const Files& earlier, const std::string& call, int when) {
    Restore(this, earlier);
    ManyMenus(this, true);
    const std::vector<std::string> wrapper = {kStrace,
                                              "-f",
                                              "-qq",
                                              "-o",
                                              "/dev/null",
                                              "-e",
                                              "trace=" + call,
                                              "-e",
                                              "inject=" + Injection(call, "signal=SIGKILL", when)};
    return RunKroveve(Out(), environment_, "", Output::kCaptured, {}, wrapper);
  }
};

TEST_F(KilledStepTest, TheNextRunOfAnyKindPutsBackOneWholeTree) {
  ManyMenus(this, false);
  const RunResult first = RunHere();
  ASSERT_EQ(first.status, 0) << first.errors;
  const Files earlier = OutFiles();
  ManyMenus(this, true);
  ASSERT_EQ(RunHere().status, 0);
  const Files fresh = OutFiles();
  int swaps = 0;
  for (const auto& [name, bytes] : fresh)
    swaps += !earlier.count(name) || earlier.at(name) != bytes;
  ASSERT_GT(swaps, 300) << earlier.size() << " " << fresh.size() << " " << first.errors;
  ASSERT_LT(fresh.size() - earlier.size(), static_cast<std::size_t>(swaps));
  // The first removal of an earlier file, once the journal is gone.
  Restore(this, earlier);
  ManyMenus(this, true);
  const Trace removals = RunTraced(this, Out(), {}, {}, "trace=unlink,unlinkat").trace;
  int first_removal = 0;
  bool committed = false;
  for (std::size_t i = 0; i < removals.calls.size() && first_removal == 0; ++i) {
    const Call& call = removals.calls[i];
    committed = committed || (!call.strings.empty() && IsJournal(call.strings[0]));
    if (committed && call.name == "unlink") first_removal = Ordinal(removals, i);
  }
  ASSERT_GT(first_removal, 0) << removals.log;
  struct Point {
    std::string call;
    int when;
    bool committed;  // the journal was gone: the new tree is whole
  };
  // A kill at a swap (the first, early, midway, the placings at the end,
  // the last), at the journal's removal, and at the first removal of an
  // earlier file once the step is made.
  const std::vector<Point> points = {
      {"renameat2", 1, false},         {"renameat2", 2, false},     {"renameat2", swaps / 2, false},
      {"renameat2", swaps - 5, false}, {"renameat2", swaps, false}, {"unlinkat", 1, false},
      {"unlink", first_removal, true}};
  for (const Point& point : points) {
    const std::string where = Injection(point.call, "SIGKILL", point.when);
    SCOPED_TRACE(where);
    // The kill leaves the mix the next run must settle.
    RunResult killed = RunKilled(earlier, point.call, point.when);
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.errors;
    const Tree mixed = TreeOf(Out());
    ASSERT_EQ(HoldsJournal(mixed), !point.committed);
    const bool began = !point.committed && !(point.call == "renameat2" && point.when == 1);

    // --check writes nothing, says what a run would do, and warns (1).
    RunResult check = RunKroveve(Out(), environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(Differences(TreeOf(Out()), mixed, true), "");
    if (began) {
      EXPECT_EQ(check.status, 1) << check.errors;
      EXPECT_NE(check.errors.find(" holds a final step cut short (a run killed outright, or a "
                                  "power cut): a run first undoes it: "),
                std::string::npos)
          << check.errors;
      RunResult shown = RunBinary(KROVEVE_SHOW_BINARY, Out(), {}, "", Output::kCaptured);
      EXPECT_NE(shown.errors.find(":0: the journal of a final step cut short (a run killed "
                                  "outright, or a power cut); the next run in this directory "
                                  "settles it before anything else\n"),
                std::string::npos)
          << shown.errors;
      EXPECT_NE(shown.errors.find(":0: a temporary file of a final step cut short; the next run "
                                  "in this directory puts it back or removes it\n"),
                std::string::npos)
          << shown.errors;
    }

    // --strict on a board that warns: the step is undone, its own refused.
    ManyMenus(this, true, true);
    RunResult strict = RunKroveve(Out(), environment_, "", Output::kCaptured, {"--strict"});
    EXPECT_EQ(strict.status, 1) << strict.errors;
    EXPECT_EQ(Differences(AsTree(OutFiles()), AsTree(point.committed ? fresh : earlier), false),
              "");
    EXPECT_EQ(strict.errors.find("was undone in ") != std::string::npos, began) << strict.errors;

    // A plain run, killed at the same point and run again: the new tree.
    ASSERT_EQ(RunKilled(earlier, point.call, point.when).status, 128 + SIGKILL);
    RunResult plain = RunHere();
    EXPECT_EQ(plain.status, 0) << plain.errors;
    EXPECT_EQ(Differences(AsTree(OutFiles()), AsTree(fresh), false), "");
    EXPECT_EQ(plain.errors.find("was undone in ") != std::string::npos, began) << plain.errors;
  }
}

TEST_F(KilledStepTest, AnEarlierFileMovedAsideStaysWhileItsNameHoldsAnotherFile) {
  // After the kill, a file of the sysop's takes the name of an output
  // already swapped: that swap cannot be undone, so the earlier file moved
  // aside for it is kept, with the journal, and said; the rest is undone.
  ManyMenus(this, false);
  ASSERT_EQ(RunHere().status, 0);
  const Files earlier = OutFiles();
  ManyMenus(this, true);
  ASSERT_EQ(RunHere().status, 0);
  const Files fresh = OutFiles();
  ASSERT_EQ(RunKilled(earlier, "renameat2", 100).status, 128 + SIGKILL);
  std::string aside, journal;
  for (const auto& [name, state] : TreeOf(Out())) {
    if (IsJournal(name)) journal = name;
    const std::string output = OutputOf(name);
    if (aside.empty() && IsTemporary(name) && !IsJournal(name) && earlier.count(output) &&
        earlier.at(output) == state.bytes) {
      aside = name;
    }
  }
  ASSERT_FALSE(aside.empty());
  ASSERT_FALSE(journal.empty());
  const std::string output = OutputOf(aside);
  std::filesystem::remove(Out() + "/" + output);
  WriteHostFile(Out() + "/" + output, "the sysop's own\r\n");
  RunResult run = RunHere();
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("cannot be settled: 1 of its names hold neither the earlier nor the "
                            "new file; its journal " +
                            journal + " stays"),
            std::string::npos)
      << run.errors;
  Files now = OutFiles();
  EXPECT_EQ(now[aside], earlier.at(output));
  EXPECT_EQ(now.count(journal), 1u);
  now.erase(aside);
  now.erase(journal);
  EXPECT_EQ(Differences(AsTree(now), AsTree(fresh), false), "");
}

TEST_F(KilledStepTest, AJournalNotTheRunsOwnMovesNothing) {
  // A journal planted at a journal's name by another user (or as a link,
  // or open to others) names a swap of a plant with a menu: it is no
  // journal of a run's, so the plant is never moved to the menu's name.
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant files of another user";
  ManyMenus(this, false);
  ASSERT_EQ(RunHere().status, 0);
  const Files earlier = OutFiles();
  const std::string planted = "KRO!1.001.kroveve-plantedplant~";
  const std::string journal_name = "KRO!TBLE.kroveve-stepplant001~";
  const struct {
    const char* label;
    uid_t owner;
    mode_t mode;
    bool link;
  } kCases[] = {
      {"another user's", 65534, 0600, false},
      {"open to others", 0, 0644, false},
      {"a link to the run's own", 0, 0600, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Restore(this, earlier);
    Put("out/" + planted, "a menu of the planter's\r\n");
    // The menu as the new file and the plant as the earlier one, by their
    // very identities: only trust stands between the plant and the lister.
    struct stat menu, plant;
    ASSERT_EQ(lstat((scratch_ / "out/KRO!1.001").c_str(), &menu), 0);
    ASSERT_EQ(lstat((scratch_ / ("out/" + planted)).c_str(), &plant), 0);
    const std::string journal = "KRO!VEVE final step 1\nS " + std::to_string(menu.st_dev) + " " +
                                std::to_string(menu.st_ino) + " " + std::to_string(menu.st_size) +
                                " " + std::to_string(plant.st_dev) + " " +
                                std::to_string(plant.st_ino) + " " + planted + "\nend 1\n";
    const std::string at = scratch_ / ("out/" + journal_name);
    if (c.link) {
      Put("journal.txt", journal);
      ASSERT_EQ(chmod((scratch_ / "journal.txt").c_str(), 0600), 0);
      std::filesystem::create_symlink(scratch_ / "journal.txt", at);
    } else {
      Put("out/" + journal_name, journal);
      ASSERT_EQ(chmod(at.c_str(), c.mode), 0);
      ASSERT_EQ(lchown(at.c_str(), c.owner, c.owner), 0);
    }
    RunResult check = RunKroveve(Out(), environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(check.status, 0) << check.errors;
    RunResult run = RunHere();
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "kroveve: 303 files: 0 new, 0 replaced, 303 unchanged; 0 removed\n");
    // The plant and the journal went as leftovers; the tree is as it was.
    EXPECT_EQ(Differences(AsTree(OutFiles()), AsTree(earlier), false), "");
  }
}

// ---------------------------------------------------------------------------

// An ext4 of its own, in a loop device, mounted in the scratch directory
// with a journal commit every second; unmounted whatever the test's end.
class PowerCutTest : public BoardTest {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "needs root to mount a loop device";
    image_ = scratch_ / "ext4.img";
    mount_point_ = scratch_ / "mnt";
    std::filesystem::create_directories(mount_point_);
    const std::string make =
        "truncate -s 32M '" + image_ + "' && mkfs.ext4 -q -F '" + image_ + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make an ext4 image (mkfs.ext4)";
    if (!Mount()) GTEST_SKIP() << "cannot mount an ext4 image through a loop device here";
  }
  void TearDown() override {
    if (mounted_) Unmount();
  }
  bool Mount() {
    const std::string command =
        "mount -o loop,commit=1 '" + image_ + "' '" + mount_point_ + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
    return mounted_;
  }
  void Unmount() {
    // A loop device that mount set up is detached once it is unmounted.
    if (umount2(mount_point_.c_str(), 0) != 0) umount2(mount_point_.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  // The power goes: nothing more of the file system reaches its disk.
  void CutPower() {
    constexpr unsigned long kShutdown = _IOR('X', 125, std::uint32_t);  // EXT4_IOC_SHUTDOWN
    std::uint32_t no_log_flush = 2;  // EXT4_GOING_FLAGS_NOLOGFLUSH
    const int fd = open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ioctl(fd, kShutdown, &no_log_flush), 0) << std::strerror(errno);
    close(fd);
    Unmount();
    ASSERT_TRUE(Mount());
  }
  std::string Out() { return mount_point_ + "/out"; }
  RunResult RunOnDisk() { return RunKroveve(Out(), environment_); }

  std::string image_, mount_point_;
  bool mounted_ = false;
};

TEST_F(PowerCutTest, AfterASecondRunEveryOutputIsTheNewOneWhole) {
  std::filesystem::create_directories(Out());
  LayOut(this, Layout::kEarlier, Out());
  ASSERT_EQ(RunOnDisk().status, 0);
  sync();
  LayOut(this, Layout::kChanged, Out());
  ASSERT_EQ(RunOnDisk().status, 0);
  const Files fresh = BytesOf(TreeOf(Out()));
  // The journal commits the names each second; the data is the run's to sync.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  CutPower();
  const Files now = BytesOf(TreeOf(Out()));
  EXPECT_EQ(now, fresh);
  for (const auto& [name, bytes] : now) EXPECT_FALSE(bytes.empty()) << name;
}

TEST_F(PowerCutTest, AfterAFirstRunEveryOutputIsThereWhole) {
  std::filesystem::create_directories(Out());
  LayOut(this, Layout::kEarlier, Out());
  sync();
  ASSERT_EQ(RunOnDisk().status, 0);
  const Files fresh = BytesOf(TreeOf(Out()));
  ASSERT_EQ(fresh.size(), 5u);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  CutPower();
  const Files now = BytesOf(TreeOf(Out()));
  EXPECT_EQ(now, fresh);
  for (const auto& [name, bytes] : now) EXPECT_FALSE(bytes.empty()) << name;
}

// ---------------------------------------------------------------------------
// The step where the file system has no exchange of two names (NFS, SMB,
// FUSE), forced by strace: renames, with a second link of the earlier file
// where links are had, else moved aside.

// The calls the fallback makes, traced.
constexpr char kFallbackTraced[] = "trace=renameat2,rename,link,linkat,unlink,exit_group";

struct FallbackCase {
  const char* label;
  std::vector<std::string> refused;  // -e inject= values
};

const FallbackCase kFallbacks[] = {
    {"no exchange", {"renameat2:error=EINVAL"}},
    {"no exchange and no links", {"renameat2:error=EINVAL", "link,linkat:error=EPERM"}},
};

// The renames of the program's own temporaries in `trace`, by ordinal.
std::vector<int> TemporaryRenames(const Trace& trace) {
  std::vector<int> ordinals;
  int ordinal = 0;
  for (const Call& call : trace.calls) {
    if (call.name != "rename") continue;
    ++ordinal;
    if (call.ok && !call.strings.empty()) ordinals.push_back(ordinal);
  }
  return ordinals;
}

TEST_F(FinalStepTest, WithoutAnExchangeTheStepStillPutsTheTreeInPlace) {
  // Every run after the first failed with 005 where the exchange was
  // refused: the fallback is what those file systems run every night.
  const Step step = TraceCleanStep(this);
  for (const FallbackCase& c : kFallbacks) {
    Restore(this, step.earlier);
    TracedRun run = RunTraced(this, Out(), c.refused, {}, kFallbackTraced);
    EXPECT_EQ(run.result.status, 0) << c.label << "\n" << run.result.errors;
    EXPECT_EQ(run.result.errors, "kroveve: 5 files: 1 new, 3 replaced, 1 unchanged; 0 removed\n")
        << c.label;
    EXPECT_EQ(Differences(TreeOf(Out()), AsTree(step.fresh), false), "") << c.label;
    EXPECT_FALSE(TemporaryRenames(run.trace).empty()) << c.label << "\n" << run.trace.log;
    // And the night after, over its own tree.
    TracedRun again = RunTraced(this, Out(), c.refused, {}, kFallbackTraced);
    EXPECT_EQ(again.result.status, 0) << c.label << "\n" << again.result.errors;
    EXPECT_EQ(Differences(TreeOf(Out()), AsTree(step.fresh), false), "") << c.label;
  }
}

TEST_F(FinalStepTest, ACrashBetweenTheRenamesOfTheFallbackIsTakenBack) {
  // A crash signal after each rename and link of the fallback, with the
  // earlier file under a second name or moved aside, or a new file at two
  // names: the handler finds each where it is.
  const NoCoreFiles no_core_files;
  const Step step = TraceCleanStep(this);
  for (const FallbackCase& c : kFallbacks) {
    Restore(this, step.earlier);
    TracedRun clean = RunTraced(this, Out(), c.refused, {}, kFallbackTraced);
    ASSERT_EQ(clean.result.status, 0) << c.label << "\n" << clean.result.errors;
    const int renames = static_cast<int>(TemporaryRenames(clean.trace).size());
    ASSERT_GE(renames, 3) << c.label << "\n" << clean.trace.log;
    std::vector<std::pair<std::string, int>> points;
    for (int when = 1; when <= renames; ++when) points.push_back({"rename", when});
    int links = 0;
    for (const Call& call : clean.trace.calls) {
      if (call.name != "link") continue;
      ++links;
      if (call.ok) points.push_back({"link", links});
    }
    for (const auto& [call, when] : points) {
      std::vector<std::string> injections = c.refused;
      injections.push_back(Injection(call, "signal=SIGSEGV", when));
      const std::string where = std::string(c.label) + ", " + injections.back();
      Restore(this, step.earlier);
      const Tree before = TreeOf(Out());
      TracedRun run = RunTraced(this, Out(), injections, {}, kFallbackTraced);
      EXPECT_EQ(run.result.status, 128 + SIGSEGV) << where;
      EXPECT_EQ(Differences(TreeOf(Out()), before, true), "") << where << "\n" << run.trace.log;
    }
  }
}

TEST_F(FinalStepTest, AKillAtAnyPointOfTheFallbackIsRepairedByTheNextRun) {
  // Killed outright at any rename or link of the fallback, the next run
  // clears what is left and puts the new tree in place, whole.
  const Step step = TraceCleanStep(this);
  for (const FallbackCase& c : kFallbacks) {
    Restore(this, step.earlier);
    TracedRun clean = RunTraced(this, Out(), c.refused, {}, kFallbackTraced);
    ASSERT_EQ(clean.result.status, 0) << c.label << "\n" << clean.result.errors;
    // Killed as each begins: after the one before it.
    std::map<std::string, int> calls;
    std::vector<std::pair<std::string, int>> points;
    for (const Call& call : clean.trace.calls) {
      if (call.name == "rename" || call.name == "link") {
        points.push_back({call.name, ++calls[call.name]});
      }
    }
    for (const auto& [call, when] : points) {
      std::vector<std::string> injections = c.refused;
      injections.push_back(Injection(call, "signal=SIGKILL", when));
      const std::string where = std::string(c.label) + ", " + injections.back();
      Restore(this, step.earlier);
      TracedRun killed = RunTraced(this, Out(), injections, {}, kFallbackTraced);
      EXPECT_EQ(killed.result.status, 128 + SIGKILL) << where;
      RunResult next = RunHere();
      EXPECT_EQ(next.status, 0) << where << "\n" << next.errors;
      EXPECT_EQ(Temporaries(this), std::vector<std::string>{}) << where;
      EXPECT_EQ(OutFiles(), step.fresh) << where;
    }
  }
}

TEST_F(FinalStepTest, WithoutAnExchangeAnotherUsersEarlierTreeIsReplaced) {
  // The nightly account over a tree root made: no link to root's files is
  // allowed it (protected hard links), and renames must do.
  if (!IsRoot() || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  const Step step = TraceCleanStep(this);
  Restore(this, step.earlier);
  for (auto& entry : std::filesystem::recursive_directory_iterator(scratch_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(scratch_.path().c_str(), 0755);
  ASSERT_EQ(chown(Out().c_str(), 65534, 65534), 0);
  const std::string log = scratch_ / "trace.log";
  std::vector<std::string> wrapper = {kStrace,
                                      "-f",
                                      "-qq",
                                      "-o",
                                      log,
                                      "-e",
                                      kFallbackTraced,
                                      "-e",
                                      "inject=renameat2:error=EINVAL",
                                      "/usr/bin/setpriv",
                                      "--reuid=65534",
                                      "--regid=65534",
                                      "--clear-groups"};
  std::map<std::string, std::string> environment = environment_;
#ifdef KROVEVE_SANITIZED
  environment["ASAN_OPTIONS"] = "detect_leaks=0";  // no leak check under ptrace
#endif
  RunResult result = RunKroveve(Out(), environment, "", Output::kCaptured, {}, wrapper);
  EXPECT_EQ(result.status, 0) << result.errors << "\n" << ReadHostFile(log);
  EXPECT_EQ(Differences(TreeOf(Out()), AsTree(step.fresh), false), "");
}

TEST_F(FinalStepTest, AKillBetweenTheLinkAndTheRenameOfTheTableKeepsItsAttributes) {
  // Killed with KRO!TBLE's second link made: the next run removes that
  // leftover and then keeps the table's mode and group, not a shared
  // file's new ones.
  Step step = TraceCleanStep(this);
  step.earlier["KRO!TBLE"] = "an earlier table\r\n";  // replaced, not kept
  Restore(this, step.earlier);
  const std::string table = Out() + "/KRO!TBLE";
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  ASSERT_EQ(chown(table.c_str(), 0, 4), 0);
  TracedRun clean = RunTraced(this, Out(), kFallbacks[0].refused, {}, kFallbackTraced);
  ASSERT_EQ(clean.result.status, 0) << clean.result.errors;
  int when = 0, ordinal = 0;
  for (const Call& call : clean.trace.calls) {
    if (call.name != "rename") continue;
    ++ordinal;
    if (!call.strings.empty() && IsTemporary(call.strings[0]) &&
        OutputOf(call.strings[0]) == "KRO!TBLE") {
      when = ordinal;
      break;
    }
  }
  ASSERT_GT(when, 0) << clean.trace.log;
  Restore(this, step.earlier);
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  ASSERT_EQ(chown(table.c_str(), 0, 4), 0);
  std::vector<std::string> injections = kFallbacks[0].refused;
  injections.push_back(Injection("rename", "signal=SIGKILL", when));
  TracedRun killed = RunTraced(this, Out(), injections, {}, kFallbackTraced);
  ASSERT_EQ(killed.result.status, 128 + SIGKILL) << killed.trace.log;
  struct stat status;
  ASSERT_EQ(lstat(table.c_str(), &status), 0);
  ASSERT_EQ(status.st_nlink, 2u);  // the earlier table and its second link
  RunResult next = RunHere();
  EXPECT_EQ(next.status, 0) << next.errors;
  ASSERT_EQ(lstat(table.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_gid, 4u);
  EXPECT_EQ(Temporaries(this), std::vector<std::string>{});
  EXPECT_EQ(OutFiles(), step.fresh);
}

TEST_F(FinalStepTest, AFailureAfterTheStepRemovingAStaleMenuIsSaid) {
  // The removal of an earlier tree's menu no run writes now, and the sync
  // of that removal, come after the commit: the run exits 0, but not
  // silently, and the next run removes what is left.
  Step step = TraceCleanStep(this);
  step.earlier["KRO!1.009"] = "a menu of an earlier tree\r\n";
  Restore(this, step.earlier);
  TracedRun clean = RunTraced(this, Out(), {}, {}, "trace=unlinkat,fsync,exit_group");
  ASSERT_EQ(clean.result.status, 0) << clean.result.errors;
  int unlinks = 0, syncs = 0;
  std::string last_unlinked;
  for (const Call& call : clean.trace.calls) {
    if (call.name == "unlinkat") {
      ++unlinks;
      last_unlinked = call.strings.empty() ? "" : call.strings.back();
    }
    syncs += call.name == "fsync";
  }
  // The step's journal goes first, at its commit; the stale menu last.
  ASSERT_EQ(unlinks, 2) << clean.trace.log;
  ASSERT_EQ(last_unlinked, "KRO!1.009") << clean.trace.log;
  const struct {
    std::string injection;
    std::string said;
    bool left;
  } kCases[] = {
      {Injection("unlinkat", "error=EIO", unlinks), "the earlier KRO!1.009 could not be removed",
       true},
      {Injection("fsync", "error=EIO", syncs), "could not be synced after the final step", false},
  };
  for (const auto& c : kCases) {
    Restore(this, step.earlier);
    TracedRun run = RunTraced(this, Out(), {c.injection});
    EXPECT_EQ(run.result.status, 0) << c.injection << "\n" << run.result.errors;
    EXPECT_NE(run.result.errors.find(c.said), std::string::npos) << c.injection << "\n"
                                                                 << run.result.errors;
    EXPECT_EQ(std::filesystem::exists(Out() + "/KRO!1.009"), c.left) << c.injection;
    ExpectTheNextRunCleansUp(this, step.fresh, c.injection);
  }
}

}  // namespace

namespace {

TEST_F(PowerCutTest, AStepKilledThenThePowerCutIsUndoneByTheNextRun) {
  // A kill midway through the swaps, then the power: whatever of the swaps
  // reached the disk, the journal did, and the next run puts back the
  // earlier tree; with the swaps given time to reach the disk too.
  if (!HaveStrace()) GTEST_SKIP() << kStrace << " is not installed";
  Board reference;
  ManyMenus(&reference, true);
  ASSERT_EQ(reference.RunHere().status, 0);
  const Files fresh = reference.OutFiles();
  std::filesystem::create_directories(Out());
  ManyMenus(this, false, false, Out());
  ASSERT_EQ(RunOnDisk().status, 0);
  sync();
  const Files earlier = BytesOf(TreeOf(Out()));
  for (const bool swaps_on_disk : {false, true}) {
    SCOPED_TRACE(swaps_on_disk ? "the swaps on disk" : "the power cut at once");
    for (auto& entry : std::filesystem::directory_iterator(Out())) {
      std::filesystem::remove_all(entry.path());
    }
    for (const auto& [name, bytes] : earlier) WriteHostFile(Out() + "/" + name, bytes);
    sync();
    ManyMenus(this, true, false, Out());
    const std::vector<std::string> wrapper = {kStrace,
                                              "-f",
                                              "-qq",
                                              "-o",
                                              "/dev/null",
                                              "-e",
                                              "trace=renameat2",
                                              "-e",
                                              "inject=renameat2:signal=SIGKILL:when=150"};
    ASSERT_EQ(RunKroveve(Out(), environment_, "", Output::kCaptured, {}, wrapper).status,
              128 + SIGKILL);
    if (swaps_on_disk) std::this_thread::sleep_for(std::chrono::seconds(2));
    CutPower();
    ASSERT_TRUE(HoldsJournal(TreeOf(Out())));
    ManyMenus(this, true, true, Out());
    RunResult strict = RunKroveve(Out(), environment_, "", Output::kCaptured, {"--strict"});
    EXPECT_EQ(strict.status, 1) << strict.errors;
    EXPECT_EQ(Differences(TreeOf(Out()), AsTree(earlier), false), "");
    ManyMenus(this, true, false, Out());
    RunResult plain = RunOnDisk();
    EXPECT_EQ(plain.status, 0) << plain.errors;
    EXPECT_EQ(Differences(TreeOf(Out()), AsTree(fresh), false), "");
  }
}

}  // namespace
