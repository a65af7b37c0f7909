/*
 * Finds regular files that have lost their last name but still take disk space because processes
 * hold them open, and groups them by the program holding them. collect splits the process list
 * over threads; these gather observations, one per open descriptor, which are merged under a lock.
 * Once the threads are joined, the holders are looked up, only for processes that hold such a
 * file, and buildGroups turns both into sorted groups. A file is known by device and inode, so it
 * counts once in the report's total but once in each group holding it: group totals can add up to
 * more than the report's.
 */
#include "GhostSpace.h"
#include "JsonFields.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>

#include "Utf8.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

using nlohmann::json;

namespace {

using json_fields::Field;
using json_fields::putFields;
using json_fields::readFields;

// Inode numbers are unique only within one device, so both are needed to tell files apart.
struct Key {
  int64_t device;
  uint64_t inode;
  bool operator==(const Key &) const = default;
};
struct KeyHash {
  size_t operator()(const Key &k) const {
    // Where std::hash returns the integer itself, a plain XOR would give 0 whenever device and
    // inode are equal; the factor prevents such cancelling.
    return std::hash<uint64_t>()(k.inode) ^
           (std::hash<int64_t>()(k.device) * 0x9e3779b97f4a7c15ull);
  }
};

// What is known of one file over all its observations. count goes up per descriptor, pids per
// process: one process with the file open twice gives count 2 and one pid.
struct FileEntry {
  GhostSpace::Observation first;
  std::set<int32_t> pids;
  int count = 0;
};

// Used when a pid has no entry in the holders map. With no paths set, its group key is "pid:" and
// the number, so it forms a group of its own.
GhostHolder standByHolder(int32_t pid) {
  GhostHolder holder;
  holder.pid = pid;
  holder.name = "pid " + std::to_string(pid);
  return holder;
}

} // namespace

std::string GhostHolder::displayName() const {
  if (appName)
    return *appName;
  return appPath ? std::string(withoutExtension(lastPathComponent(*appPath))) : name;
}

// Processes of one app share its path and so fall into one group, whatever helper programs they
// run. Without an app, processes running the same executable are grouped; with neither path known,
// a process stands alone.
std::string GhostHolder::groupKey() const {
  if (appPath)
    return *appPath;
  if (!executablePath.empty())
    return executablePath;
  return "pid:" + std::to_string(pid);
}

std::string GhostFile::id() const { return std::to_string(device) + ":" + std::to_string(inode); }
std::string GhostFile::name() const { return lastPathComponent(path); }

namespace {

// The strings in these tables are the JSON keys. Writing and reading share a table, so a renamed
// key changes both at once and no longer fits JSON written before.
constexpr std::tuple holderFields{Field{"pid", &GhostHolder::pid},
                                  Field{"name", &GhostHolder::name},
                                  Field{"executablePath", &GhostHolder::executablePath},
                                  Field{"appPath", &GhostHolder::appPath},
                                  Field{"bundleIdentifier", &GhostHolder::bundleIdentifier},
                                  Field{"appName", &GhostHolder::appName},
                                  Field{"isSystem", &GhostHolder::isSystem}};

constexpr std::tuple fileFields{Field{"path", &GhostFile::path},
                                Field{"bytes", &GhostFile::bytes},
                                Field{"logicalBytes", &GhostFile::logicalBytes},
                                Field{"device", &GhostFile::device},
                                Field{"inode", &GhostFile::inode},
                                Field{"pids", &GhostFile::pids},
                                Field{"descriptorCount", &GhostFile::descriptorCount}};

constexpr std::tuple groupFields{
    Field{"holder", &GhostGroup::holder}, Field{"pids", &GhostGroup::pids},
    Field{"files", &GhostGroup::files}, Field{"totalBytes", &GhostGroup::totalBytes}};

constexpr std::tuple reportFields{Field{"groups", &GhostReport::groups},
                                  Field{"totalBytes", &GhostReport::totalBytes},
                                  Field{"uncheckedProcesses", &GhostReport::uncheckedProcesses},
                                  Field{"checkedProcesses", &GhostReport::checkedProcesses},
                                  Field{"device", &GhostReport::device},
                                  Field{"duration", &GhostReport::duration}};

} // namespace

