/*
 * Checks how a disk's reconciliation becomes the parts, bar segments, states and texts of the
 * system data screen. Most cases go through pure functions, fed either with volumes written by
 * hand or with lsblk and findmnt output that a fake runner returns for parsing. The last tests
 * drive a whole model on a fake environment, where a request is queued and its result appears only
 * once the executor has run. The same chain is followed throughout: utility output, volumes,
 * parts, then what is drawn or said.
 */
#include <gtest/gtest.h>
#include <numeric>

#include "AppModel.h"
#include "SystemDataFigures.h"
#include "platform/AtomicFile.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using Volume = Reconciliation::Volume;

namespace {

// Default settings, shared by the tests; the expected wordings and number formats below depend on
// them.
const TextContext text;

// A disk whose volumes use all its used bytes: no part for the rest.
Reconciliation reconciliation(std::vector<Volume> volumes, std::optional<uint64_t> scanned,
                              uint64_t capacity = 1000) {
  Reconciliation r;
  r.containerCapacity = capacity;
  uint64_t used = 0;
  for (const Volume &volume : volumes)
    used += volume.used;
  // Capping the used bytes keeps the unsigned subtraction from wrapping: volumes of 1200 bytes on
  // a capacity of 1000 leave 0 free. The sum has to be taken before the volumes are moved away
  // below.
  r.containerFree = capacity - std::min(used, capacity);
  r.volumes = std::move(volumes);
  r.scanned = scanned;
  return r;
}

// The parts reduced to what a case is about.
struct Shown {
  // Tooltip and colour are left out, so a case needn't repeat them; the test checks them once on
  // their own.
  std::string id, title;
  uint64_t bytes;
  double opacity;
  std::string detail;
  bool operator==(const Shown &) const = default;
};
std::vector<Shown> shown(const std::vector<SystemDataPart> &parts) {
  std::vector<Shown> result;
  for (const SystemDataPart &part : parts)
    result.push_back({part.id, part.title, part.bytes, part.segmentOpacity, part.detail});
  return result;
}

// The id is the volume's name followed by its roles, here "[SWAP]" and "VM".
const Shown swapPart{"[SWAP]VM", "Swap space", 8, 1,
                     "Memory the system pages out; its size is fixed."};

// A file that can't be read makes `value()` throw, so the test fails here rather than on an empty
// listing.
std::string fixture(const std::string &name) {
  return readWholeFile(std::string(BL_TEST_SOURCE_DIR) + "/../core/finders/fixtures/" + name)
      .value();
}

} // namespace

