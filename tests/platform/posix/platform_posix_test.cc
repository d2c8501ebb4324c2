// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/platform_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dos/checked_io.h"
#include "host_fixture.h"
#include "listing_order.h"
#include "platform/host_platform.h"
#include "platform/posix/dos_path_posix.h"
#include "platform/posix/open_input_posix.h"
#include "platform/posix/output_dir_posix.h"
#include "platform/posix/posix_error.h"
#include "run/jobs.h"
#include "status_failures.h"

namespace {

// Runs in a scratch directory with drive C: mapped to its "c" folder.
class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::create_directories(scratch_ / "c");
    std::filesystem::create_directories(scratch_ / "out");
    setenv("KROVEVE_DRIVE_C", (scratch_ / "c").c_str(), 1);
    unsetenv("KROVEVE_DRIVE_Q");
    std::filesystem::current_path(scratch_ / "out");
    platform_.Start();
    platform_.ReserveOutputs(kMostOutputs);  // as a run of the program does
  }
  void TearDown() override {
    platform_.AbandonOpenFiles();
    std::filesystem::current_path(old_cwd_);
    unsetenv("KROVEVE_DRIVE_C");
  }
  DosError ReadAll(const std::string& name, std::string* contents) {
    FileHandle handle;
    DosError error = platform_.OpenRead(DosName(name), &handle);
    if (error != kDosOk) return error;
    char buffer[256];
    std::uint32_t got = 0;
    contents->clear();
    do {
      EXPECT_EQ(platform_.Read(handle, buffer, sizeof buffer, &got), kDosOk);
      contents->append(buffer, got);
    } while (got > 0);
    return platform_.Close(handle);
  }
  DosError WriteFile(const std::string& name, const std::string& contents) {
    FileHandle handle;
    DosError error = platform_.Create(DosName(name), &handle);
    if (error != kDosOk) return error;
    EXPECT_EQ(WriteAll(&platform_, handle, contents.data(), contents.size()), kDosOk);
    error = platform_.Close(handle);
    return error != kDosOk ? error : PutInPlace();
  }
  // Puts the finished files in place, as a run that has succeeded does.
  DosError PutInPlace() {
    DosName failed;
    return platform_.PutFilesInPlace(&failed);
  }
  std::vector<std::string> OutFiles() {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(scratch_ / "out")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDirectory scratch_;
  std::filesystem::path old_cwd_;
  PosixPlatform platform_;
};

struct NameCase {
  const char* label;
  std::string dos_name;
  DosError error;
  std::string contents;
};

TEST_F(PosixPlatformTest, DosNamesMapToHostFiles) {
  WriteHostFile(scratch_ / "c/pcb/main/dir.lst", "lower");
  WriteHostFile(scratch_ / "c/pcb/main/Both", "mixed");
  WriteHostFile(scratch_ / "c/pcb/main/BOTH", "upper");
  WriteHostFile(scratch_ / "c/pcb/main/bOTH", "other");
  WriteHostFile(scratch_ / "c/pcb/main/exact", "exact");
  WriteHostFile(scratch_ / "c/pcb/main/EXACT", "EXACT");
  WriteHostFile(scratch_ / "out/local.txt", "here");
  WriteHostFile(scratch_ / "c/top", "top");
  WriteHostFile(scratch_ / "outside", "outside drive C");
  const std::vector<NameCase> cases = {
      {"upper-case backslash path", "C:\\PCB\\MAIN\\DIR.LST", kDosOk, "lower"},
      {"lower-case drive letter", "c:\\pcb\\main\\dir.lst", kDosOk, "lower"},
      {"mixed separators", "C:/PCB\\MAIN/DIR.LST", kDosOk, "lower"},
      {"doubled separators", "C:\\\\PCB\\\\MAIN\\DIR.LST", kDosOk, "lower"},
      {"dot dot", "C:\\PCB\\MAIN\\..\\MAIN\\DIR.LST", kDosOk, "lower"},
      {"drive without separator", "C:TOP", kDosOk, "top"},
      {"first variant in byte order", "C:\\PCB\\MAIN\\both", kDosOk, "upper"},
      {"exact name wins", "C:\\PCB\\MAIN\\exact", kDosOk, "exact"},
      {"relative to the current directory", "LOCAL.TXT", kDosOk, "here"},
      {"missing file", "C:\\PCB\\MAIN\\NONE", kDosFileNotFound, ""},
      {"missing directory", "C:\\PCB\\NONE\\DIR.LST", kDosPathNotFound, ""},
      {"file used as directory", "C:\\TOP\\DIR.LST", kDosPathNotFound, ""},
      {"unmapped drive", "Q:\\PCB\\DIR.LST", kDosInvalidDrive, ""},
      {"directory as a file", "C:\\PCB", kDosAccessDenied, ""},
      {"a NUL ends the name", std::string("C:\\PCB\\MAIN\\DIR.LST\0junk", 25), kDosOk, "lower"},
      {"dot dot stops at the drive's root", "C:\\..\\..\\TOP", kDosOk, "top"},
      {"dot dot cannot reach out of the drive", "C:\\..\\OUTSIDE", kDosFileNotFound, ""},
      {"dots inside a path", "C:\\PCB\\.\\MAIN\\..\\..\\TOP", kDosOk, "top"},
      {"a relative name may climb from the current directory", "..\\OUTSIDE", kDosOk,
       "outside drive C"},
      {"a device is no file", "/dev/null", kDosAccessDenied, ""},
  };
  for (const NameCase& c : cases) {
    std::string contents;
    EXPECT_EQ(ReadAll(c.dos_name, &contents), c.error) << c.label;
    if (c.error == kDosOk) {
      EXPECT_EQ(contents, c.contents) << c.label;
    }
  }
}