// nlohmann::json finds these pairs by argument-dependent lookup, so they must stay in the
// namespace of the types they convert.
void to_json(json &j, const GhostHolder &v) { putFields(j, v, holderFields); }
void from_json(const json &j, GhostHolder &v) { readFields(j, v, holderFields); }
void to_json(json &j, const GhostFile &v) { putFields(j, v, fileFields); }
void from_json(const json &j, GhostFile &v) { readFields(j, v, fileFields); }
void to_json(json &j, const GhostGroup &v) { putFields(j, v, groupFields); }
void from_json(const json &j, GhostGroup &v) { readFields(j, v, groupFields); }
void to_json(json &j, const GhostReport &v) { putFields(j, v, reportFields); }
void from_json(const json &j, GhostReport &v) { readFields(j, v, reportFields); }

GhostSpace::GhostSpace(const ProcessSource &processes, const ApplicationIndex &applications,
                       uint32_t user)
    : processes_(processes), applications_(applications), user_(user) {}

uint32_t GhostSpace::currentUser() { return static_cast<uint32_t>(::getuid()); }

// The home folder stands for the volume it lies on: given to collect as volumePath, it is reduced
// to its device number.
std::string GhostSpace::startupVolumePath() { return paths::homeFolder(); }

// The trailing slashes matter: "/usr/sbin/cupsd" matches, "/usr/sbin-local/tool" does not. An
// empty path is not a system path.
bool GhostSpace::isSystemPath(std::string_view path) {
  // The distribution's daemon and helper folders.
  static constexpr std::string_view prefixes[] = {"/usr/libexec/", "/usr/sbin/", "/sbin/",
                                                  "/usr/lib/systemd/", "/lib/systemd/"};
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [&](std::string_view prefix) { return path.starts_with(prefix); });
}

// A process may be gone or unreadable by now, so the name falls back from executable to short name
// to "pid N". Without a known uid, the path alone decides isSystem. Names are repaired because
// Linux paths can hold any bytes, while JSON text must be valid UTF-8.
GhostHolder GhostSpace::holder(int32_t pid, BundleCache &cache) const {
  const ProcessFacts facts = processes_.facts(pid);
  GhostHolder result;
  result.pid = pid;
  result.executablePath = repairUtf8(facts.executablePath);
  const std::string shortName = repairUtf8(facts.shortName);
  result.appPath = applications_.enclosingAppPath(result.executablePath);
  if (result.appPath) {
    // Several processes often belong to one app, so its identifier is looked up once and kept for
    // the rest of the collect call.
    const auto cached = cache.find(*result.appPath);
    if (cached != cache.end()) {
      result.bundleIdentifier = cached->second;
    } else {
      result.bundleIdentifier = applications_.appBundleIdentifier(*result.appPath);
      cache.emplace(*result.appPath, result.bundleIdentifier);
    }
    result.appName = applications_.appName(*result.appPath);
  }
  if (!result.executablePath.empty())
    result.name = lastPathComponent(result.executablePath);
  else if (!shortName.empty())
    result.name = shortName;
  else
    result.name = "pid " + std::to_string(pid);
  // Root's programs and other users' are not this user's to quit.
  result.isSystem = isSystemPath(result.executablePath) ||
                    (facts.uid && (*facts.uid == 0 || *facts.uid != user_));
  return result;
}

