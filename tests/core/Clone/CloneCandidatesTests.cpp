/*
 * Checks which paths clone deduplication passes over and why, how its progress reports are spaced,
 * and how its counters sum. One table of paths and expected reasons drives two tests: the first
 * asks for a verdict on the whole path, the second builds it from the location, the folder's
 * components and the file's name, so both routes must agree. The progress test sets its own clock
 * variable, so it does not wait for real time.
 */
#include "CloneCandidates.h"

#include <gtest/gtest.h>

namespace {

using namespace baylark::CloneDedupe;

struct PathCase {
  const char *path;
  std::optional<SkipReason> expected;
};
// An exclusion covers the folder itself and what lies under it, but matches whole names:
// /Users/a/Foobar gets no reason.
const std::vector<std::string> excludedForTests = {"/Users/a/Foo"};
// Near misses sit beside the matches to pin where a rule stops: /usrdata is not /usr, and
// share/Trash without .local before it gets no reason.
const PathCase pathCases[] = {
    {"/Users/a/Foo", SkipReason::excluded},
    {"/Users/a/Foo/x", SkipReason::excluded},
    {"/Users/a/Foobar", std::nullopt},
    {"/System/Volumes/Data/usr/local/lib", SkipReason::systemLocation},
    {"/System/Volumes/Data", SkipReason::systemLocation}, // under "/System" itself
    {"/usr/share/x", SkipReason::systemLocation},
    {"/usrdata/x", std::nullopt},
    {"/proc/1/x", SkipReason::systemLocation},
    {"/opt/app/lib.so", SkipReason::appCode},
    {"/var/lib/flatpak/app/x", SkipReason::appCode},
    {"/home/u/.local/share/flatpak/app/x", SkipReason::appCode},
    {"/Users/a/Library/Mobile Documents/x", SkipReason::cloudStorage},
    {"/Users/a/Library/CloudStorage/x", SkipReason::cloudStorage},
    {"/Users/a/Stuff/CloudStorage/x", std::nullopt},
    {"/Applications/X.app/Contents/MacOS/x", SkipReason::appCode},
    {"/Applications/X.app/Contents/Frameworks/x", SkipReason::appCode},
    {"/Applications/X.app/Contents/Resources/x", std::nullopt},
    {"/a/Y.framework/x", SkipReason::appCode},
    {"/a/Photos Library.photoslibrary/x", SkipReason::mediaLibrary},
    {"/a/My.PhotosLibrary/x", SkipReason::mediaLibrary},
    {"/a/Backups.backupdb/x", SkipReason::backup},
    {"/a/backups.backupdb/x", std::nullopt},
    {"/a/Backup.sparseimage", SkipReason::backup},
    {"/a/Data.inprogress", SkipReason::backup},
    {"/mnt/pool/.snapshots/12/snapshot/x", SkipReason::backup},
    {"/home/u/.local/share/Trash/files/x", SkipReason::trash},
    {"/mnt/disk/.Trash-1000/files/x", SkipReason::trash},
    {"/mnt/disk/.Trash/1000/files/x", SkipReason::trash},
    {"/mnt/disk/lost+found/x", SkipReason::systemLocation},
    {"/home/u/share/Trash/x", std::nullopt},
    {"/home/u/Videos/film.mkv", std::nullopt},
};

TEST(CloneCandidates, PathRules) {
  for (const auto &c : pathCases)
    EXPECT_EQ(pathSkipReason(c.path, excludedForTests), c.expected) << c.path;
}

// The inspector tests a folder's components once for all its files, then each file's name.
TEST(CloneCandidates, FolderComponentsThenTheNameGiveThePathsVerdict) {
  for (const auto &c : pathCases) {
    const std::string path = c.path;
    const auto slash = path.rfind('/');
    // A file directly under the root has its last slash at 0, where substr would give an empty
    // folder instead of "/".
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    std::string last = "stale", beforeLast = "stale";
    auto reason = locationSkipReason(path, excludedForTests);
    if (!reason)
      reason = componentsSkipReason(folder, &last, &beforeLast);
    // For /a/b/c the folder is /a/b, so c is judged with last = b and beforeLast = a, which lets a
    // rule spanning several names reach across the split.
    if (!reason)
      reason = componentSkipReason(path.substr(slash + 1), last, beforeLast);
    EXPECT_EQ(reason, c.expected) << c.path;
  }
}

TEST(CloneCandidates, ComponentRulesHandBackTheLastTwoNames) {
  struct Case {
    const char *path, *last, *beforeLast;
  };
  // Repeated and trailing slashes add no empty names, and a newline or a byte that is not valid
  // UTF-8 comes back unchanged.
  const Case cases[] = {{"/", "", ""},        {"/a", "a", ""},
                        {"/a/b", "b", "a"},   {"/a/b/c d", "c d", "b"},
                        {"/a//b/", "b", "a"}, {"/a/\xff\n/x", "x", "\xff\n"}};
  for (const auto &c : cases) {
    // Starting from "stale" shows that both names are overwritten, even for the root, which yields
    // two empty strings.
    std::string last = "stale", beforeLast = "stale";
    EXPECT_EQ(componentsSkipReason(c.path, &last, &beforeLast), std::nullopt) << c.path;
    EXPECT_EQ(last, c.last) << c.path;
    EXPECT_EQ(beforeLast, c.beforeLast) << c.path;
  }
}

TEST(CloneCandidates, ProgressIsThrottledToMoreThan100ms) {
  uint64_t clock = 5'000'000'000;
  std::vector<int64_t> reported;
  ProgressSink sink([&](const Progress &p) { reported.push_back(p.filesDone); },
                    [&] { return clock; });
  struct Step {
    uint64_t at; // ns after the first report
    bool reports;
  };
  // Exactly 100 ms is still quiet; one nanosecond more reports.
  const Step steps[] = {{0, true}, {50'000'000, false}, {100'000'000, false}, {100'000'001, true}};
  const uint64_t base = clock;
  int64_t done = 0;
  for (const auto &step : steps) {
    clock = base + step.at;
    const size_t before = reported.size();
    // The change is applied even when nothing is reported, so done reaches 4 while only 1 and 4
    // are sent.
    sink.advance([&](Progress &p) { p.filesDone = ++done; });
    EXPECT_EQ(reported.size() - before, step.reports ? 1u : 0u) << step.at;
  }
  // The report after the quiet ones carries their changes.
  EXPECT_EQ(reported.back(), 4);
  // A phase change always reports.
  sink.enter([](Progress &p) { p.phase = Progress::Phase::finished; });
  EXPECT_EQ(reported.size(), 3u);
}

TEST(CloneCandidates, CountersAddUp) {
  Counters counters;
  counters.addSkipped(SkipReason::trash, 1);
  counters.addSkipped(SkipReason::trash, 2);
  // Each call adds one to hashed and its argument to bytes: two calls give 2 and 10 + 5 = 15.
  counters.addHashed(10);
  counters.addHashed(5);
  counters.setExamined(7);
  const auto snapshot = counters.snapshot();
  EXPECT_EQ(snapshot.skipped.at(SkipReason::trash), 3);
  EXPECT_EQ(snapshot.hashed, 2);
  EXPECT_EQ(snapshot.bytes, 15u);
  EXPECT_EQ(snapshot.examined, 7);
}

} // namespace
