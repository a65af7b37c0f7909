/*
 * Checks how the space on a disk is explained from the output of system utilities.
 * Reconciliation::compute asks findmnt which device holds a path, looks that device up in the
 * listing of lsblk, and on btrfs also asks for snapshots; it returns either a value or a failure.
 * The utilities are reached through a UtilityRunner, so most tests feed in captured or handwritten
 * text and can inspect the commands. The last tests start real processes, first a misbehaving one
 * and then the installed utilities.
 */
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "Reconciliation.h"
#include "platform/AtomicFile.h"

using baylark::Reconciliation;
using baylark::UtilityRun;
using Kind = baylark::Reconciliation::Failure::Kind;
using Volume = baylark::Reconciliation::Volume;

namespace {

std::string fixture(const std::string &name) {
  return baylark::readWholeFile(std::string(BL_TEST_SOURCE_DIR) + "/fixtures/" + name).value();
}

// Chooses its answer by the executable alone and ignores the arguments. These are recorded
// instead, so that a test can check the command lines and their order.
class FakeRunner : public baylark::UtilityRunner {
public:
  std::map<std::string, UtilityRun> runs; // by executable; absent ones fail to launch
  // Each call is stored as the executable followed by its arguments. Mutable because run is const.
  mutable std::vector<std::vector<std::string>> calls;

  UtilityRun run(const std::string &executable,
                 const std::vector<std::string> &arguments) const override {
    std::vector<std::string> call = {executable};
    call.insert(call.end(), arguments.begin(), arguments.end());
    calls.push_back(call);
    const auto found = runs.find(executable);
    // The fields are the output, the launch error and whether the run timed out.
    return found == runs.end() ? UtilityRun{"", ENOENT, false} : found->second;
  }
};

FakeRunner laptop() {
  FakeRunner runner;
  // Only the output is given here and in the other canned runs; the launch error and the timeout
  // flag keep their defaults.
  runner.runs["/usr/bin/findmnt"] = {fixture("findmnt-home-btrfs.json")};
  runner.runs["/usr/bin/lsblk"] = {fixture("lsblk-laptop-btrfs.json")};
  runner.runs["/usr/bin/btrfs"] = {fixture("btrfs-snapshots.txt")};
  return runner;
}

// A separate /home on a logical volume of an encrypted disk.
FakeRunner encryptedLvm() {
  FakeRunner runner;
  runner.runs["/usr/bin/findmnt"] = {
      R"({"filesystems": [{"target": "/home", "source": "/dev/mapper/vg-home", "fstype": "ext4"}]})"};
  runner.runs["/usr/bin/lsblk"] = {fixture("lsblk-luks-lvm.json")};
  return runner;
}

// An lsblk listing of one disk with the given partitions: {name, used, isSource}.
std::string diskWith(const std::vector<std::pair<std::string, uint64_t>> &partitions) {
  // Each pair is a name and its used bytes. Every partition has 10 bytes available, so three of
  // them give 30 bytes free. Which one is the source is settled by the device path that the caller
  // passes to parseContainer.
  std::string children;
  for (const auto &[name, used] : partitions)
    children += std::string(children.empty() ? "" : ",") + R"({"name": ")" + name +
                R"(", "path": "/dev/)" + name + R"(", "size": 1000, "fstype": "ext4", "label": ")" +
                name + R"(", "fsused": )" + std::to_string(used) + R"(, "fsavail": 10})";
  return R"({"blockdevices": [{"name": "vdb", "path": "/dev/vdb", "size": 500, "children": [)" +
         children + "]}]}";
}

} // namespace