TEST(SystemDataFigures, PartsByWhatTheReconciliationHolds) {
  struct Case {
    const char *name;
    Reconciliation reconciliation;
    std::vector<Shown> parts;
  };
  // The data volume splits only when a scan is known: 450 bytes scanned of 600 leave 150 hidden. A
  // scan of 700 would give a negative rest, so the hidden part stops at 0 but keeps its place.
  // Without a data volume the scanned figure has no effect, as the first case shows with 500.
  const std::vector<Case> cases = {
      {"no data volume: only the others", reconciliation({{"[SWAP]", {"VM"}, 8}}, 500), {swapPart}},
      {"not scanned: the whole data volume, asking for a scan of the startup volume",
       reconciliation({{"home", {"Data"}, 600}, {"[SWAP]", {"VM"}, 8}}, std::nullopt),
       {{"data", "Your data volume", 600, 1,
         "Scan Home Disk to split this into visible and hidden space."},
        swapPart}},
      {"scanned: what the scan saw and the rest, drawn lighter",
       reconciliation({{"home", {"Data"}, 600}}, 450),
       {{"files", "Your files and apps", 450, 1, "Everything Baylark can see and map."},
        {"hidden", "Not visible without admin access", 150, 0.55,
         "Root-only folders, local snapshots and file system metadata."}}},
      {"scanned more than the volume reports: a hidden part of 0 bytes stays",
       reconciliation({{"home", {"Data"}, 600}}, 700),
       {{"files", "Your files and apps", 700, 1, "Everything Baylark can see and map."},
        {"hidden", "Not visible without admin access", 0, 0.55,
         "Root-only folders, local snapshots and file system metadata."}}},
      {"a volume using nothing has no part",
       reconciliation({{"[SWAP]", {"VM"}, 8}, {"/boot/efi", {"Preboot"}, 0}}, std::nullopt),
       {swapPart}},
      {"unknown and missing roles: the name and the roles as they are",
       reconciliation({{"tank", {"Cache", "Spare"}, 30}, {"extra", {}, 20}}, std::nullopt),
       {{"tankCacheSpare", "tank", 30, 1, "Cache, Spare"}, {"extra", "extra", 20, 1, ""}}},
      {"a label with a line break shows on one line",
       reconciliation({{"two\nlines", {}, 20}}, std::nullopt),
       {{"two\nlines", "two?lines", 20, 1, ""}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(systemDataParts(c.reconciliation, "Home Disk", text)), c.parts);
  }
  const auto parts = systemDataParts(reconciliation({{"[SWAP]", {"VM"}, 8}}, 1), "x", text);
  EXPECT_EQ(parts[0].tooltip, "Swap space \u00B7 8 bytes");
  EXPECT_EQ(parts[0].color, (Rgb{0.6f, 0.64f, 0.7f}));
}

namespace {

// What statvfs says of one file system, in its own blocks.
struct Statvfs {
  // Free blocks include those reserved for root, available blocks don't. Their difference is the
  // reserve, so `available` must not exceed `free`.
  uint64_t blockSize, blocks, free, available; // f_frsize, f_blocks, f_bfree, f_bavail
};
// One partition of an lsblk listing; a file system's figures as lsblk derives them from statvfs.
struct Partition {
  // An empty mount point and missing statvfs figures are both written as JSON null, as for a
  // partition that isn't mounted.
  std::string name;
  uint64_t size;
  std::string fileSystem;
  std::string mountPoint;
  std::optional<Statvfs> statvfs;
};
// Puts the partitions as children under one disk, `sda`. Strings go into the JSON unescaped, so
// names and mount points must not contain quotes or backslashes.
std::string lsblkListing(uint64_t diskSize, const std::vector<Partition> &partitions) {
  std::string children;
  for (const Partition &p : partitions) {
    std::string figures = R"("fssize": null, "fsused": null, "fsavail": null)";
    if (p.statvfs) {
      const Statvfs &s = *p.statvfs;
      // Used bytes come from `free` and available bytes from `available`, so the two fall short of
      // the size by the reserve. With the root figures below: 229.376 GB used and 143.7696 GB
      // available of 393.216 GB, which leaves 20.0704 GB.
      figures = R"("fssize": )" + std::to_string(s.blocks * s.blockSize) + R"(, "fsused": )" +
                std::to_string((s.blocks - s.free) * s.blockSize) + R"(, "fsavail": )" +
                std::to_string(s.available * s.blockSize);
    }
    const std::string mount = p.mountPoint.empty() ? "null" : "\"" + p.mountPoint + "\"";
    children += std::string(children.empty() ? "" : ",") + R"({"name": ")" + p.name +
                R"(", "path": "/dev/)" + p.name + R"(", "type": "part", "size": )" +
                std::to_string(p.size) + R"(, "fstype": ")" + p.fileSystem +
                R"(", "label": null, )" + figures + R"(, "mountpoints": [)" + mount + "]}";
  }
  return R"({"blockdevices": [{"name": "sda", "path": "/dev/sda", "type": "disk", "size": )" +
         std::to_string(diskSize) + R"(, "children": [)" + children + "]}]}";
}

// findmnt and lsblk answering from fixed texts.
class ListingRunner : public UtilityRunner {
public:
  // `source` is the device that findmnt names for "/", and it decides which partition of the
  // listing counts as the data volume.
  ListingRunner(std::string source, std::string listing)
      : mount_(R"({"filesystems": [{"target": "/", "source": ")" + source +
               R"(", "fstype": "ext4"}]})"),
        listing_(std::move(listing)) {}
  // Arguments are ignored, so the answer depends on the full path alone. Another executable gets
  // the result of one that isn't there, which turns an unexpected call into a failure.
  UtilityRun run(const std::string &executable, const std::vector<std::string> &) const override {
    if (executable == "/usr/bin/findmnt")
      return {mount_};
    if (executable == "/usr/bin/lsblk")
      return {listing_};
    return {"", ENOENT, false};
  }

private:
  std::string mount_, listing_;
};

} // namespace