TEST_F(PosixPlatformTest, RememberedDirectoryLearnsTheFilesCreatedInIt) {
  WriteHostFile(scratch_ / "c/pcb/one", "1");
  std::string contents;
  // Both looked up in another case: C:\PCB is read and remembered.
  EXPECT_EQ(ReadAll("C:\\PCB\\ONE", &contents), kDosOk);
  EXPECT_EQ(ReadAll("C:\\PCB\\TWO", &contents), kDosFileNotFound);
  EXPECT_EQ(WriteFile("C:\\PCB\\two", "2"), kDosOk);
  EXPECT_EQ(ReadAll("C:\\PCB\\TWO", &contents), kDosOk);
  EXPECT_EQ(contents, "2");
  // The case variant created replaces the same file next time.
  EXPECT_EQ(WriteFile("C:\\PCB\\Two", "3"), kDosOk);
  EXPECT_EQ(ReadHostFile(scratch_ / "c/pcb/two"), "3");
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "c/pcb/Two"));
}

// The run's own directory is read once: what the run changes there since
// shows all the same. An output put in place is found in another letter
// case; a stale output the run removed is gone, told as a missing name.
TEST_F(PosixPlatformTest, TheRunsOwnDirectoryShowsWhatTheRunChangedThere) {
  platform_.SetOutputNames([](std::string_view name) { return name.rfind("KRO!", 0) == 0; });
  WriteHostFile(scratch_ / "out/Sub/x.txt", "x");
  WriteHostFile(scratch_ / "out/KRO!1.001", "stale");
  std::string contents;
  ASSERT_EQ(ReadAll("SUB\\X.TXT", &contents), kDosOk);  // the directory is read here
  ASSERT_EQ(ReadAll("kro!1.001", &contents), kDosOk);
  EXPECT_EQ(contents, "stale");
  ASSERT_EQ(WriteFile("KRO!1.000", "new"), kDosOk);
  EXPECT_EQ(platform_.FinalStepReport().stale, std::vector<std::string>{"KRO!1.001"});
  ASSERT_EQ(ReadAll("kro!1.000", &contents), kDosOk);
  EXPECT_EQ(contents, "new");
  EXPECT_EQ(ReadAll("kro!1.001", &contents), kDosFileNotFound);
  NameFacts facts;
  platform_.ExamineName(DosName("kro!1.001"), &facts);
  EXPECT_EQ(facts.missing.view(), "kro!1.001") << facts.path.view();
}