TEST(Reconciliation, BtrfsLaptopGivesDiskVolumesAndSnapshots) {
  const FakeRunner runner = laptop();
  // The scan found 200 GB while the data volume uses 210 GB, which leaves the 10 GB of hidden
  // bytes expected below.
  const auto result = Reconciliation::compute("/home/ann", 200'000'000'000, runner);
  ASSERT_TRUE(result.value) << result.failure->description();
  const Reconciliation &r = *result.value;
  EXPECT_EQ(r.containerCapacity, 512110190592u);
  // Free space is summed over the file systems of this disk, not taken from the data volume alone.
  EXPECT_EQ(r.containerFree, 609222656u + 643825664u + 290000000000u);
  const std::vector<Volume> expected = {
      {"fedora", {"Data"}, 210000000000},
      {"[SWAP]", {"VM"}, 8589934592}, // swap is used through its whole size
      {"/boot", {"Preboot"}, 314572800},
      {"/boot/efi", {"Preboot"}, 19922944},
  };
  EXPECT_EQ(r.volumes, expected); // the unformatted partition and the other disks are not in it
  EXPECT_EQ(r.snapshots, (std::vector<std::string>{".snapshots/1/snapshot", ".snapshots/7/snapshot",
                                                   ".snapshots/with spaces/in path"}));
  EXPECT_EQ(r.dataVolume()->name, "fedora");
  EXPECT_EQ(r.hiddenBytes(), 10'000'000'000u);
  EXPECT_EQ(r.otherVolumes().size(), 3u);

  // The calls run in the order findmnt, lsblk, btrfs, because each step needs an answer from the
  // one before.
  ASSERT_EQ(runner.calls.size(), 3u);
  EXPECT_EQ(runner.calls[0],
            (std::vector<std::string>{"/usr/bin/findmnt", "-J", "-o", "TARGET,SOURCE,FSTYPE",
                                      "--target", "/home/ann"}));
  // The snapshots are asked for at the mount point /home that findmnt reported, not at /home/ann.
  EXPECT_EQ(runner.calls[2],
            (std::vector<std::string>{"/usr/bin/btrfs", "subvolume", "list", "-s", "/home"}));
}

// The source /dev/mapper/vg-home is a logical volume inside an encrypted partition, so it has to
// be searched for below the first level of partitions.
TEST(Reconciliation, EncryptedLvmDiskFindsTheLogicalVolume) {
  FakeRunner runner = encryptedLvm();
  const auto result = Reconciliation::compute("/home", std::nullopt, runner);
  ASSERT_TRUE(result.value) << result.failure->description();
  EXPECT_EQ(result.value->containerCapacity, 256060514304u); // sizes printed as strings
  const std::vector<Volume> expected = {{"home", {"Data"}, 120000000000},
                                        {"/", {"System"}, 21474836480},
                                        {"/boot/efi", {"Preboot"}, 6291456}};
  EXPECT_EQ(result.value->volumes, expected);
  EXPECT_FALSE(result.value->hiddenBytes()); // no scan given
}

// The disk itself carries the file system and has no partitions, yet it must still appear as the
// one volume, with the Data role.
TEST(Reconciliation, CapturedVirtualMachineOutputHasNoSnapshots) {
  FakeRunner runner;
  runner.runs["/usr/bin/findmnt"] = {fixture("findmnt-vm.json")};
  runner.runs["/usr/bin/lsblk"] = {fixture("lsblk-vm.json")};
  const auto result = Reconciliation::compute("/", 1000, runner);
  ASSERT_TRUE(result.value) << result.failure->description();
  ASSERT_EQ(result.value->volumes.size(), 1u); // the file system sits on the whole disk
  EXPECT_EQ(result.value->volumes[0].roles, std::vector<std::string>{"Data"});
  EXPECT_TRUE(result.value->snapshots.empty());
  EXPECT_EQ(runner.calls.size(), 2u); // btrfs is asked only on btrfs
}

// Snapshots are an extra, so trouble with them leaves the list empty and the rest of the result
// intact. The cases are a utility that cannot be started, one that timed out after partial output,
// and one that printed only an error text.
TEST(Reconciliation, SnapshotUtilityFailingIsNoFailure) {
  for (const UtilityRun &snapshotRun :
       {UtilityRun{"", ENOENT, false}, UtilityRun{"ID 5 gen", 0, true},
        UtilityRun{"ERROR: not a btrfs filesystem", 0, false}}) {
    FakeRunner runner = laptop();
    runner.runs["/usr/bin/btrfs"] = snapshotRun;
    const auto result = Reconciliation::compute("/home", std::nullopt, runner);
    ASSERT_TRUE(result.value);
    EXPECT_TRUE(result.value->snapshots.empty());
  }
}

// The source vdb1 comes last because it uses the least, but it keeps its Data role. vdb2 and vdb3
// both use 30 and stay in listing order. The capacity is the 500 of the disk, not the sum of the
// partition sizes.
TEST(Reconciliation, VolumesSortLargestFirstKeepingTheListingOrderOfEqualSizes) {
  const auto container = Reconciliation::parseContainer(
      diskWith({{"vdb1", 10}, {"vdb2", 30}, {"vdb3", 30}}), "/dev/vdb1");
  ASSERT_TRUE(container);
  EXPECT_EQ(container->volumes,
            (std::vector<Volume>{{"vdb2", {}, 30}, {"vdb3", {}, 30}, {"vdb1", {"Data"}, 10}}));
  EXPECT_EQ(container->capacity, 500u);
  EXPECT_EQ(container->free, 30u);
}

TEST(Reconciliation, DerivedValues) {
  Reconciliation r;
  r.containerCapacity = 500;
  r.containerFree = 100;
  EXPECT_EQ(r.containerUsed(), 400u);
  // More free space than capacity gives 0; a plain unsigned subtraction would wrap round to a huge
  // number.
  r.containerFree = 600;
  EXPECT_EQ(r.containerUsed(), 0u);

  struct Case {
    std::optional<uint64_t> scanned;
    std::vector<std::string> roles;
    std::optional<uint64_t> hidden;
  };
  // Hidden bytes are the use of the data volume minus the scanned bytes: 300 - 250 = 50, and 0
  // when the scan found more, as with 350. Without a scan or without a volume of the role "Data",
  // spelled exactly so, there is no value rather than 0.
  const std::vector<Case> cases = {{250, {"Data"}, 50},
                                   {350, {"Data"}, 0},
                                   {std::nullopt, {"Data"}, std::nullopt},
                                   {250, {}, std::nullopt},
                                   {250, {"data"}, std::nullopt}};
  for (const Case &c : cases) {
    r.scanned = c.scanned;
    // The volume without a role stands first, so the data volume has to be found by its role and
    // not by its position.
    r.volumes = {{"Other", {}, 5}, {"Main", c.roles, 300}};
    EXPECT_EQ(r.hiddenBytes(), c.hidden);
  }

  // With two data volumes the first one is used. otherVolumes leaves out both, so Small appears in
  // neither result.
  r.volumes = {{"Big", {"Data"}, 300}, {"Small", {"Data"}, 100}, {"Bare", {}, 50}};
  EXPECT_EQ(r.dataVolume()->name, "Big");
  EXPECT_EQ(r.otherVolumes(), (std::vector<Volume>{{"Bare", {}, 50}}));
}

TEST(Reconciliation, LinuxRolesFollowMountPointsAndSwap) {
  struct Case {
    const char *device;
    std::vector<std::string> roles;
  };
  // Each device is read with /dev/sda2 as the source. The source gets Data even though it is
  // mounted at /, while the same mount on sda3 gives System. Swap counts by its file system type,
  // whether it is active or not. The mount point may be a list, a single string or null. Roles
  // come in a fixed order, so /boot listed before / still gives System first, and /bootstrap is
  // not mistaken for /boot.
  const std::vector<Case> cases = {
      {R"({"path": "/dev/sda2", "fstype": "ext4", "mountpoints": ["/"]})", {"Data"}},
      {R"({"path": "/dev/sda3", "fstype": "ext4", "mountpoints": ["/"]})", {"System"}},
      {R"({"path": "/dev/sda1", "fstype": "vfat", "mountpoints": ["/boot/efi"]})", {"Preboot"}},
      {R"({"path": "/dev/sda4", "fstype": "ext4", "mountpoint": "/boot"})", {"Preboot"}},
      {R"({"path": "/dev/sda5", "fstype": "swap", "mountpoints": ["[SWAP]"]})", {"VM"}},
      {R"({"path": "/dev/sda5", "fstype": "swap", "mountpoints": [null]})", {"VM"}},
      {R"({"path": "/dev/sda6", "fstype": "btrfs", "mountpoints": ["/boot", "/"]})",
       {"System", "Preboot"}},
      {R"({"path": "/dev/sda7", "fstype": "ext4", "mountpoints": ["/home"]})", {}},
      {R"({"path": "/dev/sda8", "fstype": "ext4", "mountpoints": ["/bootstrap", "/mnt/"]})", {}},
      {R"({"path": "/dev/sda9", "fstype": "ext4", "mountpoints": [null]})", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Reconciliation::parseVolume(nlohmann::json::parse(c.device), "/dev/sda2").roles,
              c.roles)
        << c.device;
}

// Explains the same disk twice. Only the answer of findmnt changes, and the roles follow it.
TEST(Reconciliation, ASeparateHomeMakesTheRootFileSystemTheSystemVolume) {
  FakeRunner runner = encryptedLvm();
  const auto homeOnItsOwn = Reconciliation::compute("/home/ann", std::nullopt, runner);
  ASSERT_TRUE(homeOnItsOwn.value);
  EXPECT_EQ(homeOnItsOwn.value->dataVolume()->name, "home");
  EXPECT_EQ(
      homeOnItsOwn.value->otherVolumes(),
      (std::vector<Volume>{{"/", {"System"}, 21474836480}, {"/boot/efi", {"Preboot"}, 6291456}}));

  // Replaces only the findmnt answer and keeps the listing, so the root volume becomes the source.
  runner.runs["/usr/bin/findmnt"] = {
      R"({"filesystems": [{"target": "/", "source": "/dev/mapper/vg-root", "fstype": "ext4"}]})"};
  const auto rootHolds = Reconciliation::compute("/root", std::nullopt, runner);
  ASSERT_TRUE(rootHolds.value);
  EXPECT_EQ(rootHolds.value->dataVolume()->name, "/"); // the root file system is the data volume
  // The volume at /home is no longer the source, and its mount point alone gives no role.
  EXPECT_EQ(rootHolds.value->otherVolumes(),
            (std::vector<Volume>{{"home", {}, 120000000000}, {"/boot/efi", {"Preboot"}, 6291456}}));
}

// A line counts only if it starts with ID once the surrounding blanks are removed, and the
// snapshot is what follows the word path. The entry with an empty path is dropped, and so is
// "garbage path x", which has a path but no ID.
TEST(Reconciliation, ParseSnapshotsTakesThePathOfEachListedSnapshot) {
  EXPECT_EQ(Reconciliation::parseSnapshots("\n  ID 300 gen 1 cgen 1 top level 5 otime "
                                           "2026-12-14 08:00:00 path snaps/a\t\n"
                                           "ERROR: can't perform the search\n"
                                           "ID 301 gen 1 top level 5 path snaps/b\n"
                                           "ID 302 gen 1 top level 5 path \n"
                                           "garbage path x\n"),
            (std::vector<std::string>{"snaps/a", "snaps/b"}));
  EXPECT_TRUE(Reconciliation::parseSnapshots("").empty());
}

TEST(Reconciliation, FailuresCarryTheirTexts) {
  struct Case {
    const char *what;
    std::map<std::string, UtilityRun> runs;
    Kind kind;
    std::string description;
  };
  // One text serves both for output that is not JSON and for JSON of the wrong shape.
  const std::string corrupt =
      "The file couldn\u2019t be opened because it isn\u2019t in the correct format.";
  const std::string unknown = "The file couldn\u2019t be opened.";
  const UtilityRun goodMount{fixture("findmnt-home-btrfs.json")};
  // Each case supplies the utilities up to the step that should fail; one that is left out fails
  // to launch. The hanging findmnt also leaves broken JSON behind, and the timeout must be
  // reported rather than the format. A valid listing without any file system gives unknownRead,
  // while a source that matches no listed device gives unreadableFormat.
  const std::vector<Case> cases = {
      {"no findmnt",
       {},
       Kind::launchFailed,
       "The utility \u201c/usr/bin/findmnt\u201d could not be started: No such file or "
       "directory."},
      {"findmnt garbage",
       {{"/usr/bin/findmnt", {"findmnt: can't read"}}},
       Kind::unreadableFormat,
       corrupt},
      {"findmnt array", {{"/usr/bin/findmnt", {"[]"}}}, Kind::unreadableFormat, corrupt},
      {"no source", {{"/usr/bin/findmnt", {R"({"filesystems": []})"}}}, Kind::unknownRead, unknown},
      {"findmnt hangs",
       {{"/usr/bin/findmnt", {"{\"filesys", 0, true}}},
       Kind::timedOut,
       "The utility \u201c/usr/bin/findmnt\u201d did not finish in time."},
      {"no lsblk",
       {{"/usr/bin/findmnt", goodMount}},
       Kind::launchFailed,
       "The utility \u201c/usr/bin/lsblk\u201d could not be started: No such file or directory."},
      {"lsblk garbage",
       {{"/usr/bin/findmnt", goodMount}, {"/usr/bin/lsblk", {"\x01\x02{"}}},
       Kind::unreadableFormat,
       corrupt},
      {"lsblk shape",
       {{"/usr/bin/findmnt", goodMount}, {"/usr/bin/lsblk", {R"({"blockdevices": 3})"}}},
       Kind::unreadableFormat,
       corrupt},
      {"source on no disk",
       {{"/usr/bin/findmnt",
         {R"({"filesystems": [{"target": "/", "source": "overlay", "fstype": "overlay"}]})"}},
        {"/usr/bin/lsblk", {fixture("lsblk-laptop-btrfs.json")}}},
       Kind::unreadableFormat,
       corrupt},
  };
  for (const Case &c : cases) {
    FakeRunner runner;
    runner.runs = c.runs;
    const auto result = Reconciliation::compute("/home", 5, runner);
    ASSERT_FALSE(result.value) << c.what;
    // A result without a value has to carry the failure that explains it.
    ASSERT_TRUE(result.failure) << c.what;
    EXPECT_EQ(result.failure->kind, c.kind) << c.what;
    EXPECT_EQ(result.failure->description(), c.description) << c.what;
  }
}

// Values that are null, negative, absent or not fully numeric read as 0, and a missing name reads
// as "?". An entry without a file system type and one that is no object at all are left out. vdc2
// has no path, so it is recognised as /dev/vdc2 through its name.
TEST(Reconciliation, MissingNamesAndNumbersReadAsDefaults) {
  const auto container = Reconciliation::parseContainer(
      R"({"blockdevices": [{"name": "vdc", "children": [
           {"fstype": "xfs", "fsused": null},
           {"name": "vdc2", "fstype": "ext4", "fsused": -5, "fsavail": "12x"},
           {"type": "part"}, 7]}]})",
      "/dev/vdc2");
  ASSERT_TRUE(container);
  EXPECT_EQ(container->capacity, 0u);
  EXPECT_EQ(container->free, 0u);
  EXPECT_EQ(container->volumes, (std::vector<Volume>{{"?", {}, 0}, {"vdc2", {"Data"}, 0}}));
}

