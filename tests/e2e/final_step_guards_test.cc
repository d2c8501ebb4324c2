// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// What guards the run's last step and the files it leaves in place: the
// order in which a failed step takes its swaps back, the crash handler's own
// stack, and what the directory's owner puts at an output's name, links to
// it or sets on it while the run is under way.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "board_fixture.h"
#include "hostile_output.h"

namespace {

// What a test compares of each entry of the output directory.
struct EntryState {
  std::string bytes;  // a regular file's; "<link>", "<dir>" or "<other>" else
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool operator==(const EntryState& other) const {
    return bytes == other.bytes && inode == other.inode && links == other.links &&
           owner == other.owner && group == other.group && mode == other.mode;
  }
};
using Tree = std::map<std::string, EntryState>;

Tree TreeOf(const std::string& directory) {
  Tree tree;
  for (auto& entry : std::filesystem::directory_iterator(directory)) {
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    EntryState& state = tree[entry.path().filename().string()];
    state.bytes = S_ISREG(status.st_mode)   ? ReadHostFile(entry.path())
                  : S_ISLNK(status.st_mode) ? "<link>"
                  : S_ISDIR(status.st_mode) ? "<dir>"
                                            : "<other>";
    state.inode = status.st_ino;
    state.links = status.st_nlink;
    state.owner = status.st_uid;
    state.group = status.st_gid;
    state.mode = status.st_mode & 07777;
  }
  return tree;
}

// How `now` differs from `expected`, by name; empty when every entry is the
// same file with the same attributes.
std::string Differences(const Tree& now, const Tree& expected) {
  std::string differences;
  for (const auto& [name, state] : now) {
    auto it = expected.find(name);
    if (it == expected.end()) {
      differences += " +" + name;
    } else if (!(it->second == state)) {
      differences += " " + name + "(changed)";
    }
  }
  for (const auto& [name, state] : expected) {
    if (!now.count(name)) differences += " -" + name;
  }
  return differences;
}

// True for the program's own temporary names: NAME.kroveve-<12 of a-z0-9>~.
bool IsTemporary(const std::string& path) {
  static const std::regex kTemporary(R"((^|/)[^/]+\.kroveve-[0-9a-z]{12}~$)");
  return std::regex_search(path, kTemporary);
}

// The output a path names: its last part, without a temporary's tail.
std::string OutputOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  return IsTemporary(name) ? name.substr(0, name.rfind(".kroveve-")) : name;
}

std::string Out(Board* board) { return board->scratch_ / "out"; }

// No core file of a crashed run (or of strace, dying of the same signal) in
// the output directory.
class NoCore {
 public:
  NoCore() {
    getrlimit(RLIMIT_CORE, &saved_);
    struct rlimit none = {0, saved_.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCore() { setrlimit(RLIMIT_CORE, &saved_); }

 private:
  struct rlimit saved_;
};

// Two conferences: a menu over two sub-menus and three download
// directories, then one area; `changed` gives the menus another header and
// a fourth one.
void LayOut(Board* board, bool changed) {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}, {"Second", "C:\\DIR2.LST"}}));
  board->Put("out/KRO!VEVE.CFG", SettingsFile("Main menu", "All areas", " / ", "A",
                                              changed ? "Areas of " : "Files in ", "", "BBS"));
  std::string records = DirRecord("", "", "AMenu") + DirRecord("", "C:\\F\\D1\\", "BArea 1") +
                        DirRecord("", "C:\\F\\D2\\", "BArea 2") + DirRecord("", "", "AOther") +
                        DirRecord("", "C:\\F\\D3\\", "BArea 3");
  if (changed) records += DirRecord("", "", "AAdded") + DirRecord("", "C:\\F\\D1\\", "BArea 4");
  board->Put("c/dir.lst", records);
  board->Put("c/dir2.lst", DirRecord("", "C:\\F\\D3\\", "AThere"));
  board->Put("c/f/d1/a.zip", "aaaa");
  board->Put("c/f/d2/b.zip", "bb");
  board->Put("c/f/d3/c.zip", "c");
}