// A status read that fails is a failure of the search, listing or read that
// needs it, with the machine's error: never a directory taken for the run's
// own, which would show the run's pending outputs in another's summary or
// read the earlier file for the run's own output.
TEST_F(PosixPlatformTest, AStatusReadThatFailsIsAFailureNeverAGuess) {
  setenv("KROVEVE_DRIVE_D", scratch_.path().c_str(), 1);
  platform_.Start();
  WriteHostFile(scratch_ / "c/files/a.zip", "12");
  WriteHostFile(scratch_ / "c/pcb/dir.lst", "list");
  WriteHostFile(scratch_ / "out/files/b.zip", "345");
  WriteHostFile(scratch_ / "out/KRO!1.000", "earlier");
  FileHandle handle;
  ASSERT_EQ(platform_.Create(DosName("KRO!1.000"), &handle), kDosOk);
  ASSERT_EQ(WriteAll(&platform_, handle, "new", 3), kDosOk);
  ASSERT_EQ(platform_.Close(handle), kDosOk);  // pending: not in place yet

  // What each shows while every status read answers.
  auto search = [this](const char* pattern, std::vector<std::string>* names) {
    SearchRecord record;
    names->clear();
    DosError error = platform_.FindFirst(DosName(pattern), &record);
    for (; error == kDosOk; error = platform_.FindNext(&record)) {
      names->emplace_back(record.name.view());
    }
    platform_.FindClose(&record);
    return error == kDosNoMoreFiles ? kDosOk : error;
  };
  std::vector<std::string> names;
  ASSERT_EQ(search("C:\\FILES\\*.*", &names), kDosOk);
  EXPECT_EQ(std::count(names.begin(), names.end(), "KRO!1.000"), 0);
  std::string contents;
  ASSERT_EQ(ReadAll("D:\\OUT\\KRO!1.000", &contents), kDosOk);
  EXPECT_EQ(contents, "new");

  const struct {
    const char* label;
    std::string failing;  // the directory whose status reads fail
    StatusRead read;
    const char* pattern;  // searched, else `read_name` read
    const char* read_name;
  } kCases[] = {
      {"a download directory's search", scratch_ / "c/files", StatusRead::kByDescriptor,
       "C:\\FILES\\*.*", nullptr},
      {"one below the run's own", scratch_ / "out/files", StatusRead::kByDescriptor, "FILES\\*.*",
       nullptr},
      {"the run's own", scratch_ / "out", StatusRead::kByDescriptor, "*.*", nullptr},
      {"a listing looked up in another case", scratch_ / "c/pcb", StatusRead::kByDescriptor,
       nullptr, "C:\\PCB\\DIR.LST"},
      {"an output read by another name", scratch_ / "out", StatusRead::kByName, nullptr,
       "D:\\OUT\\KRO!1.000"},
  };
  for (const auto& c : kCases) {
    for (int error_number : {EIO, ENOSPC, EMFILE, ENOMEM}) {
      StatusFailureScope failing(c.failing, c.read, error_number);
      const DosError error =
          c.pattern != nullptr ? search(c.pattern, &names) : ReadAll(c.read_name, &contents);
      EXPECT_EQ(error, PosixError(error_number)) << c.label << ", errno " << error_number;
    }
  }
  unsetenv("KROVEVE_DRIVE_D");
}

// More directories than are remembered at once, each visited twice with
// others in between: whatever was let go, every name still resolves to its
// own file.
TEST_F(PosixPlatformTest, ForgottenDirectoriesAreReadAgain) {
  const int kDirectories = 300;
  for (int i = 0; i < kDirectories; ++i) {
    WriteHostFile(scratch_ / ("c/d" + std::to_string(i) + "/f.txt"), std::to_string(i));
  }
  for (int round = 0; round < 2; ++round) {
    for (int step = 0; step < kDirectories; ++step) {
      int i = (step * 7 + round * 13) % kDirectories;  // 7 and 300 share no factor
      std::string contents;
      ASSERT_EQ(ReadAll("C:\\D" + std::to_string(i) + "\\F.TXT", &contents), kDosOk) << i;
      EXPECT_EQ(contents, std::to_string(i));
    }
  }
}

TEST_F(PosixPlatformTest, DirectoriesTooLargeToRememberAreSearchedAlike) {
  // More entries than are remembered: looked up in one pass each time, with
  // the same choice among case variants.
  std::filesystem::create_directories(scratch_ / "c/big");
  for (int i = 0; i < 70000; ++i) {
    std::string name = scratch_ / ("c/big/f" + std::to_string(i));
    close(open(name.c_str(), O_WRONLY | O_CREAT, 0644));
  }
  WriteHostFile(scratch_ / "c/big/Both", "mixed");
  WriteHostFile(scratch_ / "c/big/BOTH", "upper");
  WriteHostFile(scratch_ / "c/big/exact", "exact");
  WriteHostFile(scratch_ / "c/big/EXACT", "EXACT");
  WriteHostFile(scratch_ / "c/big/sub/file", "below");
  for (int round = 0; round < 2; ++round) {
    std::string contents;
    ASSERT_EQ(ReadAll("C:\\BIG\\both", &contents), kDosOk);
    EXPECT_EQ(contents, "upper");
    ASSERT_EQ(ReadAll("C:\\BIG\\exact", &contents), kDosOk);
    EXPECT_EQ(contents, "exact");
    ASSERT_EQ(ReadAll("C:\\BIG\\SUB\\FILE", &contents), kDosOk);
    EXPECT_EQ(contents, "below");
    EXPECT_EQ(ReadAll("C:\\BIG\\NONE", &contents), kDosFileNotFound);
    EXPECT_EQ(ReadAll("C:\\BIG\\NONE\\FILE", &contents), kDosPathNotFound);
  }
}