namespace {

// The real runner, with every utility replaced by the misbehaving one.
class FloodingRunner : public baylark::UtilityRunner {
public:
  // The real runner gets a deadline of one second, which keeps the test of the hanging utility
  // short.
  explicit FloodingRunner(std::string mode) : mode_(std::move(mode)), real_(1.0) {}
  UtilityRun run(const std::string &, const std::vector<std::string> &) const override {
    // Whatever was asked for, the flooding utility runs instead, with the mode as its only
    // argument.
    return real_.run(BL_FLOODING_UTILITY, {mode_});
  }

private:
  std::string mode_;
  baylark::ProcessUtilityRunner real_;
};

} // namespace

// A child that writes more to standard error than a pipe can hold would stop if nobody read it,
// and a parent waiting for its exit would wait as well.
TEST(Reconciliation, UtilityFloodingStandardErrorDoesNotBlock) {
  const auto run = FloodingRunner("flood").run("/usr/bin/findmnt", {});
  EXPECT_EQ(run.launchError, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.output, "{\"filesystems\": []}\n"); // standard error is discarded
  // The flooding utility prints an empty list of file systems. That ends as unknownRead, which
  // shows that its output arrived whole and was parsed.
  const auto result = Reconciliation::compute("/", std::nullopt, FloodingRunner("flood"));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->kind, Kind::unknownRead);
}