void GhostSpace::examineProcess(int32_t pid, std::optional<int64_t> deviceFilter,
                                int64_t minimumBytes, std::vector<DescriptorFacts> &buffer,
                                Partial &partial) const {
  // A process that ended counts neither as checked nor as unchecked; one that refused is counted,
  // so the report can tell how much it could not see.
  switch (processes_.listDescriptors(pid, buffer)) {
  case ProcessSource::Listing::ended:
    return;
  case ProcessSource::Listing::refused:
    ++partial.unchecked;
    return;
  case ProcessSource::Listing::listed:
    ++partial.checked;
    break;
  }
  // The whole buffer is read, so listDescriptors has to leave only this process's descriptors in
  // it. The caller passes the same buffer again for the next pid to reuse its storage.
  for (const DescriptorFacts &d : buffer) {
    // The cheap tests first: paths are read only for qualifying files.
    if (d.linkCount != 0 || (d.mode & S_IFMT) != S_IFREG)
      continue;
    if (deviceFilter && d.device != *deviceFilter)
      continue;
    // Blocks are units of 512 bytes whatever the file system's own block size: 8 blocks are 4096
    // bytes. The division guards the product, as signed overflow is undefined. Allocated space is
    // what counts, since a sparse file may be far larger in logical size than on disk.
    const int64_t allocated = d.blocks > INT64_MAX / 512 ? INT64_MAX : d.blocks * 512;
    if (allocated < minimumBytes)
      continue;
    partial.observations.push_back({pid, d.fd, d.device, d.inode, allocated, d.size,
                                    repairUtf8(processes_.descriptorPath(pid, d.fd))});
  }
}

// Example: a file of 100 bytes held by pid 10 of one app and pid 20 of another adds 100 to
// totalBytes and 100 to each of the two groups.
GhostSpace::Groups GhostSpace::buildGroups(const std::vector<Observation> &observations,
                                           const std::map<int32_t, GhostHolder> &holders) const {
  std::unordered_map<Key, FileEntry, KeyHash> files;
  for (const Observation &o : observations) {
    auto [it, added] = files.try_emplace(Key{o.device, o.inode});
    FileEntry &entry = it->second;
    if (added)
      entry.first = o;
    else {
      // A file may grow between two observations, and its path may be readable through only one of
      // them. The largest sizes and the first non-empty path are kept.
      if (entry.first.path.empty() && !o.path.empty())
        entry.first.path = o.path;
      entry.first.bytes = std::max(entry.first.bytes, o.bytes);
      entry.first.logicalBytes = std::max(entry.first.logicalBytes, o.logicalBytes);
    }
    entry.pids.insert(o.pid);
    ++entry.count;
  }
  Groups result;
  for (const auto &[key, entry] : files)
    result.totalBytes += entry.first.bytes;

  auto holderOf = [&](int32_t pid) {
    const auto it = holders.find(pid);
    return it != holders.end() ? it->second : standByHolder(pid);
  };
  struct Members {
    std::set<int32_t> pids;
    // A set, so that a file seen through several descriptors or processes of the group is listed
    // and summed once.
    std::set<std::pair<int64_t, uint64_t>> keys; // the files are sorted afterwards
  };
  std::map<std::string, Members> byKey;
  for (const Observation &o : observations) {
    Members &members = byKey[holderOf(o.pid).groupKey()];
    members.pids.insert(o.pid);
    members.keys.emplace(o.device, o.inode);
  }

  for (const auto &[groupKey, members] : byKey) {
    GhostGroup group;
    group.pids.assign(members.pids.begin(), members.pids.end());
    std::vector<GhostHolder> memberHolders;
    for (int32_t pid : group.pids)
      memberHolders.push_back(holderOf(pid));
    // Never empty, as a group exists only once a pid was put into it. The pids are sorted, so this
    // is the lowest one.
    GhostHolder representative = memberHolders.front();
    if (representative.appPath) {
      // Prefers the process running the app's main program, so that a helper with a lower pid does
      // not stand for the app.
      if (const auto main = applications_.mainExecutablePath(*representative.appPath)) {
        const auto match =
            std::find_if(memberHolders.begin(), memberHolders.end(),
                         [&](const GhostHolder &h) { return h.executablePath == *main; });
        if (match != memberHolders.end())
          representative = *match;
      }
    }
    // One system process marks the whole group. This must follow the choice above, which replaces
    // the representative and its flag.
    representative.isSystem = std::any_of(memberHolders.begin(), memberHolders.end(),
                                          [](const GhostHolder &h) { return h.isSystem; });
    group.holder = std::move(representative);
    for (const auto &[device, inode] : members.keys) {
      // Can't throw: the keys come from the same observations that filled files. The pids and
      // count copied below cover all holders of the file, including those in other groups.
      const FileEntry &entry = files.at(Key{device, inode});
      group.files.push_back({entry.first.path, entry.first.bytes, entry.first.logicalBytes, device,
                             inode, std::vector<int32_t>(entry.pids.begin(), entry.pids.end()),
                             entry.count});
    }
    // Inode and group id break ties, so that equal sizes do not leave the order to chance.
    std::sort(group.files.begin(), group.files.end(), [](const GhostFile &a, const GhostFile &b) {
      return a.bytes != b.bytes ? a.bytes > b.bytes : a.inode < b.inode;
    });
    for (const GhostFile &file : group.files)
      group.totalBytes += file.bytes;
    result.groups.push_back(std::move(group));
  }
  std::sort(result.groups.begin(), result.groups.end(),
            [](const GhostGroup &a, const GhostGroup &b) {
              return a.totalBytes != b.totalBytes ? a.totalBytes > b.totalBytes : a.id() < b.id();
            });
  return result;
}