TEST_F(PosixPlatformTest, ACaseVariantInALargeDirectoryDoesNotDependOnTheListingOrder) {
  // ext4 happened to list the variant byte order picks first; any order a
  // file system may give must pick it, in a directory too large to keep as
  // in one that is kept. The exact name wins over a twin smaller in byte
  // order, whether it is met before the twin or after.
  for (const char* directory : {"big", "small"}) {
    const int files = std::string(directory) == "big" ? 70000 : 10;
    std::filesystem::create_directories(scratch_ / ("c/" + std::string(directory)));
    for (int i = 0; i < files; ++i) {
      std::string name = scratch_ / ("c/" + std::string(directory) + "/f" + std::to_string(i));
      close(open(name.c_str(), O_WRONLY | O_CREAT, 0644));
    }
    for (const char* variant : {"bOTH", "Both", "BOTH", "boTH", "exact", "EXACT"}) {
      WriteHostFile(scratch_ / ("c/" + std::string(directory) + "/" + variant), variant);
    }
  }
  const struct {
    ListingOrder order;
    unsigned seed;
  } kOrders[] = {{ListingOrder::kAsListed, 0},
                 {ListingOrder::kReversed, 0},
                 {ListingOrder::kShuffled, 1},
                 {ListingOrder::kShuffled, 2},
                 {ListingOrder::kShuffled, 3}};
  for (const auto& order : kOrders) {
    SCOPED_TRACE(static_cast<int>(order.order) * 10 + static_cast<int>(order.seed));
    ListingOrderScope scope(order.order, order.seed);
    PosixPlatform platform;  // nothing remembered from the order before
    platform.Start();
    const struct {
      const char* name;
      const char* file;
    } kLookUps[] = {{"C:\\BIG\\both", "BOTH"},
                    {"C:\\SMALL\\both", "BOTH"},
                    {"C:\\BIG\\exact", "exact"},
                    {"C:\\SMALL\\exact", "exact"}};
    for (const auto& [name, file] : kLookUps) {
      FileHandle handle;
      ASSERT_EQ(platform.OpenRead(DosName(name), &handle), kDosOk) << name;
      char buffer[16];
      std::uint32_t got = 0;
      EXPECT_EQ(platform.Read(handle, buffer, sizeof buffer, &got), kDosOk);
      EXPECT_EQ(std::string(buffer, got), file) << name;
      EXPECT_EQ(platform.Close(handle), kDosOk);
    }
  }
}

// Under a descriptor limit, the readers get what is left once the run's own
// handles and the directories held open are counted: every one of their
// descriptors opens, with all the run's and all those held in use at once.
TEST_F(PosixPlatformTest, TheReadersDescriptorsLeaveRoomForTheHeldDirectories) {
  // The test's own limit comes back however the test ends.
  struct SavedLimit {
    SavedLimit() { getrlimit(RLIMIT_NOFILE, &limit); }
    ~SavedLimit() { setrlimit(RLIMIT_NOFILE, &limit); }
    struct rlimit limit;
  } saved_limit;
  const struct rlimit saved = saved_limit.limit;
  const std::size_t held = VerifiedDirectories::kMaxHeld;
  for (std::size_t i = 0; i < held; ++i) {
    std::filesystem::create_directories(scratch_ / ("out/dl/d" + std::to_string(i) + "/a"));
  }
  struct stat own;
  ASSERT_EQ(stat(".", &own), 0);
  for (rlim_t limit : {rlim_t{1024}, rlim_t{2000}}) {  // the tightest that holds directories
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) {
      GTEST_SKIP() << "the hard limit on descriptors is under " << limit;
    }
    struct rlimit tight = saved;
    tight.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    PosixPlatform platform;
    platform.Start();
    const unsigned searches = platform.ConcurrentSearchLimit(kRunHandles);
    EXPECT_GT(searches, 0u);
    // The run's handles, the test's own among them.
    std::vector<int> open_now;
    for (std::size_t in_use = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                            std::filesystem::directory_iterator{});
         in_use < kRunHandles; ++in_use) {
      open_now.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
      ASSERT_GE(open_now.back(), 0);
    }
    {
      VerifiedDirectories verified;
      for (std::size_t i = 0; i < held; ++i) {
        bool below = false;
        const int fd = OpenInputDirectory("./dl/d" + std::to_string(i) + "/a", DirectoryKeyOf(own),
                                          &below, &verified);
        ASSERT_GE(fd, 0) << i;
        close(fd);
      }
      // Each search holds a directory, and its look-up may open one more.
      std::size_t refused = 0;
      for (unsigned i = 0; i < 2 * searches; ++i) {
        const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
          ++refused;
        } else {
          open_now.push_back(fd);
        }
      }
      EXPECT_EQ(refused, 0u) << searches << " searches";
    }
    for (int fd : open_now) close(fd);
  }
}

TEST_F(PosixPlatformTest, RootedNameIsUnderTheCurrentDrive) {
  WriteHostFile(scratch_ / "c/pcb/x.dat", "on c");
  std::string contents;
  // The current directory is outside every mapped drive: "\" is the host root.
  std::string host_rooted = scratch_ / "c/pcb/x.dat";
  EXPECT_EQ(ReadAll(host_rooted, &contents), kDosOk);
  // Inside drive C: "\PCB" is C:\PCB.
  std::filesystem::create_directories(scratch_ / "c/work");
  std::filesystem::current_path(scratch_ / "c/work");
  PosixPlatform inside;
  inside.Start();
  FileHandle handle;
  ASSERT_EQ(inside.OpenRead(DosName("\\PCB\\X.DAT"), &handle), kDosOk);
  inside.Close(handle);
}