TEST(Reconciliation, UtilityThatNeverExitsTimesOut) {
  // A steady clock, so that a change of the system time during the test cannot distort the
  // measured duration.
  const auto start = std::chrono::steady_clock::now();
  const auto result = Reconciliation::compute("/", std::nullopt, FloodingRunner("flood-and-hang"));
  // About 1 + 3 = 4 seconds are expected; the limit of 30 below leaves room for a slow machine and
  // still catches a runner that waits without end.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->kind, Kind::timedOut);
  // One second of deadline, then SIGTERM (ignored) and SIGKILL three seconds later.
  EXPECT_LT(seconds, 30.0) << "the caller was held far beyond the deadline";
}

// The one live check with the real lsblk and findmnt; the fixture tests above pin the reading.
// Where / is on no block device (a container's overlay) there is no disk to explain.
TEST(Reconciliation, LiveCheck_RealUtilitiesExplainTheDiskHoldingRoot) {
  struct stat root {};
  ASSERT_EQ(::stat("/", &root), 0);
  if (::major(root.st_dev) == 0)
    GTEST_SKIP() << "/ is on no block device here, so lsblk lists no disk for it";
  // Checked beforehand, so that a machine without these utilities skips the test instead of
  // failing it with a launch error.
  if (::access("/usr/bin/lsblk", X_OK) != 0 || ::access("/usr/bin/findmnt", X_OK) != 0)
    GTEST_SKIP() << "lsblk and findmnt (util-linux) are not installed";
  // Without a runner argument compute falls back to its default, which here has to reach the
  // installed utilities.
  const auto result = Reconciliation::compute("/", std::nullopt);
  ASSERT_FALSE(result.failure) << result.failure->description();
  EXPECT_TRUE(result.value->dataVolume()) << "the volume holding / has the Data role";
}