// The rule under test is that the bytes of the parts plus the free space equal the capacity
// exactly. A change that counts a range twice, or forgets one, breaks the sum even where the
// single parts look right.
TEST(SystemDataFigures, ThePartsAndTheFreeSpaceAddUpToTheDisk) {
  constexpr uint64_t GB = 1'000'000'000, block = 4096;
  // ext4 on a 400 GB partition: 5 % of its blocks reserved for root, 1.6 % kept for its own
  // tables (partition size - file-system size).
  const Statvfs root{block, 96'000'000, 40'000'000, 35'100'000};
  // Free and available are equal, so this file system adds nothing to the reserve. Its 1,000,000
  // blocks of 512 bytes make 512 MB.
  const Statvfs efi{512, 1'000'000, 980'000, 980'000};
  struct Case {
    const char *name;
    std::vector<Partition> partitions;
    std::string source; // the partition holding the scanned home
    std::optional<uint64_t> scanned;
    uint64_t reserved, rest; // the parts expected beside the volumes'
  };
  const uint64_t rootSize = 400 * GB, fsSize = root.blocks * block;
  const uint64_t reserved = (root.free - root.available) * block;
  // The partition is 24 MB larger than its file system, and the first case expects those bytes in
  // the rest.
  const uint64_t efiSize = 512'000'000 + 24'000'000;
  // First case: 1000 GB less 0.536, 400 and 8 GB of partitions is 591.464 GB, and the 6.784 and
  // 0.024 GB outside the file systems bring the rest to 598.272 GB. In the second, the unmounted
  // 500 GB partition isn't subtracted, so it stays in the rest, 606.784 GB. In the third, 1000 GB
  // divides into exactly 244,140,625 blocks, so no remainder turns up as a rest.
  const std::vector<Case> cases = {
      {"home on the root file system, scanned: the reserve, and the rest of the disk",
       {{"sda1", efiSize, "vfat", "/boot/efi", efi},
        {"sda2", rootSize, "ext4", "/", root},
        {"sda3", 8 * GB, "swap", "[SWAP]", std::nullopt}},
       "/dev/sda2",
       200 * GB,
       reserved,
       1000 * GB - efiSize - rootSize - 8 * GB + (rootSize - fsSize) + (efiSize - 512'000'000)},
      {"not scanned, beside a partition no system mounts",
       {{"sda1", rootSize, "ext4", "/", root}, {"sda2", 500 * GB, "ntfs", "", std::nullopt}},
       "/dev/sda1",
       std::nullopt,
       reserved,
       1000 * GB - rootSize + (rootSize - fsSize)},
      {"a disk that is one file system with no reserve: nothing more",
       {{"sda1", 1000 * GB, "ext4", "/", Statvfs{block, 1000 * GB / block, 100'000, 100'000}}},
       "/dev/sda1",
       std::nullopt,
       0,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ListingRunner runner(c.source, lsblkListing(1000 * GB, c.partitions));
    const ReconciliationResult result = Reconciliation::compute("/home/ann", c.scanned, runner);
    // The message is evaluated only when the assertion fails, so `failure` isn't dereferenced on
    // success.
    ASSERT_TRUE(result.value) << result.failure->description();
    const Reconciliation &r = *result.value;
    const std::vector<SystemDataPart> parts = systemDataParts(r, "Computer", text);
    uint64_t sum = 0;
    for (const SystemDataPart &part : parts)
      sum += part.bytes;
    // In the first case the parts come to 229.376 + 0.01024 + 8 + 20.0704 + 598.272 = 855.72864
    // GB. That leaves 144.27136 GB free, the available bytes of both file systems together.
    // Splitting the data volume by the scan doesn't change the sum.
    EXPECT_EQ(sum + r.containerFree, r.containerCapacity);
    // A part that isn't there counts as 0 bytes, so the case without reserve and rest passes
    // whether such a part is left out or empty.
    const auto bytesOf = [&](const std::string &id) {
      const auto found = std::find_if(parts.begin(), parts.end(),
                                      [&](const SystemDataPart &p) { return p.id == id; });
      return found == parts.end() ? uint64_t(0) : found->bytes;
    };
    EXPECT_EQ(bytesOf("reserved"), c.reserved);
    EXPECT_EQ(bytesOf("rest"), c.rest);
  }
  // Both parts say what they are.
  const ListingRunner runner("/dev/sda1", lsblkListing(1000 * GB, cases[1].partitions));
  const auto parts = systemDataParts(*Reconciliation::compute("/", 1, runner).value, "x", text);
  // Guards the index below, which would wrap on a shorter list. The reserve is expected second to
  // last and the rest last.
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts[parts.size() - 2].title, "Reserved for the administrator");
  EXPECT_EQ(parts.back().title, "Everything else");
  EXPECT_EQ(parts.back().bytes, cases[1].rest);
}