TEST_F(PosixPlatformTest, APathLeadsThroughTheRunsDirectoryHoweverItsDriveIsSpelled) {
  // A drive root in the run's directory spelled with `.`, `..`, `//` or
  // through a link was taken for one elsewhere: its links were followed.
  std::filesystem::create_directories(scratch_ / "out/d/sub");
  std::filesystem::create_directories(scratch_ / "c/pcb");
  std::filesystem::create_directory_symlink(scratch_ / "out/d", scratch_ / "d-link");
  std::filesystem::create_directory_symlink(scratch_ / "out/d/sub", scratch_ / "sub-link");
  const std::string scratch = scratch_.path();
  const struct {
    std::string drive_d;
    std::string name;
    bool leads;
  } kCases[] = {
      {scratch + "/out/d", "D:\\SUB", true},       {scratch + "/out/./d", "D:\\SUB", true},
      {scratch + "/out//d", "D:\\", true},         {scratch + "/./out/d", "D:\\SUB", true},
      {scratch + "//out/d/", "D:\\", true},        {scratch + "/c/../out/d", "D:\\SUB", true},
      {scratch + "/sub-link/..", "D:\\SUB", true}, {scratch + "/d-link", "D:\\", true},
      {scratch + "/./", "D:\\OUT\\D", true},       {scratch + "//c/..//out", "D:\\", true},
      {scratch + "/./c", "D:\\PCB", false},        {scratch + "//c/", "D:\\", false},
      {scratch + "/out/../c", "D:\\PCB", false},   {scratch + "/./", "D:\\C\\PCB", false},
      {scratch + "/./", "D:\\OUTER", false},
  };
  for (const auto& c : kCases) {
    setenv("KROVEVE_DRIVE_D", c.drive_d.c_str(), 1);
    DosPathMapper mapper;
    mapper.Start();
    std::string path;
    ASSERT_EQ(mapper.Map(c.name, PathUse::kCreate, &path), kDosOk) << c.drive_d;
    EXPECT_EQ(mapper.MayLeadThroughWorking(path), c.leads) << c.drive_d << " " << c.name;
  }
  unsetenv("KROVEVE_DRIVE_D");
  DosPathMapper mapper;
  mapper.Start();
  // A relative path starts in the run's directory.
  EXPECT_TRUE(mapper.MayLeadThroughWorking("../out"));
}

TEST_F(PosixPlatformTest, TheLockWaitLastsItsWholeSeconds) {
  // Not whole seconds of the clock compared: a wait of 1 s would give up
  // after 0.05 to 1 s, as soon as the clock's second turned; nor readings
  // cut to the millisecond, where it ended up to 1 ms short.
  const std::string out = scratch_ / "out";
  int holder = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  using std::chrono::milliseconds;
  const struct {
    const char* wait;
    std::chrono::nanoseconds at_least;
    std::chrono::nanoseconds below;
  } kCases[] = {{"0", milliseconds(0), milliseconds(500)},
                {"1", milliseconds(1000), milliseconds(1800)}};
  // Pauses that end on time: the slack of each of the wait's pauses (50 us
  // by default) adds up to more than the millisecond a cut reading loses.
  const int slack = prctl(PR_GET_TIMERSLACK);
  ASSERT_EQ(prctl(PR_SET_TIMERSLACK, 1UL), 0);
  for (const auto& c : kCases) {
    setenv("KROVEVE_LOCK_WAIT", c.wait, 1);
    // Start half-way through a second of the monotonic clock, where whole
    // seconds compared give up after half the wait, and just before its
    // millisecond turns, where a reading cut to the millisecond loses most.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long to_start = (1500900000L - now.tv_nsec) % 1000000000L;
    timespec pause{0, to_start};
    nanosleep(&pause, nullptr);
    OutputDirectories directories;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(directories.Take(out + "/KRO!TBLE"), kDosLockViolation) << c.wait;
    // In the clock's own ticks, the wait's own clock: a reading cut to the
    // millisecond would pass a wait that ended short.
    const std::chrono::nanoseconds waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, c.at_least) << c.wait;
    EXPECT_LT(waited, c.below) << c.wait;
  }
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack));
  unsetenv("KROVEVE_LOCK_WAIT");
  close(holder);
}