GhostReport GhostSpace::collect(int64_t minimumBytes, const std::optional<std::string> &volumePath,
                                int workers) const {
  // With no volumePath, or one that stat can't read, the filter stays empty and files on all
  // devices are taken; report.device is then empty too.
  std::optional<int64_t> deviceFilter;
  struct stat facts;
  if (volumePath && ::stat(volumePath->c_str(), &facts) == 0)
    deviceFilter = static_cast<int64_t>(facts.st_dev);

  const auto start = std::chrono::steady_clock::now();
  const std::vector<int32_t> pids = processes_.allProcessIDs();
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when unknown; the clamp turns that into one worker.
  const int count = std::clamp(std::min(workers, hardware), 1, maximumWorkers);
  // Rounded up so that no pid is left over: 10 pids for 4 workers give slices of 3, 3, 3 and 1.
  // With 5 pids the slice is 2, and the fourth worker finds lower == upper == 5 and returns.
  const size_t slice = (pids.size() + count - 1) / count;

  std::mutex lock;
  Partial merged;
  // Runs on several threads at once, so processes_ must bear concurrent calls. Results go to a
  // local Partial and the lock is taken once per slice, not per process. Slices are merged in the
  // order they finish.
  auto scanSlice = [&](int index) {
    const size_t lower = std::min(pids.size(), index * slice);
    const size_t upper = std::min(pids.size(), (index + 1) * slice);
    if (lower >= upper)
      return;
    std::vector<DescriptorFacts> buffer;
    buffer.reserve(512);
    Partial partial;
    for (size_t i = lower; i < upper; ++i)
      examineProcess(pids[i], deviceFilter, minimumBytes, buffer, partial);
    const std::lock_guard guard(lock);
    merged.observations.insert(merged.observations.end(), partial.observations.begin(),
                               partial.observations.end());
    merged.checked += partial.checked;
    merged.unchecked += partial.unchecked;
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < count; ++i)
    threads.emplace_back(scanSlice, i);
  scanSlice(0); // the calling thread takes the first slice
  // Needed before merged is read below without the lock; destroying a thread that was not joined
  // would also end the program.
  for (std::thread &thread : threads)
    thread.join();

  // Runs on the calling thread alone, so the cache needs no lock. Each pid is resolved once,
  // however many descriptors it has in the list.
  std::map<int32_t, GhostHolder> holders;
  BundleCache cache;
  for (const Observation &o : merged.observations)
    if (!holders.count(o.pid))
      holders.emplace(o.pid, holder(o.pid, cache));
  Groups groups = buildGroups(merged.observations, holders);

  GhostReport report;
  report.groups = std::move(groups.groups);
  report.totalBytes = groups.totalBytes;
  report.uncheckedProcesses = merged.unchecked;
  report.checkedProcesses = merged.checked;
  report.device = deviceFilter;
  // The duration covers listing, scanning, holder lookup and grouping, on a clock that changes to
  // the system time do not affect.
  const auto end = std::chrono::steady_clock::now();
  report.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1e9;
  return report;
}

} // namespace baylark