// Runs recorded listings through the parser and reads the roles off the part titles. The same
// listing gives different titles for a different source device, because the volume holding the
// home is the data volume whatever else it is.
TEST(SystemDataFigures, LinuxRolesFromLsblkListings) {
  struct Case {
    const char *name;
    std::string listing;
    std::string source;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"swap, /boot and /boot/efi beside a btrfs data volume",
       fixture("lsblk-laptop-btrfs.json"),
       "/dev/nvme0n1p4",
       {"Your data volume", "Swap space", "Boot files", "Boot files"}},
      {"a separate /home: the root file system is the system's",
       fixture("lsblk-luks-lvm.json"),
       "/dev/mapper/vg-home",
       {"Your data volume", "System (root file system)", "Boot files"}},
      {"home on the root file system: the other file system is only named",
       fixture("lsblk-luks-lvm.json"),
       "/dev/mapper/vg-root",
       {"Your data volume", "home", "Boot files"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto container = Reconciliation::parseContainer(c.listing, c.source);
    ASSERT_TRUE(container);
    // Only the volumes are filled in and no scan is set, so the data volume stays in one piece.
    Reconciliation r;
    r.volumes = container->volumes;
    std::vector<std::string> titles;
    for (const SystemDataPart &part : systemDataParts(r, "fedora", text))
      titles.push_back(part.title);
    // The order is compared too: the data volume comes first.
    EXPECT_EQ(titles, c.titles);
  }
  EXPECT_EQ(volumeDetail({"Preboot"}, text), "Kernels and the boot loader.");
  // A volume with two known roles gets one text, not both joined.
  EXPECT_EQ(volumeDetail({"System", "Preboot"}, text),
            "Programs and system files; removing packages shrinks it.");
}

TEST(SystemDataFigures, SegmentsNeverRunPastTheBar) {
  struct Case {
    const char *name;
    std::vector<uint64_t> bytes;
    uint64_t capacity;
    double width;
  };
  // Forty segments of 2 points with 39 gaps of 2 would need 158 points, so at widths of 60 and 3
  // both the minimum and the gaps have to give way. Other cases cover a zero capacity, which must
  // not divide by zero, a zero width and an empty list.
  const std::vector<Case> cases = {
      {"shares with room for the track", {500, 250}, 1000, 400},
      {"a 0-byte part keeps its 2 points", {0, 900}, 1000, 400},
      {"a capacity of 0 divides by 1", {3}, 0, 400},
      {"more than the capacity", {900, 900}, 1000, 400},
      {"40 volumes of 1 byte in a narrow bar", std::vector<uint64_t>(40, 1), 1'000'000, 60},
      {"40 volumes of 1 byte in a tiny bar", std::vector<uint64_t>(40, 1), 1'000'000, 3},
      {"no width at all", {10, 10}, 100, 0},
      {"nothing to draw", {}, 100, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const BarLayout layout = barLayout(c.bytes, c.capacity, c.width);
    // Every part keeps a segment, even one squeezed to no width, so segments and parts can be
    // matched by index.
    ASSERT_EQ(layout.segments.size(), c.bytes.size());
    double x = 0;
    for (const BarSegment &segment : layout.segments) {
      EXPECT_GE(segment.x, x - 1e-9); // in order, never overlapping
      EXPECT_GE(segment.width, 0);
      x = segment.x + segment.width;
    }
    EXPECT_LE(x, c.width + 1e-9);
    EXPECT_GE(layout.trackWidth, 0);
    // The track ends where the bar ends, even when the segments leave it no width.
    EXPECT_NEAR(layout.trackX + layout.trackWidth, c.width, 1e-9);
  }
  // Where everything fits: the share of the capacity, 2 points at least, 2-point gaps.
  const BarLayout fits = barLayout({500, 0}, 1000, 400);
  // 500 of 1000 on 400 points is 200 points. After a gap of 2 the empty part starts at 202 with
  // the minimum of 2, and after another gap the track starts at 206, with 400 - 206 = 194 points
  // left.
  EXPECT_EQ(fits.segments, (std::vector<BarSegment>{{0, 200}, {202, 2}}));
  EXPECT_EQ(fits.trackX, 206);
  EXPECT_EQ(fits.trackWidth, 194);
}

TEST(SystemDataFigures, ThreeStatesAndWhenToAskAgain) {
  // The arguments are whether a result is held and whether an error is. A held result wins over an
  // error, so a failed refresh doesn't take the figures off the screen.
  EXPECT_EQ(systemDataState(false, false), SystemDataState::loading);
  EXPECT_EQ(systemDataState(false, true), SystemDataState::failed);
  EXPECT_EQ(systemDataState(true, true), SystemDataState::loaded); // an older result stays
  EXPECT_EQ(systemDataState(true, false), SystemDataState::loaded);

  // The arguments are the held result and the scanned bytes known now. It asks when nothing is
  // held or when the held result was made with another scanned figure, and a missing figure counts
  // as different from a number.
  EXPECT_TRUE(shouldReconcile(std::nullopt, std::nullopt));
  EXPECT_FALSE(shouldReconcile(reconciliation({}, std::nullopt), std::nullopt));
  EXPECT_TRUE(shouldReconcile(reconciliation({}, std::nullopt), 500)); // the startup disk scanned
  EXPECT_FALSE(shouldReconcile(reconciliation({}, 500), 500));
  EXPECT_TRUE(shouldReconcile(reconciliation({}, 500), 600));          // scanned again
  EXPECT_TRUE(shouldReconcile(reconciliation({}, 500), std::nullopt)); // another target since
}

TEST(SystemDataFigures, TextsOfTheCards) {
  Reconciliation r = reconciliation({}, std::nullopt, 2'000'000'000'000);
  r.containerFree = 800'000'000'000;
  // 2 TB less 800 GB is 1.2 TB used.
  EXPECT_EQ(diskUsageLine(r, text).joined(), "1.2 TB used of 2 TB \u00B7 800 GB free");
  r.containerFree = 3'000'000'000'000;
  // More free than the capacity, 3 TB on 2 TB, shows as 0 used instead of a wrapped unsigned
  // number.
  EXPECT_EQ(diskUsageLine(r, text).used, "0 bytes");

  const auto none = systemDataExplanations(0, text);
  // Asserted first, because the entries below are read by index.
  ASSERT_EQ(none.size(), 4u);
  EXPECT_EQ(none[1].title, "0 snapshots");
  EXPECT_EQ(none[1].text, "No local snapshot is holding space right now.");
  const auto two = systemDataExplanations(2, text);
  EXPECT_EQ(two[1].title, "2 snapshots");
  EXPECT_EQ(two[1].text, "btrfs snapshots pin deleted files until the snapshot is deleted.");
  EXPECT_EQ(two[2].text, "System caches, other users and diagnostic data are root-only.");
  EXPECT_EQ(systemDataTexts(text).subtitle,
            "Files, df and Disks each count differently. Here is the whole picture.");
}

TEST(SystemDataFigures, TheDataVolumeSplitsOnceTheStartupDiskWasScanned) {
  bltest::FakeModelEnv fakes;
  // Makes "/" the startup disk, so the tree arranged later counts as a scan of it.
  fakes.volumes->startup = "/";
  std::vector<std::optional<uint64_t>> asked;
  ModelEnv env = fakes.env();
  // Records each request and puts the scanned figure into the result, as later decisions to ask
  // again compare against it.
  env.reconcile = [&asked](const std::string &, std::optional<uint64_t> scanned) {
    asked.push_back(scanned);
    return ReconciliationResult{reconciliation({{"root", {"Data"}, 900}}, scanned), std::nullopt};
  };
  AppModel model(env);
  fakes.executor->runUntilIdle();
  const auto titles = [&] {
    std::vector<std::string> result;
    // Dereferences the held result, so it may be called only after a request has been run to its
    // end.
    for (const SystemDataPart &part : systemDataParts(*model.reconciliation(), "Computer", text))
      result.push_back(part.title);
    return result;
  };

  // Opened before any scan: the whole data volume.
  EXPECT_TRUE(reconcileOnAppear(model));
  fakes.executor->runUntilIdle();
  EXPECT_EQ(titles(), std::vector<std::string>{"Your data volume"});
  EXPECT_FALSE(reconcileOnAppear(model)); // nothing changed: the held one stands

  // A scan of the startup disk later: shown again, the screen asks again and splits.
  bltest::arrange(model)
      .setTarget(model.env().startupTarget())
      .setTree(bltest::buildTree("/", {bltest::file("a.bin", 600)}));
  // The tree holds 600 bytes while the held result was made without a scan, so the two differ and
  // a new request goes out. The 900-byte volume then splits into 600 seen and 300 hidden.
  EXPECT_TRUE(reconcileOnAppear(model));
  fakes.executor->runUntilIdle();
  EXPECT_EQ(titles(),
            (std::vector<std::string>{"Your files and apps", "Not visible without admin access"}));
  // Two requests for three calls: the one in the middle returned false and queued nothing.
  EXPECT_EQ(asked, (std::vector<std::optional<uint64_t>>{std::nullopt, 600}));
}

namespace {

// findmnt as it answers for "/" on a plain disk, and lsblk as each case scripts it.
class ScriptedUtilities final : public UtilityRunner {
public:
  UtilityRun findmnt{
      R"({"filesystems": [{"target": "/", "source": "/dev/vda", "fstype": "ext4"}]})"};
  UtilityRun lsblk;
  // Whatever isn't findmnt gets the lsblk answer. Both answers are plain fields, to be set before
  // the runner is used.
  UtilityRun run(const std::string &executable, const std::vector<std::string> &) const override {
    return executable.ends_with("findmnt") ? findmnt : lsblk;
  }
};

} // namespace

TEST(SystemDataFigures, AUtilityThatFailsShowsTheFailureWithItsDescription) {
  struct Case {
    const char *name;
    UtilityRun findmnt, lsblk;
    std::string error;
  };
  // A working findmnt answer, so that in the lsblk cases the failure can come only from lsblk.
  const UtilityRun mounted = ScriptedUtilities().findmnt;
  // The fields of a run are its output, an error number and whether it timed out. A timeout is
  // reported as such although the output is also cut short, and garbage that arrives with no error
  // fails only when it is parsed.
  const std::vector<Case> cases = {
      {"findmnt missing",
       {"", ENOENT, false},
       {},
       "The utility \u201c/usr/bin/findmnt\u201d could not be started: No such file or directory."},
      {"lsblk timing out",
       mounted,
       {"{\"blockdev", 0, true},
       "The utility \u201c/usr/bin/lsblk\u201d did not finish in time."},
      {"lsblk printing garbage",
       mounted,
       {"\x01\x02 lsblk: oops", 0, false},
       "The file couldn\u2019t be opened because it isn\u2019t in the correct format."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bltest::FakeModelEnv fakes;
    // Shared, because the callback kept in the model's environment holds its own reference and
    // uses the runner whenever a request runs.
    auto utilities = std::make_shared<ScriptedUtilities>();
    utilities->findmnt = c.findmnt;
    utilities->lsblk = c.lsblk;
    ModelEnv env = fakes.env();
    env.reconcile = [utilities](const std::string &path, std::optional<uint64_t> scanned) {
      return Reconciliation::compute(path, scanned, *utilities);
    };
    AppModel model(env);
    fakes.executor->runUntilIdle();
    // Startup doesn't reconcile by itself: with neither a result nor an error the state is loading
    // until the screen appears.
    EXPECT_EQ(systemDataState(model.reconciliation().has_value(),
                              model.reconciliationError().has_value()),
              SystemDataState::loading);
    reconcileOnAppear(model);
    // The request is only queued until here; the error is set once the executor has run it.
    fakes.executor->runUntilIdle();
    EXPECT_EQ(systemDataState(model.reconciliation().has_value(),
                              model.reconciliationError().has_value()),
              SystemDataState::failed);
    // The fallback to an empty text makes a missing error fail the comparison instead of being
    // dereferenced.
    EXPECT_EQ(model.reconciliationError().value_or("").toStdString(), c.error);
    // A failure leaves no result held, and that alone is enough to ask anew; the stored error
    // doesn't block it.
    EXPECT_TRUE(reconcileOnAppear(model)) << "shown again, it asks again";
  }
}