TEST_F(PosixPlatformTest, CreatedFilesReplaceWholeOnClose) {
  WriteHostFile(scratch_ / "out/KRO!TBLE", "old");
  chmod((scratch_ / "out/KRO!TBLE").c_str(), 0640);
  FileHandle handle;
  ASSERT_EQ(platform_.Create(DosName("KRO!TBLE"), &handle), kDosOk);
  ASSERT_EQ(WriteAll(&platform_, handle, "new", 3), kDosOk);
  EXPECT_EQ(ReadHostFile(scratch_ / "out/KRO!TBLE"), "old");  // not yet
  ASSERT_EQ(platform_.Close(handle), kDosOk);
  // Finished: the run reads it new, the directory holds it old.
  std::string seen;
  EXPECT_EQ(ReadAll("KRO!TBLE", &seen), kDosOk);
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(ReadAll("kro!tble", &seen), kDosOk);
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(ReadHostFile(scratch_ / "out/KRO!TBLE"), "old");
  ASSERT_EQ(PutInPlace(), kDosOk);
  EXPECT_EQ(ReadHostFile(scratch_ / "out/KRO!TBLE"), "new");
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "out/KRO!TBLE").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"KRO!TBLE"});
}

// The identity and modification time of a host file, to tell a file left
// in place from one replaced.
std::string Identity(const std::filesystem::path& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return "<none>";
  return std::to_string(status.st_ino) + "@" + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec);
}

// An output that repeats its earlier file, bytes and attributes, leaves that
// file alone; any difference replaces it.
TEST_F(PosixPlatformTest, AnOutputThatRepeatsItsEarlierFileLeavesItInPlace) {
  struct Case {
    const char* label;
    std::string earlier;
    mode_t mode;
    std::string written;
    bool stays;
  };
  const Case cases[] = {
      {"the same bytes", "same\r\n", 0640, "same\r\n", true},
      {"the same bytes, empty", "", 0644, "", true},
      {"one byte more", "same\r\n", 0644, "same\r\nx", false},
      {"one byte less", "same\r\n", 0644, "same\r", false},
      {"another byte", "same\r\n", 0644, "sane\r\n", false},
      // The run never writes an execute bit: the mode would change.
      {"the same bytes, executable", "same\r\n", 0755, "same\r\n", false},
  };
  const std::filesystem::path target = scratch_ / "out/KRO!1.000";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(target);
    WriteHostFile(target, c.earlier);
    chmod(target.c_str(), c.mode);
    const std::string before = Identity(target);
    FileHandle handle;
    ASSERT_EQ(platform_.Create(DosName("KRO!1.000"), &handle), kDosOk);
    ASSERT_EQ(WriteAll(&platform_, handle, c.written.data(), c.written.size()), kDosOk);
    ASSERT_EQ(platform_.Close(handle), kDosOk);
    // The run reads the output as written, whichever file holds it.
    std::string seen;
    EXPECT_EQ(ReadAll("kro!1.000", &seen), kDosOk);
    EXPECT_EQ(seen, c.written);
    ASSERT_EQ(PutInPlace(), kDosOk);
    EXPECT_EQ(ReadHostFile(target), c.written);
    EXPECT_EQ(Identity(target) == before, c.stays);
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, c.stays ? c.mode : c.mode & 0666);
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"KRO!1.000"});
  }
}

// A step that fails part way takes back every swap it made: the earlier
// files are as they were, the new ones are gone, and no temporary is left.
TEST_F(PosixPlatformTest, AFailureInTheFinalStepTakesBackEverySwap) {
  const std::vector<std::string> names = {"KRO!1.000", "KRO!1.001", "KRO!1.002", "KRO!TBLE"};
  std::map<std::string, std::string> before;
  for (const std::string& name : names) {
    if (name == "KRO!1.001") continue;  // new in this run
    WriteHostFile(scratch_ / ("out/" + name), "earlier " + name);
    before[name] = Identity(scratch_ / ("out/" + name));
  }
  for (const std::string& name : names) {
    FileHandle handle;
    ASSERT_EQ(platform_.Create(DosName(name), &handle), kDosOk);
    const std::string contents = "new " + name;
    ASSERT_EQ(WriteAll(&platform_, handle, contents.data(), contents.size()), kDosOk);
    ASSERT_EQ(platform_.Close(handle), kDosOk);
  }
  // A directory put at the third name meanwhile refuses its swap.
  std::filesystem::remove(scratch_ / "out/KRO!1.002");
  std::filesystem::create_directories(scratch_ / "out/KRO!1.002/inside");
  DosName failed;
  EXPECT_EQ(platform_.PutFilesInPlace(&failed), kDosAccessDenied);
  EXPECT_EQ(failed.view(), "KRO!1.002");
  platform_.AbandonOpenFiles();
  EXPECT_EQ(ReadHostFile(scratch_ / "out/KRO!1.000"), "earlier KRO!1.000");
  EXPECT_EQ(Identity(scratch_ / "out/KRO!1.000"), before["KRO!1.000"]);
  EXPECT_EQ(ReadHostFile(scratch_ / "out/KRO!TBLE"), "earlier KRO!TBLE");
  EXPECT_TRUE(std::filesystem::is_directory(scratch_ / "out/KRO!1.002/inside"));
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"KRO!1.000", "KRO!1.002", "KRO!TBLE"}));
  EXPECT_TRUE(platform_.FinalStepReport().left.empty());
}

