/*
 * Tests the search for disk space held by deleted files that processes still have open, and the
 * mapping from programs to desktop entries. Most cases put process tables and application tables
 * into fakes, run a collection and check its groups, totals and order. The live cases start copies
 * of a small program that hold real files, delete those files, and run the collection on the real
 * process list; one compares the result with lsof. In those cases the order matters: the children
 * must have the files open before they are unlinked, and must stay alive until the checks that
 * look at them are done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GhostSpace.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;
namespace fs = std::filesystem;

// POSIX leaves this declaration to the program; capture() passes it on so the spawned tool gets
// our environment.
extern char **environ;

namespace {

// By default a process whose listing succeeds but which has no descriptors, paths or facts.
struct FakeProcess {
  ProcessSource::Listing listing = ProcessSource::Listing::listed;
  std::vector<DescriptorFacts> descriptors;
  std::map<int32_t, std::string> paths;
  ProcessFacts facts;
};

// A process source over a table keyed by pid. Lookups use at(), so asking about a pid that is not
// in the table throws instead of passing unnoticed. The table must not change while a collection
// runs, because worker threads read it without a lock.
class FakeProcesses : public ProcessSource {
public:
  std::map<int32_t, FakeProcess> processes;
  mutable std::atomic<int> pathReads = 0; // the workers read paths concurrently

  // Pids come out in ascending order because the map is sorted.
  std::vector<int32_t> allProcessIDs() const override {
    std::vector<int32_t> pids;
    for (const auto &[pid, p] : processes)
      pids.push_back(pid);
    return pids;
  }
  // The descriptors are copied out whatever the listing result is, so a test can pair a refused
  // listing with descriptors.
  Listing listDescriptors(int32_t pid, std::vector<DescriptorFacts> &out) const override {
    out = processes.at(pid).descriptors;
    return processes.at(pid).listing;
  }
  // The read is counted even when no path is stored, which lets a test check how many descriptors
  // were looked up at all.
  std::string descriptorPath(int32_t pid, int32_t fd) const override {
    ++pathReads;
    const auto &paths = processes.at(pid).paths;
    const auto it = paths.find(fd);
    return it == paths.end() ? "" : it->second;
  }
  ProcessFacts facts(int32_t pid) const override { return processes.at(pid).facts; }
};

// An application index over three tables. A program or app without an entry gives nullopt, except
// that the identifier is always derived from the path.
class FakeApplications : public ApplicationIndex {
public:
  std::map<std::string, std::string> appOfExecutable; // executable -> app path
  std::map<std::string, std::string> mainOfApp;
  std::map<std::string, std::string> nameOfApp;
  // Unlike pathReads this is a plain int, so identifier lookups must not run concurrently.
  mutable int identifierReads = 0;

  std::optional<std::string> enclosingAppPath(const std::string &exe) const override {
    const auto it = appOfExecutable.find(exe);
    return it == appOfExecutable.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // For /usr/share/applications/foo.desktop the stem is foo, so the result is id.foo.
  std::optional<std::string> appBundleIdentifier(const std::string &app) const override {
    ++identifierReads;
    return "id." + fs::path(app).stem().string();
  }
  std::optional<std::string> appName(const std::string &app) const override {
    const auto it = nameOfApp.find(app);
    return it == nameOfApp.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<std::string> mainExecutablePath(const std::string &app) const override {
    const auto it = mainOfApp.find(app);
    return it == mainOfApp.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

constexpr uint32_t testUser = 1000; // the user the fake processes belong to

// A regular file with link count 0, which is what makes it deleted. The logical size equals the
// allocated size, blocks times 512: 19532 blocks give 10,000,384 bytes. Tests that need the two to
// differ write the facts out by hand.
DescriptorFacts deletedFile(int32_t fd, uint64_t inode, int64_t blocks, int64_t device = 16) {
  return {fd, 0, S_IFREG | 0644, device, inode, blocks, blocks * 512};
}

// The program's file name becomes the process name, and both user ids get the same value.
FakeProcess process(std::string exe, std::vector<DescriptorFacts> fds, uint32_t uid = testUser) {
  FakeProcess p;
  p.facts = {exe, fs::path(exe).filename().string(), uid, uid};
  p.descriptors = std::move(fds);
  return p;
}

// A child that opens files (each `copies` times), then execs a program that keeps them open.
class HolderChild {
public:
  // Returns after the child has left its copy of this program, so a caller may unlink the files at
  // once. The pipe carries no data; its closing is the signal.
  HolderChild(const std::string &program, const std::vector<std::string> &files, int copies) {
    // Close-on-exec is what turns a successful exec into end of file for the parent.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      // Opened without O_CLOEXEC on purpose: these descriptors must survive the exec, since they
      // are what the tests look for. They are never closed here.
      for (const std::string &file : files)
        for (int i = 0; i < copies; ++i)
          if (::open(file.c_str(), O_RDONLY) < 0)
            ::_exit(126);
      // The program is a copy of sleep, so 600 keeps it alive for ten minutes, unless the
      // destructor ends it sooner.
      const char *argv[] = {program.c_str(), "600", nullptr};
      ::execv(program.c_str(), const_cast<char **>(argv));
      ::_exit(127);
    }
    ::close(ready[1]);
    // The parent has just closed its own write end; if it kept it, this read would wait forever,
    // because end of file comes when the last write end is gone.
    char byte;
    while (::read(ready[0], &byte, 1) > 0) {
    } // end of file: the exec happened (the pipe closes on exec)
    ::close(ready[0]);
  }
  // Killing and then reaping the child leaves no zombie, and releases the deleted files it held.
  // The check on pid_ matters after a failed fork: kill with -1 would signal every process we may
  // signal.
  ~HolderChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would kill and wait for the same pid a second time, perhaps after the system had given
  // it to another process.
  HolderChild(const HolderChild &) = delete;
  HolderChild &operator=(const HolderChild &) = delete;
  int32_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
};

// Writes real bytes, not a hole, so the file takes up disk blocks; the collection judges by
// allocation.
void writeBytes(const std::string &path, size_t length) {
  bltest::writeFile(path, std::string(length, 'x'));
}

// Each copy has its own executable path. That path decides the holder's group, so two copies act
// as two different programs while doing the same harmless thing.
std::string copyProgram(const std::string &to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file("/bin/sleep", to);
  fs::permissions(to, fs::perms(0755));
  return to;
}

// Runs a program by its full path, without a search of PATH, and returns its standard output.
// Standard error is discarded. A failed pipe or spawn gives an empty string; the exit status is
// not reported.
std::string capture(const std::vector<std::string> &argv) {
  int out[2];
  if (::pipe(out) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  // The argument array must end in a null pointer. The other pointers refer to strings owned by
  // argv, which outlives the spawn.
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[65536];
  ssize_t n;
  // The write end was closed above, so the loop ends when the child closes its output. After a
  // failed spawn there is nothing to read.
  while (rc == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  // Waiting comes after the output is drained: a child blocked on a full pipe would never exit.
  // When the spawn failed, pid has no usable value.
  if (rc == 0)
    ::waitpid(pid, nullptr, 0);
  return text;
}

// The slash added to the folder keeps siblings out: /tmp/a matches /tmp/a/f but not /tmp/ab/f. A
// file listed in two groups adds its pids once.
std::set<int32_t> reportedPidsUnder(const GhostReport &report, const std::string &folder) {
  std::set<int32_t> pids;
  for (const GhostGroup &group : report.groups)
    for (const GhostFile &file : group.files)
      if (file.path.starts_with(folder + "/"))
        pids.insert(file.pids.begin(), file.pids.end());
  return pids;
}

// Returns the first match, although a file held by several groups appears in each of them. The
// pointer leads into the report, so the report must outlive it.
const GhostFile *findFile(const GhostReport &report, const std::string &path) {
  for (const GhostGroup &group : report.groups)
    for (const GhostFile &file : group.files)
      if (file.path == path)
        return &file;
  return nullptr;
}

} // namespace

// Six descriptors of one process, of which two qualify: a file must be regular, have no name left,
// and reach the minimum in allocated bytes. The second half repeats the collection with a volume
// filter.
TEST(GhostSpace, QualifiesDeletedRegularFilesByAllocatedSize) {
  FakeProcesses processes;
  FakeProcess p = process(
      "/usr/bin/app", {
                          deletedFile(3, 101, 19532),              // 10,000,384 bytes: reported
                          deletedFile(4, 102, 19531),              // 9,999,872 bytes: not
                          {5, 0, S_IFREG, 16, 103, 8, 50'000'000}, // sparse: judged by allocation
                          {6, 1, S_IFREG, 16, 104, 40000, 40000 * 512}, // another name is left
                          {7, 0, S_IFDIR, 16, 105, 40000, 40000 * 512}, // a deleted folder
                          deletedFile(8, 106, 40000, 17),               // another volume
                      });
  // Just descriptor 3 gets a path. Inode 106 still has to be reported, since a missing path does
  // not disqualify a file.
  p.paths = {{3, "/home/u/big.log"}};
  processes.processes[40] = p;
  FakeApplications apps;
  const GhostReport report =
      GhostSpace(processes, apps, testUser).collect(GhostSpace::defaultMinimumBytes, std::nullopt);
  ASSERT_EQ(report.groups.size(), 1u);
  std::set<uint64_t> inodes;
  for (const GhostFile &f : report.groups[0].files)
    inodes.insert(f.inode);
  EXPECT_EQ(inodes, (std::set<uint64_t>{101, 106})); // no filter: every volume counts
  EXPECT_FALSE(report.device);
  EXPECT_EQ(processes.pathReads, 2); // paths only for qualifying files

  // A reference to the same object, so the edits below change the table used above.
  FakeProcesses &filtered = processes;
  // The device filter comes from the volume path's st_dev.
  struct stat facts;
  TempDir volume;
  ASSERT_EQ(::stat(volume.path().c_str(), &facts), 0);
  // Moves inode 101 to the temp folder's device and leaves 106 on its made-up one, so the filter
  // has to drop 106.
  for (auto &d : filtered.processes[40].descriptors)
    if (d.inode == 101)
      d.device = static_cast<int64_t>(facts.st_dev);
  const GhostReport onVolume =
      GhostSpace(filtered, apps, testUser).collect(10'000'000, volume.path());
  ASSERT_EQ(onVolume.groups.size(), 1u);
  ASSERT_EQ(onVolume.groups[0].files.size(), 1u);
  EXPECT_EQ(onVolume.groups[0].files[0].inode, 101u);
  EXPECT_EQ(onVolume.groups[0].files[0].bytes, 10'000'384);
  EXPECT_EQ(onVolume.groups[0].files[0].path, "/home/u/big.log");
  EXPECT_EQ(onVolume.device, static_cast<int64_t>(facts.st_dev));
  // A volume path that does not exist leaves the report without a device.
  EXPECT_FALSE(GhostSpace(filtered, apps, testUser).collect(10'000'000, volume / "absent").device);
}

// Pids 1 and 4 are listed and count as checked, pid 2 is refused and counts as unchecked, and pid
// 3 ended in the meantime and counts as neither: 2 and 1 out of four processes.
TEST(GhostSpace, CountsCheckedAndUncheckedProcesses) {
  FakeProcesses processes;
  processes.processes[1] = process("/sbin/init", {});
  processes.processes[2] = process("/usr/bin/a", {});
  processes.processes[2].listing = ProcessSource::Listing::refused;
  processes.processes[3] = process("/usr/bin/b", {});
  processes.processes[3].listing = ProcessSource::Listing::ended;
  // A character device that still has a name: the process counts as checked, yet adds no file.
  processes.processes[4] = process("/usr/bin/c", {{0, 1, S_IFCHR, 5, 1, 0, 0}});
  FakeApplications apps;
  // The counts must not depend on how the work is split: one worker, several, and more workers
  // than there are processes.
  for (int workers : {1, 3, 8}) {
    const GhostReport report =
        GhostSpace(processes, apps, testUser).collect(10'000'000, std::nullopt, workers);
    EXPECT_TRUE(report.isEmpty());
    EXPECT_EQ(report.totalBytes, 0);
    EXPECT_EQ(report.checkedProcesses, 2);
    EXPECT_EQ(report.uncheckedProcesses, 1);
    EXPECT_GT(report.duration, 0);
  }
  FakeProcesses none;
  const GhostReport empty = GhostSpace(none, apps, testUser).collect(10'000'000, std::nullopt);
  EXPECT_EQ(empty.checkedProcesses + empty.uncheckedProcesses, 0);
}

// One file, device 16 and inode 7, is open three times in two programs. Both groups list it at
// full size, while the report's total counts it once.
TEST(GhostSpace, FileHeldByTwoGroupsCountsOnceInTheTotal) {
  FakeProcesses processes;
  // 50,000,000 / 512 rounds down to 97,656; one more block gives 97,657, or 50,000,384 bytes.
  const int64_t blocks = 50'000'000 / 512 + 1;
  processes.processes[12] =
      process("/opt/a/a", {deletedFile(3, 7, blocks), deletedFile(4, 7, blocks)});
  processes.processes[9] = process("/opt/b/b", {deletedFile(5, 7, blocks)});
  processes.processes[9].paths = {{5, "/data/shared.bin"}};
  FakeApplications apps;
  const GhostReport report =
      GhostSpace(processes, apps, testUser).collect(10'000'000, std::nullopt);
  ASSERT_EQ(report.groups.size(), 2u);
  EXPECT_EQ(report.totalBytes, blocks * 512);
  // Each group's entry names all holders of the file, including the pid in the other group: two
  // descriptors in pid 12 and one in pid 9 make three.
  for (const GhostGroup &group : report.groups) {
    ASSERT_EQ(group.files.size(), 1u);
    EXPECT_EQ(group.totalBytes, blocks * 512);
    EXPECT_EQ(group.files[0].pids, (std::vector<int32_t>{9, 12}));
    EXPECT_EQ(group.files[0].descriptorCount, 3);
    EXPECT_EQ(group.files[0].path, "/data/shared.bin"); // a later non-empty path fills in
  }
  EXPECT_EQ(report.groups[0].id(), "/opt/a/a"); // equal totals: by id
}

// Groups go by total size, largest first, then by id; files within a group go by size, then by
// inode. The tables are filled in another order, so the result cannot come from insertion order.
TEST(GhostSpace, GroupAndFileOrder) {
  FakeProcesses processes;
  // Without an executable path a process cannot be grouped by program, so its group id falls back
  // to pid: and the number.
  auto unnamed = [](std::vector<DescriptorFacts> fds) {
    FakeProcess p;
    p.descriptors = std::move(fds);
    return p;
  };
  processes.processes[9] = unnamed({deletedFile(3, 50, 30000)});
  processes.processes[12] = unnamed({deletedFile(3, 51, 30000)});
  // The blocks add up to 120,000, or 61,440,000 bytes, against 15,360,000 for each unnamed
  // process, so this group comes first.
  processes.processes[30] =
      process("/usr/bin/big",
              {deletedFile(3, 42, 30000), deletedFile(4, 41, 30000), deletedFile(5, 40, 60000)});
  FakeApplications apps;
  const GhostReport report =
      GhostSpace(processes, apps, testUser).collect(10'000'000, std::nullopt);
  ASSERT_EQ(report.groups.size(), 3u);
  EXPECT_EQ(report.groups[0].id(), "/usr/bin/big");
  EXPECT_EQ(report.groups[1].id(), "pid:12"); // text order, not numeric
  EXPECT_EQ(report.groups[2].id(), "pid:9");
  EXPECT_EQ(report.groups[2].holder.name, "pid 9");
  std::vector<uint64_t> inodes;
  for (const GhostFile &f : report.groups[0].files)
    inodes.push_back(f.inode);
  // Inode 40 is twice as large as the others and leads; 41 and 42 are equal in size and follow by
  // inode.
  EXPECT_EQ(inodes, (std::vector<uint64_t>{40, 41, 42}));
  // A file's id joins device and inode, because an inode number is unique only within one device.
  EXPECT_EQ(report.groups[0].files[2].id(), "16:42");
}

// Three programs of one application form a single group. Pid 6 must represent it because it runs
// the main executable, although helper pid 5 comes first in the list.
TEST(GhostSpace, ApplicationGroupsTakeTheMainProgramAsRepresentative) {
  FakeProcesses processes;
  processes.processes[5] = process("/opt/foo/foo-helper", {deletedFile(3, 1, 30000)});
  processes.processes[6] = process("/opt/foo/foo", {deletedFile(3, 2, 30000)});
  // Runs as user 0, unlike the other two, which is enough to mark the whole group as system.
  processes.processes[7] = process("/opt/foo/foo-crash", {deletedFile(3, 3, 30000)}, 0);
  FakeApplications apps;
  for (const char *exe : {"/opt/foo/foo-helper", "/opt/foo/foo", "/opt/foo/foo-crash"})
    apps.appOfExecutable[exe] = "/usr/share/applications/foo.desktop";
  apps.mainOfApp["/usr/share/applications/foo.desktop"] = "/opt/foo/foo";
  const GhostReport report =
      GhostSpace(processes, apps, testUser).collect(10'000'000, std::nullopt);
  ASSERT_EQ(report.groups.size(), 1u);
  const GhostHolder &holder = report.groups[0].holder;
  EXPECT_EQ(holder.pid, 6);
  EXPECT_EQ(holder.appPath, "/usr/share/applications/foo.desktop");
  EXPECT_EQ(holder.bundleIdentifier, "id.foo");
  EXPECT_EQ(holder.displayName(), "foo");
  EXPECT_TRUE(holder.isSystem); // one member runs as root
  EXPECT_EQ(report.groups[0].pids, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(apps.identifierReads, 1); // once per collection, through the cache
}

// Checks one holder at a time, without a collection: what counts as a system process, and which
// name and group key are used when facts are missing.
TEST(GhostSpace, HolderIdentity) {
  FakeProcesses processes;
  // This path is outside the folders treated as system, so user 0 alone must decide; the next
  // process is the reverse, an ordinary user in a system folder.
  processes.processes[1] = process("/usr/local/bin/daemon", {}, 0);
  processes.processes[2] = process("/usr/sbin/cron", {}, 1000);
  processes.processes[3] = process("/home/u/bin/tool", {}, 1000);
  // No executable path but a short name: the name is used for display, while the group key still
  // falls back to the pid.
  processes.processes[4] = FakeProcess{};
  processes.processes[4].facts.shortName = "kworker";
  processes.processes[5] = FakeProcess{};
  processes.processes[6] = process("/usr/lib/systemd/systemd", {}, 1000);
  processes.processes[7] = process("/home/v/bin/tool", {}, testUser + 1);
  FakeApplications apps;
  // The user is passed in explicitly, so the results do not depend on who runs the tests.
  GhostSpace ghost(processes, apps, testUser);
  GhostSpace::BundleCache cache;
  EXPECT_TRUE(ghost.holder(1, cache).isSystem); // root
  EXPECT_TRUE(ghost.holder(2, cache).isSystem); // system folder
  EXPECT_TRUE(ghost.holder(6, cache).isSystem);
  EXPECT_TRUE(ghost.holder(7, cache).isSystem); // another user's: not ours to quit
  const GhostHolder user = ghost.holder(3, cache);
  EXPECT_FALSE(user.isSystem);
  EXPECT_EQ(user.name, "tool");
  EXPECT_EQ(user.displayName(), "tool");
  EXPECT_EQ(user.groupKey(), "/home/u/bin/tool");
  EXPECT_EQ(ghost.holder(4, cache).name, "kworker");
  EXPECT_EQ(ghost.holder(4, cache).groupKey(), "pid:4");
  EXPECT_EQ(ghost.holder(5, cache).name, "pid 5");
  EXPECT_FALSE(ghost.holder(5, cache).isSystem);
}

// Guards the JSON form: absent optional values leave their keys out, a report survives the round
// trip with and without them, and a missing required key is an error, not a default.
TEST(GhostSpace, ReportJsonRoundTripWithExactKeys) {
  GhostReport report;
  report.totalBytes = 10;
  report.checkedProcesses = 3;
  report.duration = 0.25;
  GhostHolder holder{7, "x", "/opt/x", std::nullopt, std::nullopt, false, std::nullopt};
  report.groups.push_back({holder, {7}, {{"/tmp/f", 10, 9, 16, 42, {7}, 1}}, 10});
  const nlohmann::json json = report;
  EXPECT_FALSE(json.contains("device"));
  EXPECT_FALSE(json["groups"][0]["holder"].contains("appPath"));
  EXPECT_EQ(json["groups"][0]["files"][0]["descriptorCount"], 1);
  EXPECT_EQ(json.get<GhostReport>(), report);
  // The same round trip again, now with two optional values present.
  report.device = 16;
  report.groups[0].holder.appPath = "/a.desktop";
  EXPECT_EQ(nlohmann::json(report).get<GhostReport>(), report);
  nlohmann::json missing = json;
  missing.erase("checkedProcesses");
  EXPECT_THROW(missing.get<GhostReport>(), nlohmann::json::exception);
}

// The live check on the real /proc, with processes of our own, compared with lsof.
TEST(GhostSpace, LiveCheck_FindsDeletedFilesHeldByChildProcessesAsLsofDoes) {
  if (::access("/usr/bin/lsof", X_OK) != 0)
    GTEST_SKIP() << "lsof is not installed (scripts/setup installs it)";
  // The files are real and their sizes sit on both sides of the 10,000,000-byte minimum: big and
  // shared must be reported, small must not.
  TempDir dir;
  const std::string big = dir / "big.bin", small = dir / "small.bin", shared = dir / "shared.bin";
  writeBytes(big, 10'000'384);
  writeBytes(small, 9'998'336); // the largest size below 10,000,000 bytes allocated here
  writeBytes(shared, 20'000'000);
  // Measured, not assumed, because the file system rounds up: with 4096-byte blocks, 10,000,384
  // bytes take 2,442 blocks, or 10,002,432 bytes.
  const auto bigAllocated = static_cast<int64_t>(bltest::allocatedBytes(big));
  // These two checks are preconditions: a file system that allocates differently should stop the
  // test here and not look like a wrong report.
  ASSERT_GE(bigAllocated, 10'000'000);
  ASSERT_LT(bltest::allocatedBytes(small), 10'000'000u);
  const std::string programA = copyProgram(dir / "a/holder-a");
  const std::string programB = copyProgram(dir / "b/holder-b");

  // The first child opens each of the three files three times and the second opens shared once, so
  // shared ends up with 3 + 1 = 4 descriptors in two processes.
  HolderChild first(programA, {big, small, shared}, 3);
  HolderChild second(programB, {shared}, 1);
  for (const std::string &path : {big, small, shared})
    ASSERT_EQ(::unlink(path.c_str()), 0);

  const LinuxProcessSource processes;
  // No entry folders, so neither program belongs to an application and each forms a group under
  // its own path.
  const DesktopEntryIndex apps({}, "");
  const GhostReport report =
      GhostSpace(processes, apps).collect(GhostSpace::defaultMinimumBytes, dir.path());
  // Run while both children are still alive. +L1 selects open files with a link count below 1, and
  // -F pn prints process ids and names on lines of their own, marked by their first letter.
  const std::string lsof = capture({"/usr/bin/lsof", "-w", "-n", "-P", "+L1", "-F", "pn"});

  const GhostFile *bigFile = findFile(report, big);
  ASSERT_NE(bigFile, nullptr);
  EXPECT_EQ(bigFile->pids, (std::vector<int32_t>{first.pid()}));
  EXPECT_EQ(bigFile->descriptorCount, 3);
  EXPECT_EQ(bigFile->bytes, bigAllocated);
  EXPECT_EQ(bigFile->logicalBytes, 10'000'384);
  EXPECT_EQ(findFile(report, small), nullptr);

  const GhostFile *sharedFile = findFile(report, shared);
  ASSERT_NE(sharedFile, nullptr);
  EXPECT_EQ(sharedFile->descriptorCount, 4);
  int groupsWithShared = 0;
  int64_t ours = 0;
  for (const GhostGroup &group : report.groups)
    for (const GhostFile &file : group.files)
      if (file.path == shared)
        ++groupsWithShared;
  // Other processes on this machine may hold deleted files on the same volume, so the total is
  // checked as at least the sum of ours.
  for (const GhostFile *file : {bigFile, sharedFile})
    ours += file->bytes;
  EXPECT_EQ(groupsWithShared, 2);
  EXPECT_GE(report.totalBytes, ours);
  // The group totals include shared twice and the report's total once, so the difference between
  // them is the size of that one file.
  int64_t groupSum = 0;
  for (const GhostGroup &group : report.groups)
    groupSum += group.totalBytes;
  EXPECT_EQ(groupSum - report.totalBytes, sharedFile->bytes); // counted once in the total

  // lsof lists the same holders of our deleted files.
  std::set<int32_t> lsofPids;
  // A line such as p123 starts a process and the n lines after it belong to that process, so the
  // pid is kept until the next p line.
  int32_t current = 0;
  size_t start = 0;
  while (start < lsof.size()) {
    // The last line may lack a newline; it then runs to the end of the text.
    size_t end = lsof.find('\n', start);
    if (end == std::string::npos)
      end = lsof.size();
    // Names are matched by prefix and substring, not for equality, so a note that lsof adds after
    // the path does no harm. Lines for small.bin are left out.
    const std::string line = lsof.substr(start, end - start);
    if (line.starts_with("p"))
      current = std::stoi(line.substr(1));
    else if (line.starts_with("n" + dir.path() + "/") &&
             line.find("shared.bin") != std::string::npos)
      lsofPids.insert(current);
    else if (line.starts_with("n" + big))
      lsofPids.insert(current);
    start = end + 1;
  }
  ASSERT_FALSE(lsof.empty()) << "lsof listed nothing, though our children hold deleted files";
  EXPECT_EQ(reportedPidsUnder(report, dir.path()), lsofPids);
  EXPECT_EQ(lsofPids, (std::set<int32_t>{first.pid(), second.pid()}));
}

// Two programs from one folder hold the same file, and just one of them is named by the desktop
// entry. They must still form one group, titled and represented by the main program.
TEST(GhostSpace, ChildProcessesOfOneApplicationFormOneGroup) {
  TempDir dir;
  const std::string program = copyProgram(dir / "opt/Foo/foo");
  const std::string helper = copyProgram(dir / "opt/Foo/foo-helper");
  // The quotes and the %U placeholder are part of the Exec syntax and must be stripped to reach
  // the program's path.
  bltest::writeFile(dir / "applications/foo.desktop",
                    "[Desktop Entry]\nName=Foo\nExec=\"" + program + "\" %U\n");
  const std::string file = dir / "cache.bin";
  writeBytes(file, 12'000'000);
  // The helper starts before the main program, so choosing whichever holder came first would tend
  // to pick the wrong one.
  HolderChild helperChild(helper, {file}, 1);
  HolderChild mainChild(program, {file}, 1);
  ASSERT_EQ(::unlink(file.c_str()), 0);

  const LinuxProcessSource processes;
  const DesktopEntryIndex apps({dir / "applications"}, "");
  const GhostReport report = GhostSpace(processes, apps).collect(10'000'000, dir.path());
  const GhostGroup *group = nullptr;
  for (const GhostGroup &g : report.groups)
    if (g.holder.appPath == dir / "applications/foo.desktop")
      group = &g;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->holder.pid, mainChild.pid());
  EXPECT_EQ(group->holder.bundleIdentifier, "foo");
  EXPECT_EQ(group->holder.displayName(), "Foo") << "the entry's Name, not its id";
  EXPECT_EQ(group->pids.size(), 2u);
}

// Covers how an Exec line leads to a program, how an entry's id is formed, and when other programs
// in the same folder belong to the entry.
TEST(DesktopEntryIndex, MapsProgramsAndTheirFoldersToEntries) {
  TempDir dir;
  const std::string app = copyProgram(dir / "opt/Bar/bar");
  // The program comes after env and a variable assignment, and both have to be skipped to find it.
  bltest::writeFile(dir / "user/bar.desktop", "[Desktop Entry]\nExec=env A=1 " + app + " %f\n");
  // Has the same id, bar, as the entry in the user folder, which is listed first and therefore
  // hides this one.
  bltest::writeFile(dir / "system/bar.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
  // In a subfolder the id is built from the relative path, so vendor/sub.desktop becomes
  // vendor-sub. The Exec line is a bare name without a folder.
  bltest::writeFile(dir / "system/vendor/sub.desktop", "[Desktop Entry]\nExec=sleep\n");
  // The id comes from the X-Flatpak key here; the file name alone would give flat.
  bltest::writeFile(
      dir / "system/flat.desktop",
      "[Desktop Entry]\nExec=/usr/bin/flatpak run org.x.Flat\nX-Flatpak=org.x.Flat\n");
  const DesktopEntryIndex index({dir / "user", dir / "system"}, "");
  EXPECT_EQ(index.enclosingAppPath(app), dir / "user/bar.desktop"); // earlier folder wins the id
  // This file does not exist and lies one folder deeper: the match rests on the path being below
  // the program's own folder.
  EXPECT_EQ(index.enclosingAppPath(dir / "opt/Bar/lib/bar-gpu"), dir / "user/bar.desktop");
  EXPECT_EQ(index.appBundleIdentifier(dir / "user/bar.desktop"), "bar");
  EXPECT_EQ(index.mainExecutablePath(dir / "user/bar.desktop"), app);
  EXPECT_EQ(index.appBundleIdentifier(dir / "system/vendor/sub.desktop"), "vendor-sub");
  EXPECT_EQ(index.appBundleIdentifier(dir / "system/flat.desktop"), "org.x.Flat");
  // A program in a shared folder matches only itself, never its neighbours.
  EXPECT_FALSE(index.enclosingAppPath("/usr/bin/true"));
  // This program sits in a folder named bin, which is shared by unrelated tools, so the entry must
  // cover mytool but not other-tool beside it.
  const std::string tool = copyProgram(dir / "home/.local/opt/bin/mytool");
  bltest::writeFile(dir / "user/mytool.desktop", "[Desktop Entry]\nExec=" + tool + "\n");
  const DesktopEntryIndex withTool({dir / "user"}, "");
  EXPECT_EQ(withTool.enclosingAppPath(tool), dir / "user/mytool.desktop");
  EXPECT_FALSE(withTool.enclosingAppPath(dir / "home/.local/opt/bin/other-tool"));
  // A relative path matches nothing, and an entry that was not indexed has no main program.
  EXPECT_FALSE(index.enclosingAppPath("relative/bar"));
  EXPECT_FALSE(index.mainExecutablePath(dir / "nothing.desktop"));
}

// The same folders are indexed twice: as the user nobody, who must get 10 x 4 = 40 entries, and as
// root, who also sees the one in the locked folder.
TEST(DesktopEntryIndex, AnUnreadableFolderIsSkippedAndTheRestStillIndexed) {
  // The mode is widened next so that nobody can pass through the temp folder; otherwise no entry
  // at all could be reached.
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // Forty entries in ten folders, and one folder the user cannot read among them.
  for (int folder = 0; folder < 10; ++folder)
    for (int n = 0; n < 4; ++n)
      bltest::writeFile(dir / ("applications/f" + std::to_string(folder) + "/app" +
                               std::to_string(n) + ".desktop"),
                        "[Desktop Entry]\nName=App\nExec=/opt/app/run\n");
  // The group and others get no access to this folder. Its entry has neither Name nor Exec and is
  // still counted for root.
  bltest::writeFile(dir / "applications/f4-locked/hidden.desktop", "[Desktop Entry]\n");
  ::chmod((dir / "applications/f4-locked").c_str(), 0700);
  // Builds a new index on each call, so the folders are read with the rights in force at that
  // moment.
  const auto indexed = [&] {
    return DesktopEntryIndex({dir / "applications"}, "").entries().size();
  };
  // The answer is empty when the user could not be switched, which skips the test, and false when
  // the count was wrong, which fails it.
  const auto answer = bltest::asNobody([&] { return indexed() == 40; });
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer) << "every readable entry is indexed";
  EXPECT_EQ(indexed(), 41u); // root reads the locked folder too
}

// The title comes from the entry's Name in the current language, then from the entry's id, then
// from the program's file name.
TEST(GhostSpace, ApplicationHoldersAreTitledWithTheirEntrysName) {
  TempDir dir;
  bltest::writeFile(
      dir / "applications/org.mozilla.firefox.desktop",
      "[Desktop Entry]\nName=Firefox\nName[fr]=Firefox FR\nExec=/opt/firefox/firefox\n");
  // A Name made of blanks counts as no name.
  bltest::writeFile(dir / "applications/org.example.Nameless.desktop",
                    "[Desktop Entry]\nName=  \nExec=/opt/nameless/run\n");
  FakeProcesses processes;
  processes.processes[10] = process("/opt/firefox/firefox", {});
  processes.processes[11] = process("/opt/firefox/crashreporter", {});
  processes.processes[12] = process("/opt/nameless/run", {});
  processes.processes[13] = process("/usr/bin/plain-tool", {});
  struct Case {
    int32_t pid;
    std::optional<std::string> language;
    std::string displayName;
  };
  const std::vector<Case> cases = {
      {10, std::nullopt, "Firefox"},
      {11, std::nullopt, "Firefox"}, // a helper program of the same app
      {10, "fr_FR.UTF-8", "Firefox FR"},
      {12, std::nullopt, "org.example.Nameless"}, // no name: the entry's id
      {13, std::nullopt, "plain-tool"},           // no app: the program
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pid);
    // LANG is set just while the index is built and then removed. The title is asked for
    // afterwards and still comes out in French, so the language is fixed at construction, and the
    // next case starts without one.
    if (c.language)
      setenv("LANG", c.language->c_str(), 1);
    const DesktopEntryIndex apps({dir / "applications"}, "");
    unsetenv("LANG");
    // A new cache for each case, so a title found under one language cannot answer for another.
    GhostSpace::BundleCache cache;
    const GhostHolder holder = GhostSpace(processes, apps, testUser).holder(c.pid, cache);
    EXPECT_EQ(holder.displayName(), c.displayName);
    // A holder with a title taken from an entry must also survive the trip through JSON.
    EXPECT_EQ(nlohmann::json(holder).get<GhostHolder>(), holder);
  }
}

// Shows that one failing descriptor neither ends the listing nor marks the process as ended.
TEST(LinuxProcessSource, DescriptorClosedDuringListingSkipsOnlyThatDescriptor) {
  // A fake /proc: descriptor 3 is a link whose target is gone (closed after the listing),
  // the others still reach open files.
  TempDir proc;
  // The source expects a folder named after the pid with an fd folder inside, as in the real
  // /proc.
  bltest::makeDirs(proc / "42/fd");
  const std::string held = proc / "held.bin";
  writeBytes(held, 4096);
  for (const char *name : {"1", "5"})
    ASSERT_EQ(::symlink(held.c_str(), (proc / "42/fd/" + name).c_str()), 0);
  // Nothing is ever created at the target, so following this link fails as it does for a
  // descriptor that has just been closed.
  ASSERT_EQ(::symlink((proc / "closed").c_str(), (proc / "42/fd/3").c_str()), 0);

  const LinuxProcessSource processes(proc.path());
  std::vector<DescriptorFacts> descriptors;
  ASSERT_EQ(processes.listDescriptors(42, descriptors), ProcessSource::Listing::listed);
  std::vector<int32_t> fds;
  for (const DescriptorFacts &facts : descriptors)
    fds.push_back(facts.fd);
  EXPECT_EQ(fds, (std::vector<int32_t>{1, 5}));
  // Pid 43 has no folder at all, which is reported as ended, not as refused.
  EXPECT_EQ(processes.listDescriptors(43, descriptors), ProcessSource::Listing::ended);
}
