// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/directory_summary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "dos/checked_io.h"
#include "dos/run_end.h"
#include "faulty_platform.h"
#include "run/dry_run_platform.h"
#include "tree_fixture.h"

namespace {

// The summary of `path` with the fixture's exclusions.
Text255 Summarise(TreeFixture& t, const BoundedText<30>& path) {
  // The request's fourth member, the cache, is left out here, so a call made through this helper
  // has to search the directory for itself.
  return SummariseDirectory(&t.fs, {path, t.settings.exclude_name, t.settings.exclude_ext}).text;
}

// Signed and unsigned arguments are treated differently: the signed value -5 gives an empty text,
// while the same 64 bits taken as unsigned would read 18,446,744,073,709,551,611. Groups are
// formed from the right, so 999 has no comma and 1000 is the first value with one.
TEST(FormatThousandsTest, GroupsOfThree) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {2147483647, "2,147,483,647"},
      {3221225472LL, "3,221,225,472"},
      {-5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value).view(), c.text) << c.value;
  // A total past the signed range is shown whole.
  EXPECT_EQ(FormatThousands(std::uint64_t{INT64_MAX} + 1).view(), "9,223,372,036,854,775,808");
  // With 20 digits and 6 commas, these 26 characters are the longest text a 64-bit value can give,
  // so the type returned must have room for them.
  EXPECT_EQ(FormatThousands(UINT64_MAX).view(), "18,446,744,073,709,551,615");
}

// One row pairs the entries a search hands out and the two exclusions with the line expected from
// them. An exclusion of "." matches nothing, not even a name without an extension: the row for the
// base name FILES has "." as its extension and still counts README, 40 + 80 = 120 bytes.
struct SummaryCase {
  const char* label;
  std::vector<VirtualEntry> entries;
  const char* exclude_name;
  const char* exclude_ext;
  std::string summary;
};