// What may happen to the real name while its new file is being written.
TEST_F(PosixPlatformTest, ReplacingCopesWithTheOldFileChangingMeanwhile) {
  const std::filesystem::path target = scratch_ / "out/KRO!1.000";
  FileHandle handle;

  // A reader of the old file (the lister on another node) reads it whole.
  WriteHostFile(target, "old contents");
  std::FILE* reader = std::fopen(target.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(WriteFile("KRO!1.000", "new"), kDosOk);
  char seen[32] = {};
  EXPECT_EQ(std::fread(seen, 1, sizeof seen - 1, reader), 12u);
  std::fclose(reader);
  EXPECT_EQ(std::string(seen), "old contents");
  EXPECT_EQ(ReadHostFile(target), "new");

  // Removed meanwhile: the new file still takes the name.
  ASSERT_EQ(platform_.Create(DosName("KRO!1.000"), &handle), kDosOk);
  ASSERT_EQ(WriteAll(&platform_, handle, "newer", 5), kDosOk);
  std::filesystem::remove(target);
  EXPECT_EQ(platform_.Close(handle), kDosOk);
  EXPECT_EQ(PutInPlace(), kDosOk);
  EXPECT_EQ(ReadHostFile(target), "newer");

  // A directory put there meanwhile stays, as a rename over it is refused.
  ASSERT_EQ(platform_.Create(DosName("KRO!1.000"), &handle), kDosOk);
  std::filesystem::remove(target);
  std::filesystem::create_directories(target / "inside");
  EXPECT_EQ(platform_.Close(handle), kDosOk);
  EXPECT_EQ(PutInPlace(), kDosAccessDenied);
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"KRO!1.000"});
}

TEST_F(PosixPlatformTest, AbandonedCreateLeavesTheOldFileAndNoTemporary) {
  WriteHostFile(scratch_ / "out/KRO!1.000", "old");
  FileHandle handle;
  ASSERT_EQ(platform_.Create(DosName("KRO!1.000"), &handle), kDosOk);
  ASSERT_EQ(WriteAll(&platform_, handle, "half", 4), kDosOk);
  platform_.AbandonOpenFiles();
  EXPECT_EQ(ReadHostFile(scratch_ / "out/KRO!1.000"), "old");
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"KRO!1.000"});
}

TEST_F(PosixPlatformTest, CreateReusesACaseVariantAndRefusesReadOnly) {
  WriteHostFile(scratch_ / "out/kro!tble", "old");
  EXPECT_EQ(WriteFile("KRO!TBLE", "new"), kDosOk);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"kro!tble"});
  EXPECT_EQ(ReadHostFile(scratch_ / "out/kro!tble"), "new");

  // Refused even as root, where the OS alone would let it be written.
  chmod((scratch_ / "out/kro!tble").c_str(), 0444);
  EXPECT_EQ(WriteFile("KRO!TBLE", "again"), kDosAccessDenied);
  EXPECT_EQ(ReadHostFile(scratch_ / "out/kro!tble"), "new");
  std::filesystem::create_directories(scratch_ / "out/KRO!1.000");
  EXPECT_EQ(WriteFile("KRO!1.000", "x"), kDosAccessDenied);
  EXPECT_EQ(WriteFile("C:\\NONE\\KRO!TBLE", "x"), kDosPathNotFound);
  EXPECT_EQ(WriteFile("Q:KRO!TBLE", "x"), kDosInvalidDrive);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"KRO!1.000", "kro!tble"}));
}

TEST_F(PosixPlatformTest, ShortDirListReadIsReported) {
  WriteHostFile(scratch_ / "c/short", std::string(50, 'x'));
  FileHandle handle;
  ASSERT_EQ(platform_.OpenRead(DosName("C:\\SHORT"), &handle), kDosOk);
  std::uint64_t size = 0;
  EXPECT_EQ(platform_.FileSize(handle, &size), kDosOk);
  EXPECT_EQ(size, 50u);
  char buffer[96];
  EXPECT_EQ(ReadExact(&platform_, handle, buffer, 96), kDosShortRead);
  platform_.Close(handle);
}

struct Found {
  std::string name;
  int attribute;
  std::uint64_t size;
  bool operator==(const Found& other) const {
    return name == other.name && attribute == other.attribute && size == other.size;
  }
};

