/*
 * Accounts for the space on the disk behind a path by running system utilities and reading their
 * output. compute() asks findmnt which device holds the path, finds that device in lsblk's tree,
 * and turns the file systems of its disk into volumes, largest use first. The source string from
 * the first step is the key to the second, so it must match lsblk's naming. A failure in either
 * step ends the run with a Failure, while the btrfs snapshot list is optional. hiddenBytes() then
 * compares the data volume's use with what a scan counted.
 */
#include "Reconciliation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Text.h"

namespace baylark {
namespace {

using nlohmann::json;

// These paths are also the utility names reported in a Failure.
const std::string findmntPath = "/usr/bin/findmnt";
const std::string lsblkPath = "/usr/bin/lsblk";
const std::string btrfsPath = "/usr/bin/btrfs";
// lsblk returns these as lower-case JSON keys. A field read by the parsers below has to be listed
// here, or it will look unknown; "children" comes from the tree layout instead.
const std::string lsblkColumns =
    "NAME,PATH,TYPE,SIZE,FSTYPE,LABEL,FSSIZE,FSUSED,FSAVAIL,MOUNTPOINTS";

// lsblk prints byte counts as numbers, older versions as digit strings; null when unknown.
uint64_t unsignedValue(const json &value) {
  // Unsigned comes first because is_number_integer() is also true for unsigned values, and the
  // signed branch would misread those above the int64_t range. Negative numbers, nulls and strings
  // such as "12G" give 0.
  if (value.is_number_unsigned())
    return value.get<uint64_t>();
  if (value.is_number_integer())
    return std::max<int64_t>(0, value.get<int64_t>());
  if (value.is_number_float())
    return value.get<double>() > 0 ? static_cast<uint64_t>(value.get<double>()) : 0;
  if (value.is_string()) {
    const std::string &text = value.get_ref<const std::string &>();
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
      return std::strtoull(text.c_str(), nullptr, 10);
  }
  return 0;
}

// A missing key, a null and a value of another type all become an empty string, so callers test
// just for emptiness.
std::string stringMember(const json &object, const char *key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Accepts the list form and the single form of the key. An unmounted device can be listed with a
// null entry, which is skipped.
std::vector<std::string> mountPoints(const json &device) {
  std::vector<std::string> points;
  for (const char *key : {"mountpoints", "mountpoint"}) {
    const auto found = device.find(key);
    if (found == device.end())
      continue;
    if (found->is_string())
      points.push_back(found->get<std::string>());
    if (found->is_array())
      for (const json &point : *found)
        if (point.is_string())
          points.push_back(point.get<std::string>());
  }
  return points;
}

// The path is compared as well as the name because they can differ: a mapped device called
// "vg-root" has the path "/dev/mapper/vg-root", which "/dev/" plus its name would not match.
bool isSource(const json &device, const std::string &source) {
  const std::string path = stringMember(device, "path");
  const std::string name = stringMember(device, "name");
  return (!path.empty() && path == source) || (!name.empty() && "/dev/" + name == source);
}

// Returns null for an empty list too, so such a device is handled as a leaf. The pointer refers
// into the parsed document and is valid only as long as that is.
const json *children(const json &device) {
  const auto found = device.find("children");
  return found != device.end() && found->is_array() && !found->empty() ? &*found : nullptr;
}

// Searches the device and everything below it, so a disk is found through a partition or a mapped
// volume inside it. The object test comes first because value() throws on other JSON types in the
// functions used alongside this one.
bool holds(const json &device, const std::string &source) {
  if (!device.is_object())
    return false;
  if (isSource(device, source))
    return true;
  if (const json *below = children(device))
    return std::any_of(below->begin(), below->end(),
                       [&](const json &child) { return holds(child, source); });
  return false;
}

// A device without children that carries a file system (or swap), or is mounted.
bool isFileSystem(const json &device) {
  return !stringMember(device, "fstype").empty() || !device.value("fsused", json()).is_null() ||
         !mountPoints(device).empty();
}

void collectVolumes(const json &device, const std::string &source,
                    Reconciliation::Container &container) {
  if (!device.is_object())
    return;
  // A device with children contributes nothing itself; its leaves do. An encrypted partition with
  // an opened volume below it is therefore counted once, through that volume.
  if (const json *below = children(device)) {
    for (const json &child : *below)
      collectVolumes(child, source, container);
    return;
  }
  if (!isFileSystem(device))
    return;
  container.volumes.push_back(Reconciliation::parseVolume(device, source));
  // Free space is the sum over the leaves; a file system without a reported figure adds 0.
  container.free += unsignedValue(device.value("fsavail", json()));
}

// What a file system does for the system, in the names the System Data screen knows: the one
// holding the asked path is the data volume and nothing else; otherwise the root file system,
// the boot and EFI partitions and swap.
std::vector<std::string> roles(const json &device, const std::vector<std::string> &points,
                               const std::string &source) {
  // Comes before the mount point tests, so when the asked path lies on the root file system, that
  // volume is "Data" and not also "System".
  if (isSource(device, source))
    return {"Data"};
  const auto mountedAt = [&](std::string_view at) {
    return std::find(points.begin(), points.end(), at) != points.end();
  };
  std::vector<std::string> found;
  if (mountedAt("/"))
    found.push_back("System");
  // One test for both places, so the role is added once. A volume that meets none of these
  // conditions has no role.
  if (mountedAt("/boot") || mountedAt("/boot/efi"))
    found.push_back("Preboot");
  if (stringMember(device, "fstype") == "swap")
    found.push_back("VM");
  return found;
}

ReconciliationResult failed(Reconciliation::Failure::Kind kind, const std::string &utility,
                            int error = 0) {
  return {std::nullopt, Reconciliation::Failure{kind, utility, error}};
}

// A launch failure or a time-out of a run, if any.
std::optional<Reconciliation::Failure> runFailure(const UtilityRun &run,
                                                  const std::string &utility) {
  // A launch error takes precedence over a time-out. The run's output is not looked at here;
  // judging it is left to the parsers.
  if (run.launchError != 0)
    return Reconciliation::Failure{Reconciliation::Failure::Kind::launchFailed, utility,
                                   run.launchError};
  if (run.timedOut)
    return Reconciliation::Failure{Reconciliation::Failure::Kind::timedOut, utility, 0};
  return std::nullopt;
}

} // namespace

// `error` is read as an errno value, and just for a failed launch. The unknownRead kind leaves the
// switch for the general sentence at the end.
std::string ReconciliationFailure::description() const {
  switch (kind) {
  case Kind::launchFailed:
    return "The utility \u201c" + utility + "\u201d could not be started: " + std::strerror(error) +
           ".";
  case Kind::timedOut:
    return "The utility \u201c" + utility + "\u201d did not finish in time.";
  case Kind::unreadableFormat:
    return "The file couldn\u2019t be opened because it isn\u2019t in the correct format.";
  case Kind::unknownRead:
    break;
  }
  return "The file couldn\u2019t be opened.";
}

std::optional<Reconciliation::Volume> Reconciliation::dataVolume() const {
  for (const Volume &volume : volumes)
    if (std::find(volume.roles.begin(), volume.roles.end(), "Data") != volume.roles.end())
      return volume;
  return std::nullopt;
}

// The complement of the volumes dataVolume() chooses from, in the same order; volumes without a
// role are included.
std::vector<Reconciliation::Volume> Reconciliation::otherVolumes() const {
  std::vector<Volume> others;
  for (const Volume &volume : volumes)
    if (std::find(volume.roles.begin(), volume.roles.end(), "Data") == volume.roles.end())
      others.push_back(volume);
  return others;
}

// Empty means the figure cannot be known, which differs from 0. With 500 used and 420 scanned the
// result is 80; with 520 scanned it is 0, since the unsigned subtraction would otherwise wrap.
std::optional<uint64_t> Reconciliation::hiddenBytes() const {
  const auto data = dataVolume();
  if (!scanned || !data)
    return std::nullopt;
  return data->used > *scanned ? data->used - *scanned : 0;
}

std::optional<Reconciliation::Mount> Reconciliation::parseMount(std::string_view findmntOutput,
                                                                Failure::Kind *failure) {
  // With exceptions turned off, malformed text yields a discarded value that the next test
  // catches.
  const json document = json::parse(findmntOutput, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    if (failure)
      *failure = Failure::Kind::unreadableFormat;
    return std::nullopt;
  }
  const auto filesystems = document.find("filesystems");
  // Valid JSON that names no usable mount is reported as unknownRead, apart from unreadable text.
  // An empty source is refused here because nothing in lsblk's tree could be matched with it.
  if (filesystems == document.end() || !filesystems->is_array() || filesystems->empty() ||
      !filesystems->front().is_object() || stringMember(filesystems->front(), "source").empty()) {
    if (failure)
      *failure = Failure::Kind::unknownRead;
    return std::nullopt;
  }
  const json &first = filesystems->front();
  Mount mount{stringMember(first, "target"), stringMember(first, "source"),
              stringMember(first, "fstype")};
  // findmnt adds the subvolume of a btrfs mount in brackets: "/dev/sda2[/@home]" is cut to
  // "/dev/sda2", the form lsblk uses.
  if (const size_t bracket = mount.source.find('['); bracket != std::string::npos)
    mount.source.resize(bracket);
  return mount;
}

std::optional<Reconciliation::Container>
Reconciliation::parseContainer(std::string_view lsblkOutput, const std::string &source) {
  const json document = json::parse(lsblkOutput, nullptr, false);
  if (document.is_discarded() || !document.is_object())
    return std::nullopt;
  const auto devices = document.find("blockdevices");
  if (devices == document.end() || !devices->is_array())
    return std::nullopt;
  // Takes the first top-level device that contains the source. If several do, as the members of a
  // mirrored array can, the later ones are not counted.
  const auto disk = std::find_if(devices->begin(), devices->end(),
                                 [&](const json &device) { return holds(device, source); });
  if (disk == devices->end())
    return std::nullopt;
  Container container;
  container.capacity = unsignedValue(disk->value("size", json()));
  collectVolumes(*disk, source, container);
  // dataVolume() returns the first match, so this order also decides which volume it picks if more
  // than one is marked "Data".
  std::stable_sort(container.volumes.begin(), container.volumes.end(),
                   [](const Volume &a, const Volume &b) { return a.used > b.used; });
  return container;
}

Reconciliation::Volume Reconciliation::parseVolume(const json &device, const std::string &source) {
  Volume volume;
  const std::vector<std::string> points = mountPoints(device);
  // The name falls back from label to first mount point to device name, and finally to "?", so it
  // is never empty.
  std::string name = stringMember(device, "label");
  if (name.empty() && !points.empty())
    name = points.front();
  if (name.empty())
    name = stringMember(device, "name");
  volume.name = name.empty() ? "?" : std::move(name);
  volume.roles = roles(device, points, source);
  // A swap partition is in use through its whole size, which lsblk does not report as used.
  volume.used = stringMember(device, "fstype") == "swap"
                    ? unsignedValue(device.value("size", json()))
                    : unsignedValue(device.value("fsused", json()));
  // lsblk's three figures come from statvfs: size = used + reserved + available.
  const uint64_t size = unsignedValue(device.value("fssize", json()));
  const uint64_t available = unsignedValue(device.value("fsavail", json()));
  // Size 100, used 60 and available 35 leave 5 reserved. The comparison guards the unsigned
  // subtraction and also leaves `reserved` alone when the size is unknown and reads as 0.
  if (stringMember(device, "fstype") != "swap" && size > volume.used + available)
    volume.reserved = size - volume.used - available;
  return volume;
}

std::vector<std::string> Reconciliation::parseSnapshots(std::string_view text) {
  std::vector<std::string> names;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    const std::string entry(text::asciiTrimmed(line));
    // A snapshot line starts with "ID " and has its path last: "ID 260 gen 40 top level 5 path
    // snaps/a" gives "snaps/a". The first " path " is used, so a later one inside the name is
    // kept, and 6 is the length of that marker.
    const size_t at = entry.rfind("ID ", 0) == 0 ? entry.find(" path ") : std::string::npos;
    if (at == std::string::npos)
      continue;
    if (std::string name(text::asciiTrimmed(std::string_view(entry).substr(at + 6))); !name.empty())
      names.push_back(std::move(name));
  }
  return names;
}

ReconciliationResult Reconciliation::compute(const std::string &volumePath,
                                             std::optional<uint64_t> scanned) {
  return compute(volumePath, scanned, ProcessUtilityRunner());
}

ReconciliationResult Reconciliation::compute(const std::string &volumePath,
                                             std::optional<uint64_t> scanned,
                                             const UtilityRunner &runner) {
  // With --target, findmnt accepts any path and reports the mount that contains it, so volumePath
  // need not be a mount point.
  const UtilityRun mountRun =
      runner.run(findmntPath, {"-J", "-o", "TARGET,SOURCE,FSTYPE", "--target", volumePath});
  if (auto failure = runFailure(mountRun, findmntPath))
    return {std::nullopt, failure};
  Failure::Kind kind = Failure::Kind::unknownRead;
  const auto mount = parseMount(mountRun.output, &kind);
  if (!mount)
    return failed(kind, findmntPath);

  const UtilityRun devicesRun = runner.run(lsblkPath, {"-J", "-b", "-o", lsblkColumns});
  if (auto failure = runFailure(devicesRun, lsblkPath))
    return {std::nullopt, failure};
  auto container = parseContainer(devicesRun.output, mount->source);
  // Reached both when the output cannot be parsed and when no listed device matches the source, as
  // with a network mount.
  if (!container)
    return failed(Failure::Kind::unreadableFormat, lsblkPath);

  Reconciliation result;
  result.containerCapacity = container->capacity;
  result.containerFree = container->free;
  result.volumes = std::move(container->volumes);
  result.scanned = scanned;
  // Snapshots never fail the whole: listing them needs btrfs-progs and usually root.
  if (mount->fileSystem == "btrfs" && !mount->target.empty() && mount->target[0] == '/') {
    const UtilityRun snapshotRun =
        runner.run(btrfsPath, {"subvolume", "list", "-s", mount->target});
    // After a failed launch or a time-out the snapshots keep their initial value; output without
    // snapshot lines gives an empty list.
    if (!runFailure(snapshotRun, btrfsPath))
      result.snapshots = parseSnapshots(snapshotRun.output);
  }
  return {std::move(result), std::nullopt};
}

} // namespace baylark