// Directories add to neither number, while hidden, system, read-only and volume entries add to
// both. An exclusion must equal the whole base name or extension: "FILES" drops FILES.BBS and
// FILES.TXT but keeps FILES1.BBS. The byte total is unsigned and stops at its largest value
// instead of wrapping: two files of 2^63 - 1 bytes make 2^64 - 2, the third passes the limit, and
// the 5 bytes of the fourth change nothing, though the file itself is still counted.
TEST(SummariseDirectoryTest, CountsFilesAndBytes) {
  const VirtualEntry files_bbs{"FILES.BBS", kAttrArchive, 10};
  const VirtualEntry files_txt{"FILES.TXT", kAttrArchive, 20};
  const VirtualEntry files1_bbs{"FILES1.BBS", kAttrArchive, 40};
  const VirtualEntry readme{"README", kAttrArchive, 80};
  const std::vector<SummaryCase> cases = {
      {"empty", {}, ".", ".", "0 Files, 0 bytes"},
      {"only directories",
       {{".", kAttrDirectory, 0}, {"..", kAttrDirectory, 0}, {"SUB", kAttrDirectory, 4096}},
       ".",
       ".",
       "0 Files, 0 bytes"},
      {"one file", {{"A.ZIP", kAttrArchive, 999}}, ".", ".", "1 Files, 999 bytes"},
      {"1,000 bytes", {{"A.ZIP", kAttrArchive, 1000}}, ".", ".", "1 Files, 1,000 bytes"},
      {"hidden, system, read-only, volume count",
       {{"H", kAttrHidden, 1},
        {"S", kAttrSystem, 2},
        {"R", kAttrReadOnly, 3},
        {"V", kAttrVolume, 4}},
       ".",
       ".",
       "4 Files, 10 bytes"},
      {"extension BBS",
       {files_bbs, files_txt, files1_bbs, readme},
       ".",
       "BBS",
       "2 Files, 100 bytes"},
      {"base name FILES",
       {files_bbs, files_txt, files1_bbs, readme},
       "FILES",
       ".",
       "2 Files, 120 bytes"},
      {"lower-case setting matches nothing", {files_bbs}, "files", "bbs", "1 Files, 10 bytes"},
      {"long names are cut to 8.3 before comparing",
       {{"FILESANDMORE.BBSX", kAttrArchive, 5}, {"LONGBASENAME", kAttrArchive, 6}},
       "FILESAND",
       ".",
       "1 Files, 6 bytes"},
      {"split at the first dot", {{"A.B.BBS", kAttrArchive, 5}}, ".", "B.B", "0 Files, 0 bytes"},
      {"over 2 GiB in full",
       {{"A", kAttrArchive, 1073741824},
        {"B", kAttrArchive, 1073741824},
        {"C", kAttrArchive, 1073741824}},
       ".",
       ".",
       "3 Files, 3,221,225,472 bytes"},
      {"a file over 4 GiB",
       {{"DVD.ISO", kAttrArchive, 5000000000ULL}},
       ".",
       ".",
       "1 Files, 5,000,000,000 bytes"},
      // The sum of sparse files overflowed a signed total: "2 Files,  bytes".
      {"sparse files past 2^63 bytes together",
       {{"A", kAttrArchive, 1ULL << 62}, {"B", kAttrArchive, INT64_MAX}},
       ".",
       ".",
       "2 Files, 13,835,058,055,282,163,711 bytes"},
      {"one file of the largest signed size",
       {{"A", kAttrArchive, INT64_MAX}},
       ".",
       ".",
       "1 Files, 9,223,372,036,854,775,807 bytes"},
      {"a total past 2^64 stays at its largest",
       {{"A", kAttrArchive, INT64_MAX},
        {"B", kAttrArchive, INT64_MAX},
        {"C", kAttrArchive, INT64_MAX},
        {"D", kAttrArchive, 5}},
       ".",
       ".",
       "4 Files, 18,446,744,073,709,551,615 bytes"},
      {"a size of 2^64 - 1 and one byte more",
       {{"A", kAttrArchive, UINT64_MAX}, {"B", kAttrArchive, 1}},
       ".",
       ".",
       "2 Files, 18,446,744,073,709,551,615 bytes"},
  };
  // A new fixture for each row keeps the exclusions and searches of one row out of the next.
  for (const SummaryCase& c : cases) {
    TreeFixture t;
    t.settings.exclude_name.Assign(c.exclude_name);
    t.settings.exclude_ext.Assign(c.exclude_ext);
    // The fake finds a search by its full pattern, so the key has to be the path given below with
    // "*.*" put straight after it.
    t.fs.searches["C:\\FILES\\*.*"] = c.entries;
    EXPECT_EQ(Summarise(t, BoundedText<30>("C:\\FILES\\")).view(), c.summary) << c.label;
    // The search must be closed again in every row, also where it hands out no entries at all.
    EXPECT_EQ(t.fs.open_searches, 0) << c.label;
  }
}

TEST(SummariseDirectoryTest, PatternIsThePathFollowedByStarDotStar) {
  TreeFixture t;
  t.fs.searches["C:\\FILES*.*"] = {{"FILES.TXT", kAttrArchive, 3}};
  t.fs.searches["*.*"] = {{"HERE", kAttrArchive, 4}};
  EXPECT_EQ(Summarise(t, BoundedText<30>("C:\\FILES")).view(), "1 Files, 3 bytes");
  EXPECT_EQ(Summarise(t, BoundedText<30>("")).view(), "1 Files, 4 bytes");
  EXPECT_EQ(Summarise(t, BoundedText<30>("C:\\MISSING\\")).view(), "0 Files, 0 bytes");
  EXPECT_EQ(t.fs.console, "");
}