std::vector<Found> Search(Platform* platform, const std::string& pattern, DosError* first) {
  std::vector<Found> found;
  SearchRecord record;
  DosError error = platform->FindFirst(DosName(pattern), &record);
  *first = error;
  while (error == kDosOk) {
    found.push_back({std::string(record.name.view()), record.attribute, record.size});
    error = platform->FindNext(&record);
  }
  platform->FindClose(&record);
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.name < b.name; });
  return found;
}

TEST_F(PosixPlatformTest, DirectorySearchReportsAsDosDoes) {
  WriteHostFile(scratch_ / "c/files/games/doom.zip", std::string(1234, 'x'));
  WriteHostFile(scratch_ / "c/files/games/Files.bbs", "ab");
  WriteHostFile(scratch_ / "c/files/games/files1.txt", "abc");
  WriteHostFile(scratch_ / "c/files/games/.hidden", "abcd");
  WriteHostFile(scratch_ / "c/files/games/readme", "abcde");
  std::filesystem::create_directories(scratch_ / "c/files/games/sub");
  chmod((scratch_ / "c/files/games/readme").c_str(), 0444);
  std::filesystem::create_symlink("doom.zip", scratch_ / "c/files/games/link.zip");
  std::filesystem::create_symlink("nowhere", scratch_ / "c/files/games/dangling");

  DosError first;
  std::vector<Found> all = Search(&platform_, "C:\\FILES\\GAMES\\*.*", &first);
  EXPECT_EQ(first, kDosOk);
  EXPECT_EQ(all, (std::vector<Found>{{".", kAttrDirectory, 0},
                                     {"..", kAttrDirectory, 0},
                                     {".HIDDEN", kAttrArchive | kAttrHidden, 4},
                                     {"DOOM.ZIP", kAttrArchive, 1234},
                                     {"FILES.BBS", kAttrArchive, 2},
                                     {"FILES1.TXT", kAttrArchive, 3},
                                     {"LINK.ZIP", kAttrArchive, 1234},
                                     {"README", kAttrArchive | kAttrReadOnly, 5},
                                     {"SUB", kAttrDirectory, 0}}));
  std::vector<Found> prefixed = Search(&platform_, "C:\\FILES\\GAMES\\FILES*.*", &first);
  EXPECT_EQ(prefixed,
            (std::vector<Found>{{"FILES.BBS", kAttrArchive, 2}, {"FILES1.TXT", kAttrArchive, 3}}));
  // A path without its closing separator is a prefix pattern in its parent.
  std::vector<Found> parent = Search(&platform_, "C:\\FILES\\GAM*.*", &first);
  EXPECT_EQ(parent, (std::vector<Found>{{"GAMES", kAttrDirectory, 0}}));
  Search(&platform_, "C:\\FILES\\NONE\\*.*", &first);
  EXPECT_EQ(first, kDosPathNotFound);
  Search(&platform_, "Q:\\*.*", &first);
  EXPECT_EQ(first, kDosInvalidDrive);
  Search(&platform_, "C:\\FILES\\GAMES\\*.XYZ", &first);
  EXPECT_EQ(first, kDosNoMoreFiles);
}

// A run pinned to some processors (taskset, a container's cpuset) counts
// those, so that its default thread count fits them.
TEST_F(PosixPlatformTest, OnlineProcessorsAreThoseTheRunMayUse) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(platform_.OnlineProcessors(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(platform_.OnlineProcessors(), static_cast<unsigned>(CPU_COUNT(&before)));
}

#ifdef __GLIBC__
// glibc gives each thread that allocates an arena of its own, tens of KiB of
// a run's peak each: the host's readers share one, with or without a
// memory limit.
TEST(HostPlatformTest, ReadersAllocateFromOneArena) {
  ReadAheadHost* read_ahead = nullptr;
  StartHostPlatform(nullptr, 0, &read_ahead);
  constexpr int kReaders = 8;
  std::mutex mutex;
  std::condition_variable all_allocated;
  int allocated = 0;
  {
    std::vector<ReaderThread> readers;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(read_ahead->StartReader([&] {
        // Held until every reader has allocated: an arena a reader leaves
        // would be handed to the next one.
        std::unique_ptr<char[]> block(new char[1000]);
        block[0] = 1;
        std::unique_lock<std::mutex> lock(mutex);
        ++allocated;
        all_allocated.notify_all();
        all_allocated.wait(lock, [&] { return allocated == kReaders; });
      }));
    }
  }
  char* report = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&report, &size);
  ASSERT_NE(out, nullptr);
  malloc_info(0, out);
  std::fclose(out);
  const std::string text(report, size);
  std::free(report);
  std::size_t heaps = 0;
  for (std::size_t at = text.find("<heap nr="); at != std::string::npos;
       at = text.find("<heap nr=", at + 1)) {
    ++heaps;
  }
  EXPECT_EQ(heaps, 1u) << text.substr(0, 400);
}
#endif

}  // namespace
