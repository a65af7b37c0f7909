/*
 * Checks how the text of a mount table becomes a list of volumes, and how a path finds the volume
 * it lies on. FakeVolumeSystem answers from maps instead of asking the machine; many tests start
 * from laptop(), change one answer and compare the result. A path missing from statisticsByPath
 * counts as not there, so a test that reads a new path has to enter it first. The last two tests
 * read the real system, one of them with df as the measure.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "VolumeInfo.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

using baylark::DeviceFacts;
using baylark::FileSystemStatistics;
using baylark::MountEntry;
using baylark::VolumeInfo;

namespace {

class FakeVolumeSystem : public baylark::VolumeSystem {
public:
  std::optional<std::string> table;
  std::map<std::string, FileSystemStatistics> statisticsByPath;
  std::map<std::string, DeviceFacts> factsBySource;
  std::string home = "/home/ann";
  int statisticsError = ENOENT;

  std::optional<std::string> mountTable() const override { return table; }
  std::optional<FileSystemStatistics> statistics(const std::string &path,
                                                 int *error) const override {
    if (auto found = statisticsByPath.find(path); found != statisticsByPath.end())
      return found->second;
    // The caller may pass null when it does not want the number. On success error is left
    // untouched.
    if (error)
      *error = statisticsError;
    return std::nullopt;
  }
  DeviceFacts deviceFacts(const MountEntry &mount) const override {
    auto found = factsBySource.find(mount.source);
    // A device without an entry gives default facts, not a failure.
    return found == factsBySource.end() ? DeviceFacts{} : found->second;
  }
  // Paths come back unchanged, as if there were no symbolic links.
  std::optional<std::string> resolvedPath(const std::string &path) const override { return path; }
  std::string homeFolder() const override { return home; }
};

FileSystemStatistics directoryStats(uint64_t blocks, uint64_t available) {
  return {blocks, available, 4096, true};
}

FakeVolumeSystem laptop() {
  FakeVolumeSystem system;
  system.table =
      baylark::readWholeFile(std::string(BL_TEST_SOURCE_DIR) + "/fixtures/mountinfo-laptop.txt");
  // /tmp, /proc, /run and the snap mount get valid figures too, yet the expected list leaves them
  // out. Their absence there thus comes from the choice of volumes and not from a failed read.
  for (const char *path : {"/", "/home", "/boot/efi", "/run/media/ann/USB STICK", "/srv/backup",
                           "/mnt/nas", "/tmp", "/proc", "/run", "/snap/core22/1380"})
    system.statisticsByPath[path] = directoryStats(1000, 250);
  // The last value says that this is no directory. Its figures are as good as the others', and
  // still no volume is expected for it.
  system.statisticsByPath["/etc/hosts"] = {1000, 250, 4096, false};
  // The values are label, internal and removable. Without a label, a volume's name has to come
  // from elsewhere, as in the entries for "/" and /srv/backup in the expected list.
  system.factsBySource["/dev/nvme0n1p2"] = {std::nullopt, true, false};
  system.factsBySource["/dev/nvme0n1p1"] = {"ESP", true, false};
  system.factsBySource["/dev/sdb1"] = {"USB STICK", false, true};
  system.factsBySource["/dev/sda2"] = {std::nullopt, true, false};
  return system;
}

struct ListedVolume {
  std::string path, name, fileSystem;
  bool isInternal, isRemovable;
};

} // namespace

TEST(MountInfo, DecodesEscapesAndSkipsBrokenLines) {
  // The table writes special characters as a backslash and three octal digits: \040 is a blank and
  // \134 a backslash. Each broken line is dropped by itself, so the good line before it still
  // counts.
  const auto mounts =
      baylark::parseMountInfo("34 26 8:17 / /media/a\\040b\\134c rw - vfat /dev/sdb1 rw\n"
                              "garbage\n"
                              "35 26 8:18 / /x rw shared:1 master:2\n" // no separator: skipped
                              "36 26 8:19 / /y rw - ext4\n");          // no source: skipped
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].mountPoint, "/media/a b\\c");
  EXPECT_EQ(mounts[0].fileSystem, "vfat");
  EXPECT_EQ(mounts[0].source, "/dev/sdb1");
  EXPECT_EQ(mounts[0].major, 8u);
  EXPECT_EQ(mounts[0].minor, 17u);
}

// A place reached through a bind mount (or a subvolume) is named again as its volume's other
// mounts show it; a place under a mount of a volume's top has no other name.
TEST(MountInfo, APlaceShownByABindMountHasTheNameItsVolumeGivesIt) {
  // The fourth field is the folder within the volume that the mount shows, and the fifth is where
  // it appears. The third field, such as 8:1, tells which lines belong to the same volume.
  const auto mounts =
      baylark::parseMountInfo("20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "21 20 8:1 /usr/share /home/ann/share ro - ext4 /dev/sda1 ro\n"
                              "22 20 8:1 /home/ann /mnt/ann rw - ext4 /dev/sda1 rw\n"
                              "23 20 0:40 /@ /srv rw - btrfs /dev/sdb1 rw\n"
                              "24 20 0:40 /@/data /srv/again rw - btrfs /dev/sdb1 rw\n"
                              "25 20 0:41 /sub /lonely rw - btrfs /dev/sdc1 rw\n");
  struct Case {
    std::string place;
    std::vector<std::string> names;
  };
  // A name is found by way of the volume. /srv/again/f is /@/data/f inside 0:40, and the mount at
  // /srv shows /@, so the same file is also /srv/data/f. /srv/f has no second name, because the
  // other mount shows only /@/data.
  const std::vector<Case> cases = {
      {"/home/ann/share/doc/x", {"/usr/share/doc/x"}},
      {"/home/ann/share", {"/usr/share"}},
      {"/mnt/ann/.local/share", {"/home/ann/.local/share"}},
      {"/home/ann/notes", {}}, // under the volume's top: its own name
      {"/srv/again/f", {"/srv/data/f"}},
      {"/srv/f", {}},
      {"/lonely/f", {}}, // no other mount of its volume
  };
  for (const Case &c : cases)
    EXPECT_EQ(baylark::otherNamesOf(c.place, mounts), c.names) << c.place;
}

TEST(VolumeInfo, MountTableGivesTheExpectedVolumeList) {
  const std::vector<ListedVolume> expected = {
      {"/", "/", "btrfs", true, false},
      {"/home", "home", "btrfs", true, false}, // the startup volume: holds the home folder
      {"/boot/efi", "ESP", "vfat", true, false},
      {"/run/media/ann/USB STICK", "USB STICK", "vfat", false, true},
      {"/srv/backup", "/srv/backup", "xfs", true, false}, // the later of two mounts on one point
      {"/mnt/nas", "/mnt/nas", "nfs4", false, false},
  };
  const auto volumes = VolumeInfo::mountedVolumes(laptop());
  ASSERT_EQ(volumes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(volumes[i].path, expected[i].path);
    EXPECT_EQ(volumes[i].name, expected[i].name) << expected[i].path;
    EXPECT_EQ(volumes[i].fileSystem, expected[i].fileSystem) << expected[i].path;
    EXPECT_EQ(volumes[i].isInternal, expected[i].isInternal) << expected[i].path;
    EXPECT_EQ(volumes[i].isRemovable, expected[i].isRemovable) << expected[i].path;
    // 1000 blocks of 4096 bytes make 4,096,000, and 250 make 1,024,000. Free space and the three
    // available figures all come from that one count here, so they are equal.
    EXPECT_EQ(volumes[i].total, 4096000u);
    EXPECT_EQ(volumes[i].freeStatfs, 1024000u);
    EXPECT_EQ(volumes[i].available, 1024000u);
    EXPECT_EQ(volumes[i].availableForImportantUsage, 1024000u);
    EXPECT_EQ(volumes[i].availableForOpportunisticUsage, 1024000u);
  }
}

TEST(VolumeInfo, StartupVolumeOnRootIsNamedComputerUnlessLabelled) {
  FakeVolumeSystem system = laptop();
  // With this home the startup volume moves from /home to "/". The short name goes with it: "/"
  // becomes "Computer", and /home, called "home" before, now shows its full path.
  system.home = "/root";
  EXPECT_EQ(VolumeInfo::startupVolumePath(system), "/");
  EXPECT_EQ(VolumeInfo::mountedVolumes(system).at(0).name, "Computer");
  EXPECT_EQ(VolumeInfo::mountedVolumes(system).at(1).name, "/home");
  // A label on the device wins over the built-in name.
  system.factsBySource["/dev/nvme0n1p2"].label = "Fedora";
  EXPECT_EQ(VolumeInfo::mountedVolumes(system).at(0).name, "Fedora");
}

TEST(VolumeInfo, NoMountTableGivesNoVolumes) {
  FakeVolumeSystem system = laptop();
  system.table.reset();
  EXPECT_TRUE(VolumeInfo::mountedVolumes(system).empty());
}

TEST(VolumeInfo, ReadFindsTheInnermostMountOfAPath) {
  FakeVolumeSystem system = laptop();
  // The figures differ from those of /home, which has 1000 blocks. The checks below thus show that
  // sizes are read at the path itself, while name and file system come from the mount around it.
  system.statisticsByPath["/home/ann/Projects"] = directoryStats(2000, 100);
  const auto volume = VolumeInfo::read("/home/ann/Projects", system);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->path, "/home/ann/Projects");
  EXPECT_EQ(volume->name, "home");
  EXPECT_EQ(volume->fileSystem, "btrfs");
  EXPECT_EQ(volume->total, 2000u * 4096);
  EXPECT_EQ(volume->used(), 1900u * 4096);
}

TEST(VolumeInfo, UnnamedVolumeCarriesItsPath) {
  FakeVolumeSystem system = laptop();
  system.statisticsByPath["/srv/backup/2026"] = directoryStats(10, 5);
  // The device mounted at /srv/backup has no label, so the name falls back to a path: the one
  // asked for, not the mount point.
  EXPECT_EQ(VolumeInfo::read("/srv/backup/2026", system)->name, "/srv/backup/2026");
}

TEST(VolumeInfo, ReadFailsWithTheErrorNumber) {
  FakeVolumeSystem system = laptop();
  int error = 0;
  EXPECT_FALSE(VolumeInfo::read("/vanished", system, &error));
  EXPECT_EQ(error, ENOENT);
  // Passing 0 on would make a failed read look like success to a caller who checks the number, so
  // EIO takes its place.
  system.statisticsError = 0; // no number given: input/output error
  EXPECT_FALSE(VolumeInfo::read("/vanished", system, &error));
  EXPECT_EQ(error, EIO);
}

TEST(VolumeInfo, UsedAndPurgeableNeverGoNegative) {
  VolumeInfo volume;
  volume.total = 100;
  volume.freeStatfs = 150;
  volume.availableForImportantUsage = 120;
  // 100 - 150 and 120 - 150 would wrap round to huge unsigned numbers, so both results stop at 0.
  // With 40 free, the same sums give 100 - 40 = 60 used and 120 - 40 = 80 purgeable.
  EXPECT_EQ(volume.used(), 0u);
  EXPECT_EQ(volume.purgeable(), 0u);
  volume.freeStatfs = 40;
  EXPECT_EQ(volume.used(), 60u);
  EXPECT_EQ(volume.purgeable(), 80u);
}

namespace {
// Gives the bytes df reports as available, or nothing when df cannot be run, fails or prints
// something else. The output is a heading and then the number; the format skips the first word and
// reads the second.
std::optional<uint64_t> dfAvailable(const std::string &path) {
  baylark::ProcessRequest request;
  request.executable = "/usr/bin/df";
  request.arguments = {"-B1", "--output=avail", path};
  // A translated heading could hold more than one word, and the number would then not be found.
  request.environment = {"LC_ALL=C"};
  request.timeoutSeconds = 30;
  request.discardStandardError = true;
  int launchError = 0;
  const auto run = baylark::runProcess(request, &launchError);
  unsigned long long value = 0;
  if (!run || run->status != 0 || std::sscanf(run->output.c_str(), "%*s %llu", &value) != 1)
    return std::nullopt;
  return value;
}
} // namespace

// The one live check against the system's df. Other tests write to the same disk meanwhile, so
// our reading must lie between df's readings just before and after, widened by a margin for
// what was written in between; the exact figures are pinned by the fixture tests above.
TEST(VolumeInfo, LiveCheck_FreeSpaceLiesBetweenDfReadings) {
  if (::access("/usr/bin/df", X_OK) != 0)
    GTEST_SKIP() << "no /usr/bin/df to compare with";
  bltest::TempDir temp;
  const auto before = dfAvailable(temp.path());
  const auto volume = VolumeInfo::read(temp.path());
  const auto after = dfAvailable(temp.path());
  ASSERT_TRUE(before && after) << "df failed";
  ASSERT_TRUE(volume);
  EXPECT_GE(volume->total, volume->freeStatfs);
  EXPECT_FALSE(volume->fileSystem.empty());
  // Space may be freed or used up between the two readings, so either can be the lower one.
  const uint64_t low = std::min(*before, *after), high = std::max(*before, *after);
  // 256 MiB in bytes.
  const uint64_t margin = 256ull << 20;
  // The margin is added on this side because low - margin would wrap round on a disk with less
  // than 256 MiB free.
  EXPECT_GE(volume->freeStatfs + margin, low) << "df saw " << low << " to " << high;
  EXPECT_LE(volume->freeStatfs, high + margin) << "df saw " << low << " to " << high;
}

TEST(VolumeInfo, LiveReadOfAMissingPathFails) {
  bltest::TempDir temp;
  int error = 0;
  // The folder exists and only the last part of the path does not, so the system's own ENOENT has
  // to come through.
  EXPECT_FALSE(VolumeInfo::read(temp / "missing", &error));
  EXPECT_EQ(error, ENOENT);
}