// The same error can mean two things, depending on when it comes. A drive that is not ready when
// the search starts gives the summary of an empty directory, but after the first entry it ends the
// run. Errors that say nothing about the directory, such as too many open files, end the run even
// at the start.
TEST(SummariseDirectoryTest, OnlyAnAbsentDirectoryCountsNothing) {
  const struct {
    unsigned operation;
    DosError error;
    const char* summary;  // nullptr: the run ends with the error
  } cases[] = {
      {kFaultFindFirst, kDosFileNotFound, "0 Files, 0 bytes"},
      {kFaultFindFirst, kDosPathNotFound, "0 Files, 0 bytes"},
      {kFaultFindFirst, kDosAccessDenied, "0 Files, 0 bytes"},
      {kFaultFindFirst, kDosInvalidDrive, "0 Files, 0 bytes"},
      {kFaultFindFirst, kDosNotReady, "0 Files, 0 bytes"},
      {kFaultFindFirst, kDosTooManyOpenFiles, nullptr},
      {kFaultFindFirst, kDosNotEnoughMemory, nullptr},
      {kFaultFindFirst, kDosIoFailure, nullptr},
      // Once the search has started, counts cut short would be wrong ones.
      {kFaultFindNext, kDosNotReady, nullptr},
      {kFaultFindNext, kDosIoFailure, nullptr},
  };
  for (const auto& c : cases) {
    TreeFixture t;
    // Three entries leave something still to be read when the fault comes midway, so a summary of
    // the part already counted would be a wrong one.
    t.fs.searches["D\\*.*"] = {
        {"A", kAttrArchive, 1}, {"B", kAttrArchive, 2}, {"C", kAttrArchive, 4}};
    FaultyPlatform faulty(&t.fs);
    // Call 2 puts the FindNext fault after at least one entry has been handed out. A FindFirst
    // fault comes on call 1, before there is anything to count.
    faulty.FailCall(c.operation == kFaultFindNext ? 2 : 1, c.error, c.operation);
    std::string where = std::to_string(c.error) + (c.operation == kFaultFindNext ? " midway" : "");
    try {
      const BoundedText<30> path("D\\");
      Text255 summary =
          SummariseDirectory(&faulty, {path, t.settings.exclude_name, t.settings.exclude_ext}).text;
      // Reaching this line means that no RunEnd was thrown, which is right only for the rows that
      // have a summary.
      EXPECT_TRUE(c.summary != nullptr) << where << ": gave " << summary.view();
      // The guard is needed because a failed EXPECT_TRUE lets the test go on, and a string view
      // must not be compared with a null pointer.
      if (c.summary != nullptr) {
        EXPECT_EQ(summary.view(), c.summary) << where;
      }
    } catch (const RunEnd& end) {
      EXPECT_TRUE(c.summary == nullptr) << where;
      // The run's exit status is the DOS error code itself, and the place names the whole search
      // pattern, not just the path.
      EXPECT_EQ(end.status, c.error) << where;
      EXPECT_EQ(end.Place().view(), "searching D\\*.*") << where;
    }
    // Checked after both outcomes: a search that had already started must be closed too when the
    // exception leaves SummariseDirectory.
    EXPECT_EQ(t.fs.open_searches, 0) << where;
  }
}

}  // namespace