// ---------------------------------------------------------------------------
// A failed step under strace

constexpr char kStrace[] = "/usr/bin/strace";

// The calls of a strace log that swap or take back: a rename from or to a
// temporary, and the removal of an output's real name.
struct StepCall {
  std::string name;
  std::vector<std::string> paths;
  bool injected = false;
  bool ok = false;
};

std::vector<StepCall> StepCalls(const std::string& log) {
  std::vector<StepCall> calls;
  std::istringstream lines(log);
  static const std::regex kCall(R"(^(?:\d+\s+)?(renameat2|rename|unlink)\((.*)\)\s+=\s+(-?\d+))");
  static const std::regex kQuoted(R"re("((?:[^"\\]|\\.)*)")re");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, kCall)) continue;
    StepCall call;
    call.name = match[1];
    call.ok = match[3] == "0";
    call.injected = line.find("(INJECTED)") != std::string::npos;
    const std::string arguments = match[2];
    for (auto it = std::sregex_iterator(arguments.begin(), arguments.end(), kQuoted);
         it != std::sregex_iterator(); ++it) {
      call.paths.push_back((*it)[1]);
    }
    if (!call.paths.empty()) calls.push_back(call);
  }
  return calls;
}

class FinalStepGuardsTest : public BoardTest {
 protected:
  void SetUp() override {
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << kStrace << " is not installed";
  }
  // A run traced with `injection` (an `-e inject=` value, or none).
  RunResult RunTraced(const std::string& injection, std::string* log) {
    const std::string log_path = scratch_ / "trace.log";
    std::vector<std::string> wrapper = {kStrace,  "-qq", "-o",
                                        log_path, "-e",  "trace=renameat2,rename,unlink"};
    if (!injection.empty()) wrapper.insert(wrapper.end(), {"-e", "inject=" + injection});
    std::map<std::string, std::string> environment = environment_;
    environment["KROVEVE_JOBS"] = "1";  // the step's calls in the one traced thread
#ifdef KROVEVE_SANITIZED
    // LeakSanitizer stops the process's threads with ptrace, which a traced
    // process cannot take.
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
    RunResult result = RunKroveve(Out(this), environment, "", Output::kCaptured, {}, wrapper);
    *log = ReadHostFile(log_path);
    return result;
  }
};

TEST_F(FinalStepGuardsTest, AFailedSwapTakesTheEarlierOnesBackNewestFirst) {
  // Undone oldest first, a crash between two take-backs would leave the
  // newest swaps made and the oldest undone: no prefix of the step, which
  // is all that the next run may assume of it.
  LayOut(this, false);
  ASSERT_EQ(RunHere().status, 0);
  LayOut(this, true);
  std::string log;
  ASSERT_EQ(RunTraced("", &log).status, 0) << log;
  int swaps = 0;
  for (const StepCall& call : StepCalls(log)) {
    swaps += call.name == "renameat2" && IsTemporary(call.paths[0]);
  }
  ASSERT_EQ(swaps, 4) << log;  // three menus swapped in, one placed
  // The clean run put the new tree in place: back to the earlier one.
  LayOut(this, false);
  ASSERT_EQ(RunHere().status, 0);
  LayOut(this, true);
  const Tree earlier = TreeOf(Out(this));
  struct Failure {
    const char* what;
    int status;
  };
  const NoCore no_core;
  for (const Failure& failure : {Failure{"error=EIO", 162}, Failure{"signal=SIGSEGV", 139}}) {
    for (int when = 2; when <= swaps; ++when) {
      const std::string injection =
          "renameat2:" + std::string(failure.what) + ":when=" + std::to_string(when);
      SCOPED_TRACE(injection);
      const RunResult result = RunTraced(injection, &log);
      EXPECT_EQ(result.status, failure.status) << result.errors;
      // The swaps made up to the failing one, then what took them back.
      std::vector<std::string> made, taken_back;
      int renames = 0;
      for (const StepCall& call : StepCalls(log)) {
        const bool swap = call.name == "renameat2" && IsTemporary(call.paths[0]);
        if (renames < when) {
          renames += call.name == "renameat2";
          // A crash signal comes as the call is made, which may swap.
          if (swap && call.ok && !call.injected) made.push_back(OutputOf(call.paths[0]));
        } else if ((swap && call.ok) ||
                   (call.name == "unlink" && call.ok && !IsTemporary(call.paths[0]))) {
          taken_back.push_back(OutputOf(call.paths[0]));
        }
      }
      ASSERT_EQ(renames, when) << log;
      ASSERT_GE(made.size(), static_cast<std::size_t>(when - 1)) << log;
      EXPECT_EQ(taken_back, std::vector<std::string>(made.rbegin(), made.rend())) << log;
      EXPECT_EQ(Differences(TreeOf(Out(this)), earlier), "");
    }
  }
}

TEST_F(FinalStepGuardsTest, AStackOverflowUnder64KiBDiesOfSigsegvAndLeavesNoTemporary) {
#ifdef KROVEVE_SANITIZED
  GTEST_SKIP() << "the sanitizers' own stack use is not the program's";
#endif
  // The crash handler runs on a stack of its own: on the overflowed one it
  // could not run at all, and the run's temporaries would stay.
  const NoCore no_core;
  PutStartupFiles(ConferenceList({{"Deep", "C:\\DEEP.LST"}}));
  Put("out/KRO!VEVE.CFG",
      SettingsFile("Main menu", "All areas", " / ", "1", "Files in ", "", "BBS"));
  std::string records;
  for (int level = 0; level <= 35; ++level) {
    records += DirRecord("L", "C:\\NONE\\", std::string(level, ' ') + (level < 35 ? "n" : ""));
  }
  Put("c/deep.lst", records);
  ASSERT_EQ(RunHere().status, 0);
  const Tree earlier = TreeOf(Out(this));
  const std::string log_path = scratch_ / "trace.log";
  int overflowed_with_temporaries = 0;
  for (int kib = 16; kib < 64; kib += 4) {
    SCOPED_TRACE(std::to_string(kib) + " KiB of stack");
    // strace runs under the limit too; it needs less than the program.
    const RunResult result =
        RunKroveve(Out(this), environment_, "", Output::kCaptured, {},
                   {"/bin/sh", "-c",
                    "ulimit -s " + std::to_string(kib) + " && exec " + kStrace + " -qq -o '" +
                        log_path + "' -e trace=openat \"$0\""});
    if (result.status != 128 + SIGSEGV) {
      EXPECT_EQ(result.status, 0) << result.errors;
      continue;
    }
    EXPECT_EQ(Differences(TreeOf(Out(this)), earlier), "");
    const std::string log = ReadHostFile(log_path);
    overflowed_with_temporaries += log.find(".kroveve-") != std::string::npos;
  }
  // Some limit lets the run make a temporary before its stack runs out.
  EXPECT_GT(overflowed_with_temporaries, 0);
}

// ---------------------------------------------------------------------------
// Plants in the middle of a run

// A run whose conference list comes down a pipe (line 31 of the data file
// empty): after the first conference it waits there, its menus closed and
// KRO!TBLE still being written, for the directory's owner to act.
class PipedRun {
 public:
  explicit PipedRun(Board* board) : board_(board) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    fcntl(pipe_ends[1], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> variables;
    for (const auto& [name, value] : board->environment_) variables.push_back(name + "=" + value);
    variables.push_back("KROVEVE_JOBS=1");
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    const std::string console = board->scratch_ / "console.out";
    const std::string errors = board->scratch_ / "errors.out";
    const std::string out = Out(board);
    child_ = fork();
    if (child_ == 0) {
      dup2(pipe_ends[0], 0);
      dup2(open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      if (chdir(out.c_str()) != 0) _exit(120);
      char* argv[] = {const_cast<char*>(KROVEVE_BINARY), nullptr};
      execve(KROVEVE_BINARY, argv, environment.data());
      _exit(121);
    }
    close(pipe_ends[0]);
    input_ = pipe_ends[1];
  }
  ~PipedRun() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      Finish();
    }
  }
  // Sends `text` and waits up to 20 s until the run has taken all of it and
  // waits for more: its one thread blocked reading standard input.
  bool SendAndWait(const std::string& text) {
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    const std::string syscall = "/proc/" + std::to_string(child_) + "/syscall";
    const std::string reading = std::to_string(SYS_read) + " 0x0 ";
    for (int i = 0; i < 2000; ++i) {
      if (ReadHostFile(syscall).rfind(reading, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Ends the list and waits for the run to end.
  RunResult Finish() {
    close(input_);
    int wait_status = 0;
    waitpid(child_, &wait_status, 0);
    child_ = -1;
    RunResult result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.console = ReadHostFile(board_->scratch_ / "console.out");
    result.errors = ReadHostFile(board_->scratch_ / "errors.out");
    return result;
  }

 private:
  Board* board_;
  pid_t child_ = -1;
  int input_ = -1;
};

const std::string kFirst = ConferenceList({{"Main", "C:\\DIR.LST"}});
const std::string kSecond = ConferenceList({{"Second", "C:\\DIR2.LST"}});

// The name in the output directory of the temporary of `output`, or "".
std::string TemporaryOf(Board* board, const std::string& output) {
  for (auto& entry : std::filesystem::directory_iterator(Out(board))) {
    const std::string name = entry.path().filename().string();
    if (IsTemporary(name) && OutputOf(name) == output) return name;
  }
  return "";
}

// What the owner of the output directory does while a run waits.
struct MidRunCase {
  const char* label;
  // Done to the earlier tree before the run: it gets the earlier tree of
  // the same board, all of which the run would leave unchanged.
  std::function<void(Board*)> before;
  std::function<void(Board*)> plant;
  int status;            // the run's
  const char* failed;    // the output a failed run's console names
  const char* replaced;  // the output a run that exits 0 must put a new file at
};

void PrintTo(const MidRunCase& c, std::ostream* out) { *out << c.label; }

class MidRunPlantTest : public BoardTest, public ::testing::WithParamInterface<MidRunCase> {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "needs root to plant files of another user's";
    if (access("/proc/self/syscall", R_OK) != 0) GTEST_SKIP() << "needs /proc/PID/syscall";
  }
};

std::string Path(Board* board, const std::string& name) { return Out(board) + "/" + name; }

// A file of `bytes` at `name`, of nobody's, writable by all.
void PlantFile(Board* board, const std::string& name, const std::string& bytes) {
  board->Put("out/" + name, bytes);
  ASSERT_EQ(chown(Path(board, name).c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(Path(board, name).c_str(), 0666), 0);
}

// The owner puts a file or a link at a name, or links to one, while the run
// waits after its first conference: nothing of it may be taken for the
// run's own file, kept at an output's name, or written into.
TEST_P(MidRunPlantTest, NothingPutThereIsTakenForTheRunsFile) {
  const MidRunCase& c = GetParam();
  LayOut(this, false);
  Put("c/pcb/pcboard.dat", HostDataFile(""));
  ASSERT_EQ(RunHere(kFirst + kSecond).status, 0);
  const Tree fresh = TreeOf(Out(this));
  std::filesystem::create_directories(scratch_ / "elsewhere");
  if (c.before) c.before(this);
  const Tree earlier = TreeOf(Out(this));
  RunResult result;
  {
    PipedRun run(this);
    ASSERT_TRUE(run.SendAndWait(kFirst));
    ASSERT_NE(TemporaryOf(this, "KRO!TBLE"), "");
    c.plant(this);
    ASSERT_TRUE(run.SendAndWait(kSecond));
    result = run.Finish();
  }
  const Tree now = TreeOf(Out(this));
  EXPECT_EQ(result.status, c.status) << result.errors;
  EXPECT_TRUE(std::filesystem::is_empty(scratch_ / "elsewhere"));
  for (const auto& [name, state] : now) EXPECT_FALSE(IsTemporary(name)) << name;
  if (c.status != 0) {
    const std::size_t tail = result.console.rfind("Runtime");
    EXPECT_EQ(tail == std::string::npos ? result.console : result.console.substr(tail),
              "Runtime error " + std::to_string(c.status + 1000).substr(1) + " at closing " +
                  c.failed + ".\r\n");
    // Every output is the earlier file still, but for what the owner did.
    for (const auto& [name, state] : earlier) {
      if (now.count(name) && name != c.failed) {
        EXPECT_EQ(now.at(name), state) << name;
      }
    }
    return;
  }
  // Every output the run's own file, of one link and the earlier tree's
  // attributes (never the plant's): a new one at `replaced`, the earlier
  // file, where there was one, elsewhere.
  for (const auto& [name, state] : fresh) {
    ASSERT_TRUE(now.count(name)) << name;
    const EntryState& at = now.at(name);
    EXPECT_EQ(at.bytes, state.bytes) << name;
    EXPECT_EQ(at.links, 1u) << name;
    EXPECT_EQ(at.owner, state.owner) << name;
    EXPECT_EQ(at.group, state.group) << name;
    EXPECT_EQ(at.mode, state.mode) << name;
    if (name == c.replaced) {
      if (earlier.count(name)) {
        EXPECT_NE(at.inode, state.inode) << name;
      }
    } else {
      EXPECT_EQ(at.inode, state.inode) << name;
    }
  }
}

TEST(LinkToADirectoryTest, AtAnOutputsNameOrAStaleOneTheLinkItselfIsReplacedOrRemoved) {
  // A link to a directory is a link, not a directory: never written into,
  // never kept as a directory an earlier tree's clean-up leaves alone.
  Board board;
  LayOut(&board, false);
  ASSERT_EQ(board.RunHere().status, 0);
  const Tree fresh = TreeOf(Out(&board));
  const std::filesystem::path elsewhere = board.scratch_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::remove(Path(&board, "KRO!1.001"));
  std::filesystem::create_directory_symlink(elsewhere, Path(&board, "KRO!1.001"));
  std::filesystem::create_directory_symlink(elsewhere, Path(&board, "KRO!1.009"));
  const RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  const Tree now = TreeOf(Out(&board));
  EXPECT_FALSE(now.count("KRO!1.009"));
  ASSERT_TRUE(now.count("KRO!1.001"));
  EXPECT_EQ(now.at("KRO!1.001").bytes, fresh.at("KRO!1.001").bytes);
  EXPECT_EQ(now.at("KRO!1.001").links, 1u);
  for (const auto& [name, state] : fresh) {
    if (name != "KRO!1.001") {
      EXPECT_EQ(now.at(name), state) << name;
    }
  }
  EXPECT_NE(result.errors.find("KRO!1.001 was not a plain file"), std::string::npos)
      << result.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Plants, MidRunPlantTest,
    ::testing::Values(
        // KRO!TBLE's name, taken while its new file is written.
        MidRunCase{"a_file_where_no_table_was",
                   [](Board* b) { std::filesystem::remove(Path(b, "KRO!TBLE")); },
                   [](Board* b) { PlantFile(b, "KRO!TBLE", "planted\r\n"); }, 0, "", "KRO!TBLE"},
        MidRunCase{"the_earlier_table_moved_aside_for_a_copy", nullptr,
                   [](Board* b) {
                     const std::string bytes = ReadHostFile(Path(b, "KRO!TBLE"));
                     ASSERT_EQ(rename(Path(b, "KRO!TBLE").c_str(), Path(b, "aside").c_str()), 0);
                     PlantFile(b, "KRO!TBLE", bytes);
                   },
                   0, "", "KRO!TBLE"},
        MidRunCase{"a_directory_where_no_table_was",
                   [](Board* b) { std::filesystem::remove(Path(b, "KRO!TBLE")); },
                   [](Board* b) { std::filesystem::create_directory(Path(b, "KRO!TBLE")); }, 5,
                   "KRO!TBLE", ""},
        // A hard link to the earlier file while the output is written, to
        // an unchanged output once it is closed, to a temporary.
        MidRunCase{"a_hard_link_to_the_earlier_table", nullptr,
                   [](Board* b) {
                     ASSERT_EQ(link(Path(b, "KRO!TBLE").c_str(), Path(b, "grab").c_str()), 0);
                   },
                   0, "", "KRO!TBLE"},
        MidRunCase{"a_hard_link_to_an_unchanged_menu", nullptr,
                   [](Board* b) {
                     ASSERT_EQ(link(Path(b, "KRO!1.001").c_str(), Path(b, "grab").c_str()), 0);
                   },
                   5, "KRO!1.001", ""},
        MidRunCase{"a_hard_link_to_the_tables_temporary",
                   [](Board* b) { b->Put("out/KRO!TBLE", "earlier table\r\n"); },
                   [](Board* b) {
                     const std::string temporary = Path(b, TemporaryOf(b, "KRO!TBLE"));
                     ASSERT_EQ(link(temporary.c_str(), Path(b, "grab").c_str()), 0);
                   },
                   5, "KRO!TBLE", ""},
        // What stands at an unchanged output's name once it is closed.
        MidRunCase{"a_link_to_a_directory_at_an_unchanged_menu", nullptr,
                   [](Board* b) {
                     std::filesystem::remove(Path(b, "KRO!1.001"));
                     std::filesystem::create_directory_symlink(b->scratch_ / "elsewhere",
                                                               Path(b, "KRO!1.001"));
                   },
                   5, "KRO!1.001", ""},
        // Renamed over it while the earlier file is still there: a file
        // made after its removal could be given its inode number.
        MidRunCase{"a_copy_at_an_unchanged_menu", nullptr,
                   [](Board* b) {
                     PlantFile(b, "copy", ReadHostFile(Path(b, "KRO!1.001")));
                     ASSERT_EQ(rename(Path(b, "copy").c_str(), Path(b, "KRO!1.001").c_str()), 0);
                   },
                   5, "KRO!1.001", ""}),
    [](const ::testing::TestParamInfo<MidRunCase>& param) { return param.param.label; });

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// What "unchanged" compares besides the bytes

// A POSIX access ACL in the xattr's binary form: the owner rw, one named
// user, the owning group, a mask and nothing for others.
std::string AccessAcl(unsigned user_perm, unsigned group_perm, unsigned mask) {
  std::string acl;
  auto u16 = [&acl](unsigned v) {
    acl.push_back(static_cast<char>(v & 0xFF));
    acl.push_back(static_cast<char>(v >> 8));
  };
  auto u32 = [&u16](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  constexpr unsigned kUndefined = 0xFFFFFFFFu;
  u32(2);
  u16(0x01), u16(6), u32(kUndefined);
  u16(0x02), u16(user_perm), u32(4321);
  u16(0x04), u16(group_perm), u32(kUndefined);
  u16(0x10), u16(mask), u32(kUndefined);
  u16(0x20), u16(0), u32(kUndefined);
  return acl;
}

std::string AclOf(const std::string& path) {
  char acl[256];
  const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
  return size < 0 ? "<none>" : std::string(acl, static_cast<std::size_t>(size));
}

struct MaskedExecuteCase {
  const char* label;
  unsigned user_perm, group_perm;  // under a mask of rw-
};

void PrintTo(const MaskedExecuteCase& c, std::ostream* out) { *out << c.label; }

class MaskedExecuteTest : public BoardTest,
                          public ::testing::WithParamInterface<MaskedExecuteCase> {};

TEST_P(MaskedExecuteTest, AnEarlierMenuWithItIsReplacedWithoutIt) {
  // An execute right under a mask without one is in no mode bit, but a
  // chmod g+x would grant it: a menu of the same bytes that has it is not
  // the run's output, and the new one has the ACL without it.
  const MaskedExecuteCase& c = GetParam();
  LayOut(this, false);
  ASSERT_EQ(RunHere().status, 0);
  const std::string menu = Out(this) + "/KRO!1.001";
  const std::string acl = AccessAcl(c.user_perm, c.group_perm, 6);
  if (setxattr(menu.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
  }
  const Tree earlier = TreeOf(Out(this));
  ASSERT_EQ(earlier.at("KRO!1.001").mode, 0660u);  // the mask's bits are the group's
  RunResult check = RunKroveve(Out(this), environment_, "", Output::kCaptured, {"--check"});
  EXPECT_NE(check.errors.find("(0 new, 1 replaced, 4 unchanged)"), std::string::npos)
      << check.errors;
  ASSERT_EQ(RunHere().status, 0);
  const Tree now = TreeOf(Out(this));
  for (const auto& [name, state] : earlier) {
    if (name == "KRO!1.001") continue;
    EXPECT_EQ(now.at(name), state) << name;
  }
  EXPECT_EQ(now.at("KRO!1.001").bytes, earlier.at("KRO!1.001").bytes);
  EXPECT_NE(now.at("KRO!1.001").inode, earlier.at("KRO!1.001").inode);
  EXPECT_EQ(now.at("KRO!1.001").mode, 0660u);
  EXPECT_EQ(AclOf(menu), AccessAcl(c.user_perm & 6, c.group_perm & 6, 6));
}

INSTANTIATE_TEST_SUITE_P(Entries, MaskedExecuteTest,
                         ::testing::Values(MaskedExecuteCase{"a_named_user", 7, 4},
                                           MaskedExecuteCase{"the_owning_group", 6, 7}),
                         [](const ::testing::TestParamInfo<MaskedExecuteCase>& param) {
                           return param.param.label;
                         });

TEST(UnchangedGroupTest, AnEarlierMenuOfAGroupTheRunCannotGiveIsReplaced) {
  // A run by the lister's own account cannot give a menu a group it is not
  // in: an earlier menu of the same bytes in such a group is not what the
  // run would write, so it is replaced, and the new file has the run's
  // group.
  if (!IsRoot() || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  Board board;
  LayOut(&board, false);
  for (auto& entry : std::filesystem::recursive_directory_iterator(board.scratch_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(board.scratch_.path().c_str(), 0755);
  ASSERT_EQ(chown(Out(&board).c_str(), 65534, 65534), 0);
  // The build tree may be closed to others: nobody runs a copy.
  const std::string binary = board.scratch_ / "kroveve";
  std::filesystem::copy_file(KROVEVE_BINARY, binary);
  chmod(binary.c_str(), 0755);
  auto run_as_nobody = [&](const std::vector<std::string>& arguments) {
    return RunBinary(binary.c_str(), Out(&board), board.environment_, "", Output::kCaptured,
                     arguments,
                     {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  };
  RunResult first = run_as_nobody({});
  if (first.console.rfind(kBannerLines, 0) != 0) {
    GTEST_SKIP() << "the binary cannot be run as nobody from here (status " << first.status << ")";
  }
  ASSERT_EQ(first.status, 0) << first.errors;
  const std::string menu = Out(&board) + "/KRO!1.001";
  ASSERT_EQ(chown(menu.c_str(), 65534, 2345), 0);
  const Tree earlier = TreeOf(Out(&board));
  RunResult check = run_as_nobody({"--check"});
  EXPECT_NE(check.errors.find("(0 new, 1 replaced, 4 unchanged)"), std::string::npos)
      << check.errors;
  RunResult second = run_as_nobody({});
  ASSERT_EQ(second.status, 0) << second.errors;
  const Tree now = TreeOf(Out(&board));
  for (const auto& [name, state] : earlier) {
    if (name == "KRO!1.001") continue;
    EXPECT_EQ(now.at(name), state) << name;
  }
  EXPECT_EQ(now.at("KRO!1.001").bytes, earlier.at("KRO!1.001").bytes);
  EXPECT_NE(now.at("KRO!1.001").inode, earlier.at("KRO!1.001").inode);
  EXPECT_EQ(now.at("KRO!1.001").owner, 65534u);
  EXPECT_EQ(now.at("KRO!1.001").group, 65534u);
}

}  // namespace