namespace {

// How many entries the searches of the fake have handed out.
int EntriesRead(const VirtualFileSystem& fs) { return fs.entries_read; }

// Counts are kept under the directory's identity and the name pattern, not under the path as
// spelled. The number of entries the fake has handed out tells a count taken from the cache (one
// entry read) from a full search (two entries here).
TEST(SummaryCacheTest, ADirectoryIsEnumeratedOncePerRunWhateverItsSpelling) {
  TreeFixture t;
  t.fs.searches["C:\\F\\ARC\\*.*"] = {{"A.ZIP", kAttrArchive, 10}, {"B.ZIP", kAttrArchive, 20}};
  t.fs.searches["C:\\LINK\\*.*"] = t.fs.searches["C:\\F\\ARC\\*.*"];
  // Gives both paths one identity, which is what lets the second spelling find the count of the
  // first.
  t.fs.same_directory["C:\\LINK\\"] = "C:\\F\\ARC\\";
  t.fs.searches["C:\\F\\ARC\\X*.*"] = {{"XA.ZIP", kAttrArchive, 5}};
  t.fs.searches["*.*"] = {{"KRO!1.000", kAttrArchive, 7}};
  SummaryCache cache;
  auto summarise = [&](const char* path) {
    const BoundedText<30> text(path);
    // The text belongs to a temporary result, so it is copied into a string before the end of the
    // statement destroys it.
    return std::string(
        SummariseDirectory(&t.fs, {text, t.settings.exclude_name, t.settings.exclude_ext, &cache})
            .text.view());
  };
  EXPECT_EQ(summarise("C:\\F\\ARC\\"), "2 Files, 30 bytes");
  const int after_first = EntriesRead(t.fs);
  // Another name of the same directory, as a link or another letter case is.
  // Only the first entry, which starting a search reads, is read again.
  EXPECT_EQ(summarise("C:\\LINK\\"), "2 Files, 30 bytes");
  EXPECT_EQ(EntriesRead(t.fs), after_first + 1);
  const BoundedText<30> arc("C:\\F\\ARC\\");
  // HoldsFiles goes through the same cache: it too reads one entry, the one that starts the
  // search.
  EXPECT_TRUE(HoldsFiles(&t.fs, {arc, t.settings.exclude_name, t.settings.exclude_ext, &cache}));
  EXPECT_EQ(EntriesRead(t.fs), after_first + 2);
  // Another name pattern in the same directory is a search of its own.
  EXPECT_EQ(summarise("C:\\F\\ARC\\X"), "1 Files, 5 bytes");
  EXPECT_EQ(EntriesRead(t.fs), after_first + 3);
  // The run's own directory changes as it goes: searched every time.
  EXPECT_EQ(summarise(""), "1 Files, 7 bytes");
  // A count kept from the call before would still say "1 Files, 7 bytes"; a new search gives 7 + 9
  // = 16.
  t.fs.searches["*.*"].push_back({"KRO!1.001", kAttrArchive, 9});
  EXPECT_EQ(summarise(""), "2 Files, 16 bytes");
}

// The run's outputs not yet in place show only in the summary of a
// directory known to be the run's own: one whose identity the host could
// not tell counts its own files alone, in a run and in a dry run.
TEST(SummariseDirectoryTest, PendingOutputsShowOnlyWhereTheDirectoryIsKnownToBeTheRunsOwn) {
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    TreeFixture t;
    t.fs.searches["C:\\F\\*.*"] = {{"A.ZIP", kAttrArchive, 10}, {"B.ZIP", kAttrArchive, 20}};
    // The run's own directory starts out empty, so whatever its summary counts can only come from
    // the pending output.
    t.fs.searches["*.*"] = {};
    DryRunPlatform dry_run(&t.fs);
    // The cast gives both branches a common type; pointers to two different derived classes would
    // not combine in one conditional expression.
    Platform* platform = dry ? static_cast<Platform*>(&dry_run) : &t.fs;
    auto summarise = [&](const char* path) {
      const BoundedText<30> directory(path);
      return std::string(
          SummariseDirectory(platform, {directory, t.settings.exclude_name, t.settings.exclude_ext})
              .text.view());
    };
    FileHandle handle;
    ASSERT_EQ(platform->Create(DosName("KRO!1.000"), &handle), kDosOk);
    ASSERT_EQ(WriteAll(platform, handle, "menu", 4), kDosOk);
    // The file is closed but not put in place, so it is still pending when the summaries are
    // taken.
    ASSERT_EQ(platform->Close(handle), kDosOk);
    EXPECT_EQ(summarise(""), "1 Files, 4 bytes");
    // A default key carries no identity. The directory then cannot be matched with the run's own,
    // and the pending 4 bytes stay out: 10 + 20 = 30, not 34.
    t.fs.directory_keys["C:\\F\\"] = DirectoryKey{};
    EXPECT_EQ(summarise("C:\\F\\"), "2 Files, 30 bytes");
  }
}

TEST(SummaryCacheTest, TheSameNodeOnAnotherVolumeIsAnotherDirectory) {
  // Inode numbers repeat across drives: D:'s area must not take C:'s count.
  // The second pair differs only in the volume's high bits, so both keys
  // start at the same place of the table.
  const std::pair<std::uint64_t, std::uint64_t> kVolumes[] = {{3, 4}, {1, 1 + (1ull << 60)}};
  for (const auto& [c_volume, d_volume] : kVolumes) {
    SCOPED_TRACE(d_volume);
    TreeFixture t;
    t.fs.searches["C:\\F\\*.*"] = {{"A.ZIP", kAttrArchive, 10}, {"B.ZIP", kAttrArchive, 20}};
    t.fs.searches["D:\\F\\*.*"] = {{"C.ZIP", kAttrArchive, 5}};
    t.fs.directory_keys["C:\\F\\"] = {true, c_volume, 7};
    // Only the volume differs from the key of C:, as both have node 7.
    t.fs.directory_keys["D:\\F\\"] = {true, d_volume, 7};
    SummaryCache cache;
    auto summarise = [&](const char* path) {
      const BoundedText<30> directory(path);
      return std::string(SummariseDirectory(&t.fs, {directory, t.settings.exclude_name,
                                                    t.settings.exclude_ext, &cache})
                             .text.view());
    };
    EXPECT_EQ(summarise("C:\\F\\"), "2 Files, 30 bytes");
    EXPECT_EQ(summarise("D:\\F\\"), "1 Files, 5 bytes");
    // The second round asks again once both counts have had the chance to be kept. A table that
    // compared the node alone would answer for D: with the two files of C:.
    EXPECT_EQ(summarise("C:\\F\\"), "2 Files, 30 bytes");
    EXPECT_EQ(summarise("D:\\F\\"), "1 Files, 5 bytes");
  }
}

TEST(SummaryCacheTest, KeepsTheNewestCountsInItsBoundedTable) {
  SummaryCache cache;
  // The table is filled to a quarter only, and up to that point every count remembered is expected
  // to be found again.
  const std::uint64_t kept = SummaryCache::kSlots / 4;
  for (std::uint64_t n = 1; n <= kept; ++n) {
    cache.Remember({true, 7, n}, n % 2 ? "*.*" : "a*.*", {static_cast<std::int64_t>(n), 1});
  }
  SummaryCache::Counts counts;
  for (std::uint64_t n = 1; n <= kept; ++n) {
    // Even numbers were remembered under "a*.*" and are asked for as "A*.*", so patterns are
    // compared without regard to letter case.
    ASSERT_TRUE(cache.Find({true, 7, n}, n % 2 ? "*.*" : "A*.*", &counts)) << n;
    EXPECT_EQ(counts.files, static_cast<std::int64_t>(n));
  }
  // Each of these four lookups differs from a remembered one in a single part of the key, and one
  // differing part must be enough for a miss.
  EXPECT_FALSE(cache.Find({true, 7, kept + 1}, "*.*", &counts));
  EXPECT_FALSE(cache.Find({true, 8, 1}, "*.*", &counts));   // another volume
  EXPECT_FALSE(cache.Find({true, 7, 1}, "B*.*", &counts));  // another pattern
  EXPECT_FALSE(cache.Find({false, 7, 1}, "*.*", &counts));  // no identity
  // Far more directories than places: the newest are still found.
  for (std::uint64_t n = 1; n <= 4 * SummaryCache::kSlots; ++n) {
    cache.Remember({true, 9, n}, "*.*", {static_cast<std::int64_t>(n), 2});
  }
  const std::uint64_t last = 4 * SummaryCache::kSlots;
  ASSERT_TRUE(cache.Find({true, 9, last}, "*.*", &counts));
  EXPECT_EQ(counts.files, static_cast<std::int64_t>(last));
  // And a count found is always the one kept for that directory.
  int found = 0;
  for (std::uint64_t n = 1; n <= last; ++n) {
    // A miss is allowed here, since older counts give way to newer ones; a hit with another
    // directory's count is not.
    if (!cache.Find({true, 9, n}, "*.*", &counts)) continue;
    ++found;
    ASSERT_EQ(counts.files, static_cast<std::int64_t>(n));
  }
  EXPECT_LE(found, static_cast<int>(SummaryCache::kSlots));
}

}  // namespace
