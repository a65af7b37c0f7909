#include "CloneDetection.h"

#include "CloneInspector.h"
#include "ScannedPath.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unistd.h>
#include <unordered_set>

namespace baylark::CloneDedupe {
namespace {

// Closes a descriptor of CloneSystem::openForReading and drops its cached pages.
struct ReadFd {
  CloneSystem &system;
  int fd;
  ~ReadFd() {
    if (fd >= 0)
      system.closeAfterReading(fd);
  }
};

void littleEndian(uint64_t value, unsigned char out[8]) {
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<unsigned char>(value >> (8 * i));
}

DedupeReport reportFrom(const Counters &counters, uint64_t minimumBytes, double startDate) {
  const auto snapshot = counters.snapshot();
  DedupeReport report;
  report.filesExamined = snapshot.examined;
  report.filesHashed = snapshot.hashed;
  report.bytesHashed = snapshot.bytes;
  report.skipped = snapshot.skipped;
  report.duration = now() - startDate;
  report.minimumBytes = minimumBytes;
  return report;
}

DedupeReport cancelledReport(const Counters &counters, ProgressSink &sink, uint64_t minimumBytes,
                             double startDate) {
  sink.enter([](Progress &p) { p.phase = Progress::Phase::finished; });
  DedupeReport report = reportFrom(counters, minimumBytes, startDate);
  report.wasCancelled = true;
  return report;
}

// Units with one full digest, a group to be.
struct HashBucket {
  std::string hash;
  std::vector<Unit> units;
};

// The clone facts (private bytes, shared blocks) of every member, which keeper choice and the
// reclaimable bytes need: those its samples read, else read now in parallel, one FIEMAP each.
void addCloneFacts(CloneSystem &system, std::vector<HashBucket> &buckets) {
  std::vector<DuplicateFile *> members;
  for (auto &bucket : buckets)
    for (auto &unit : bucket.units)
      for (auto &member : unit.members)
        if (!member.privateBytes)
          members.push_back(&member);
  const auto facts = parallelMap(members, sampleWidth, [&](const DuplicateFile *member) {
    return cloneAttributes(system, member->path);
  });
  for (size_t i = 0; i < members.size(); ++i) {
    if (!facts[i])
      continue;
    members[i]->privateBytes = facts[i]->privateSize;
    members[i]->cloneID = facts[i]->cloneID;
    members[i]->sharesAllBlocks = facts[i]->sharesAllBlocks;
  }
}

// Drops the cached pages of the units' first members, side by side: read for nothing, they need
// not stay for the sharing.
void dropPages(CloneSystem &system, const std::vector<Unit> &units,
               const std::vector<size_t> &which) {
  parallelFor(which.size(), sampleWidth,
              [&](size_t i) { system.dropCache(units[which[i]].members.front().path); });
}

// The file's status still shows the inode, size and modification time it had when inspected.
bool sameAsInspected(const FileStatus &status, const FileStamp &stamp) {
  return status.inode == stamp.inode && status.size == stamp.size &&
         status.modified == FileTime{stamp.modifiedSeconds, stamp.modifiedNanoseconds};
}

} // namespace

double now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<Unit> makeUnits(const std::vector<DuplicateFile *> &records,
                            const std::unordered_map<std::string, int64_t> &refCounts) {
  std::vector<Unit> units;
  units.reserve(records.size());
  std::map<uint64_t, std::vector<DuplicateFile>> families;
  std::vector<uint64_t> familyOrder;
  for (DuplicateFile *moved : records) {
    DuplicateFile &record = *moved;
    if (record.sharesAllBlocks && record.cloneID != 0) {
      auto &members = families[record.cloneID];
      if (members.empty())
        familyOrder.push_back(record.cloneID);
      members.push_back(std::move(record));
    } else {
      units.emplace_back().members.push_back(std::move(record));
    }
  }
  for (const uint64_t id : familyOrder) {
    Unit unit{std::move(families[id]), true, 0};
    sortFamilyMembers(unit.members);
    for (const auto &member : unit.members)
      if (const auto it = refCounts.find(member.path); it != refCounts.end())
        unit.refCount = std::max(unit.refCount, it->second);
    units.push_back(std::move(unit));
  }
  return units;
}

namespace {

// What the samples of a file read: the bytes of the head and of the tail, one after the other in
// the buffer, and the file's extents, read on the same descriptor.
struct SampleRead {
  size_t head = 0, tail = 0;
  std::optional<CloneSystem::Extents> extents;
};

// Reads the head and tail samples of a file into `buffer` (room for two sample blocks); nothing
// when it can't be read. Their pages stay cached: the file may be shared soon, and findDuplicates
// drops them where it is not.
std::optional<SampleRead> readSamples(CloneSystem &system, const std::string &path, uint64_t size,
                                      unsigned char *buffer) {
  ReadFd file{system, system.openForReading(path)};
  if (file.fd < 0)
    return std::nullopt;
  auto feed = [&](uint64_t offset, unsigned char *into) -> ssize_t {
    // Up to the size the inspection saw: a read that asks for more only finds the end.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sampleBlock, size - offset));
    ssize_t got;
    do
      got = system.preadKeepingCache(file.fd, into, want, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
  };
  const ssize_t head = feed(0, buffer);
  if (head < 0)
    return std::nullopt;
  SampleRead read{static_cast<size_t>(head), 0, std::nullopt};
  if (size > sampleBlock) {
    const ssize_t tail = feed(std::max<uint64_t>(size - sampleBlock, sampleBlock), buffer + head);
    if (tail < 0)
      return std::nullopt;
    read.tail = static_cast<size_t>(tail);
  }
  // What a group needs of each member: read now rather than by opening the file again.
  read.extents = system.extentsOfOpen(file.fd);
  return read;
}

// The sample of a file of `size` whose head has been fed to `hasher` and whose tail follows it
// in `buffer`.
Sample finishSample(const Sha256Hasher &hasher, const unsigned char *buffer, const SampleRead &read,
                    uint64_t size) {
  Sample sample;
  sample.extents = read.extents;
  // A full head is where the digest of the whole file goes on from.
  if (read.head == sampleBlock)
    sample.head = hasher;
  Sha256Hasher samples = hasher;
  samples.update(buffer + read.head, read.tail);
  // Up to two blocks the samples are the whole content: its full digest costs nothing more.
  if (size <= 2 * sampleBlock && read.head + read.tail == size)
    sample.whole = samples.digest();
  unsigned char sizeBytes[8];
  littleEndian(size, sizeBytes);
  samples.update(sizeBytes, sizeof sizeBytes);
  sample.digest = samples.digest();
  return sample;
}

// One pair of sample buffers per worker thread rather than an allocation per file.
unsigned char *sampleBuffer(int which) {
  thread_local const auto buffers =
      std::make_unique_for_overwrite<unsigned char[]>(4 * sampleBlock);
  return buffers.get() + static_cast<size_t>(which) * 2 * sampleBlock;
}

Sample sampleOf(CloneSystem &system, const std::string &path, uint64_t size) {
  unsigned char *buffer = sampleBuffer(0);
  const auto read = readSamples(system, path, size, buffer);
  if (!read)
    return {};
  Sha256Hasher hasher;
  hasher.update(buffer, read->head);
  return finishSample(hasher, buffer, *read, size);
}

} // namespace

std::optional<Digest> sampleDigest(CloneSystem &system, const std::string &path, uint64_t size,
                                   std::optional<Digest> *whole) {
  Sample sample = sampleOf(system, path, size);
  if (whole)
    *whole = sample.whole;
  return sample.digest;
}

std::array<Sample, 2> sampleDigestPair(CloneSystem &system, const std::string &pathA,
                                       const std::string &pathB, uint64_t size) {
  unsigned char *bufferA = sampleBuffer(0), *bufferB = sampleBuffer(1);
  const auto readA = readSamples(system, pathA, size, bufferA);
  const auto readB = readSamples(system, pathB, size, bufferB);
  std::array<Sample, 2> samples;
  Sha256Hasher hasherA, hasherB;
  if (readA && readB && readA->head == readB->head) {
    Sha256Hasher::updatePair(hasherA, bufferA, hasherB, bufferB, readA->head);
  } else {
    if (readA)
      hasherA.update(bufferA, readA->head);
    if (readB)
      hasherB.update(bufferB, readB->head);
  }
  if (readA)
    samples[0] = finishSample(hasherA, bufferA, *readA, size);
  if (readB)
    samples[1] = finishSample(hasherB, bufferB, *readB, size);
  return samples;
}

std::optional<Digest> contentDigest(CloneSystem &system, const std::string &path, uint64_t size,
                                    const CancelTest &isCancelled,
                                    const std::function<void(uint64_t)> &blockRead,
                                    const Sha256Hasher *head, bool keepCache) {
  ReadFd file{system, system.openForReading(path)};
  if (file.fd < 0 || cancelRequested(isCancelled))
    return std::nullopt;
  Sha256Hasher hasher = head ? *head : Sha256Hasher();
  const off_t start = head ? static_cast<off_t>(sampleBlock) : 0;
  if (start && ::lseek(file.fd, start, SEEK_SET) != start)
    return std::nullopt;
  const auto total = hashAll(
      hasher, fullReadBlock,
      [&](void *buffer, size_t bytes) {
        return keepCache ? system.readKeepingCache(file.fd, buffer, bytes)
                         : system.read(file.fd, buffer, bytes);
      },
      [&](size_t got) {
        if (blockRead)
          blockRead(got);
        return !cancelRequested(isCancelled);
      });
  if (!total || static_cast<uint64_t>(start) + *total != size)
    return std::nullopt;
  return hasher.digest();
}

int fullWidth() { return static_cast<int>(std::max(std::thread::hardware_concurrency(), 4u)); }

std::optional<std::string> fullDigest(CloneSystem &system, const Unit &unit,
                                      const CancelTest &isCancelled, ProgressSink &sink,
                                      Counters &counters, const Sha256Hasher *head) {
  const DuplicateFile &representative = unit.members.front();
  const uint64_t expected = representative.stamp.size;
  struct Done {
    ProgressSink &sink;
    ~Done() {
      sink.advance([](Progress &p) { ++p.filesDone; });
    }
  } done{sink};
  if (head)
    sink.advance([](Progress &p) { p.bytesDone += sampleBlock; });
  const auto digest = contentDigest(
      system, representative.path, expected, isCancelled,
      [&](uint64_t got) { sink.advance([got](Progress &p) { p.bytesDone += got; }); }, head, true);
  if (!digest)
    return std::nullopt;
  counters.addHashed(expected);
  return hexText(*digest);
}

namespace {

using Block = std::pair<size_t, size_t>; // [first, end) of a list

// The road to each duplicate's folder as it is now: the swap that may replace it later acts
// only in that very folder. The duplicates in folder order, in parts looked at side by side,
// each folder once (lookAll).
void recordFolderRoads(std::vector<DuplicateGroup> &groups) {
  std::vector<std::pair<std::string, DuplicateFile *>> byFolder;
  for (auto &group : groups)
    for (auto &duplicate : group.duplicates)
      byFolder.emplace_back(parentFolder(duplicate.path), &duplicate);
  std::sort(byFolder.begin(), byFolder.end());
  const std::string home = paths::homeFolder();
  const size_t parts = std::min(byFolder.size(), static_cast<size_t>(sampleWidth));
  std::vector<Block> blocks;
  for (size_t p = 0; p < parts; ++p)
    blocks.emplace_back(byFolder.size() * p / parts, byFolder.size() * (p + 1) / parts);
  parallelFor(blocks.size(), sampleWidth, [&](size_t b) {
    std::vector<std::string> folders;
    for (size_t i = blocks[b].first; i < blocks[b].second; ++i)
      folders.push_back(byFolder[i].first);
    auto roads = ScannedPath::lookAll(folders, home);
    for (size_t i = blocks[b].first; i < blocks[b].second; ++i)
      if (auto &road = roads[i - blocks[b].first])
        byFolder[i].second->folderRoad = std::move(road).value();
  });
}

// The candidates worth inspecting, in order: those without a size hint, then those that share
// their hinted size with another, in the order given (files of one folder together, which their
// inspection takes in one go). A file alone with its size can't have a duplicate: it is never
// inspected.
struct SizeSift {
  std::vector<const Candidate *> inspection;
  std::unordered_map<uint64_t, size_t> countOf; // candidates by hinted size
};

SizeSift siftBySize(const std::vector<Candidate> &candidates) {
  SizeSift sift;
  for (const auto &candidate : candidates) {
    if (candidate.sizeHint)
      ++sift.countOf[*candidate.sizeHint];
    else
      sift.inspection.push_back(&candidate);
  }
  for (const auto &candidate : candidates)
    if (candidate.sizeHint && sift.countOf[*candidate.sizeHint] >= 2)
      sift.inspection.push_back(&candidate);
  return sift;
}

// `count` items in blocks of cancelEvery.
std::vector<Block> blocksOf(size_t count) {
  std::vector<Block> blocks;
  for (size_t begin = 0; begin < count; begin += cancelEvery)
    blocks.emplace_back(begin, std::min(begin + cancelEvery, count));
  return blocks;
}

// Inspects the blocks side by side, each with an inspector of its own; a block that finds the run
// cancelled stops there, short of its length.
std::vector<std::vector<Inspection>>
inspectInBlocks(CloneSystem &system, const std::vector<const Candidate *> &inspection,
                const std::vector<Block> &blocks, uint64_t minimumBytes,
                const std::vector<std::string> &excluding,
                const std::function<std::optional<int32_t>(const std::string &)> &deviceOverride,
                const CancelTest &isCancelled, ProgressSink &sink) {
  const auto attachedImages = attachedDiskImages(system);
  return parallelMap(blocks, sampleWidth, [&](const Block &block) {
    std::vector<Inspection> results;
    if (cancelRequested(isCancelled))
      return results;
    Inspector inspector(system, minimumBytes, excluding, deviceOverride, attachedImages);
    // Linux gives no clone identifier, so the clone facts never shape units: they are read at
    // the end, for the members of groups only (addCloneFacts).
    inspector.readsCloneFacts = false;
    results.reserve(block.second - block.first);
    for (size_t i = block.first; i < block.second; ++i) {
      sink.advance([](Progress &p) { ++p.filesDone; });
      results.push_back(inspector.inspect(inspection[i]->path));
    }
    return results;
  });
}

// The files inspected, each inode once, by volume and size, with the reference counts read.
// The records stay where the inspection put them until they are taken into units.
struct Inspected {
  std::map<std::pair<int32_t, uint64_t>, std::vector<DuplicateFile *>> buckets;
  std::unordered_map<std::string, int64_t> refCounts;
};

// The blocks' results taken in list order, as one loop would take them; the skipped ones counted.
// Nothing when the run was cancelled.
std::optional<Inspected> bucketBySize(std::vector<std::vector<Inspection>> &inspected,
                                      const std::vector<Block> &blocks, const SizeSift &sift,
                                      Counters &counters, const CancelTest &isCancelled) {
  Inspected found;
  struct KeyHash {
    size_t operator()(const FileKey &key) const {
      return std::hash<uint64_t>()(key.inode ^ (static_cast<uint64_t>(key.device) << 40));
    }
  };
  std::unordered_set<FileKey, KeyHash> seen;
  seen.reserve(blocks.empty() ? 0 : blocks.back().second);
  // A bucket's records are those of one size hint, mostly: room for them at once.
  auto bucketFor = [&](const FileStamp &stamp) -> std::vector<DuplicateFile *> & {
    auto [bucket, made] = found.buckets.try_emplace({stamp.device, stamp.size});
    if (const auto hinted = sift.countOf.find(stamp.size); made && hinted != sift.countOf.end())
      bucket->second.reserve(hinted->second);
    return bucket->second;
  };
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (cancelRequested(isCancelled) || inspected[b].size() != blocks[b].second - blocks[b].first)
      return std::nullopt;
    for (auto &result : inspected[b]) {
      if (auto *file = std::get_if<Inspection::File>(&result.value)) {
        const FileStamp &stamp = file->record.stamp;
        if (!seen.insert({stamp.device, stamp.inode}).second)
          continue;
        if (file->refCount)
          found.refCounts[file->record.path] = *file->refCount;
        bucketFor(stamp).push_back(&file->record);
      } else if (auto *reason = std::get_if<SkipReason>(&result.value)) {
        counters.addSkipped(*reason, 1);
      }
    }
  }
  return found;
}

// The storage units of every bucket of two units or more, in one list, each with the number of
// its size group.
struct SizeGroups {
  std::vector<Unit> units;
  std::vector<size_t> groupOf;
};

SizeGroups unitsBySize(Inspected found, Counters &counters) {
  SizeGroups sized;
  size_t records = 0;
  for (const auto &[key, bucket] : found.buckets)
    records += bucket.size() >= 2 ? bucket.size() : 0;
  sized.units.reserve(records);
  sized.groupOf.reserve(records);
  size_t group = 0;
  for (auto &[key, records] : found.buckets) {
    const auto count = static_cast<int64_t>(records.size());
    if (count < 2)
      continue;
    auto units = makeUnits(records, found.refCounts);
    if (units.size() < 2) {
      counters.addSkipped(SkipReason::alreadyShared, count - 1);
      continue;
    }
    for (auto &unit : units) {
      sized.units.push_back(std::move(unit));
      sized.groupOf.push_back(group);
    }
    ++group;
  }
  return sized;
}

constexpr size_t alone = SIZE_MAX;

// Units of one size group go two by two: their samples have one length and are hashed in lock
// step. A unit is paired with the one sampleWidth places on, so that the workers together still
// read neighbouring files at a time, which an uncached disk serves best. A unit left over goes
// alone.
std::vector<std::pair<size_t, size_t>> samplePairs(const std::vector<size_t> &groupOf) {
  const size_t stride = static_cast<size_t>(sampleWidth);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t begin = 0; begin < groupOf.size();) {
    size_t end = begin + 1;
    while (end < groupOf.size() && groupOf[end] == groupOf[begin])
      ++end;
    for (size_t chunk = begin; chunk < end; chunk += 2 * stride) {
      const size_t half = std::min(stride, (end - chunk) / 2);
      for (size_t j = 0; j < half; ++j)
        pairs.emplace_back(chunk + j, chunk + j + half);
      if (chunk + 2 * half < std::min(end, chunk + 2 * stride))
        pairs.emplace_back(chunk + 2 * half, alone);
    }
    begin = end;
  }
  return pairs;
}

// The head and tail samples of every unit's first member, in unit order.
std::vector<Sample> sampleUnits(CloneSystem &system, const SizeGroups &sized,
                                const CancelTest &isCancelled, ProgressSink &sink) {
  const auto pairs = samplePairs(sized.groupOf);
  std::vector<Sample> sampled(sized.units.size());
  parallelFor(pairs.size(), sampleWidth, [&](size_t w) {
    if (cancelRequested(isCancelled))
      return;
    const auto [a, b] = pairs[w];
    const DuplicateFile &first = sized.units[a].members.front();
    if (b == alone) {
      sampled[a] = sampleOf(system, first.path, first.stamp.size);
      sink.advance([](Progress &p) { ++p.filesDone; });
      return;
    }
    auto both =
        sampleDigestPair(system, first.path, sized.units[b].members.front().path, first.stamp.size);
    sampled[a] = std::move(both[0]);
    sampled[b] = std::move(both[1]);
    sink.advance([](Progress &p) { p.filesDone += 2; });
  });
  return sampled;
}

// Units of one size group with the same head and tail, in the order of (size group, digest),
// each group's units in their order; an unreadable unit is counted as skipped.
std::vector<std::vector<size_t>> sameSampleGroups(const std::vector<Sample> &sampled,
                                                  const std::vector<size_t> &groupOf,
                                                  Counters &counters) {
  auto digestOf = [&](size_t u) -> const std::optional<Digest> & { return sampled[u].digest; };
  std::vector<size_t> sampledUnits;
  for (size_t u = 0; u < sampled.size(); ++u) {
    if (!digestOf(u)) {
      counters.addSkipped(SkipReason::unreadable, 1);
      continue;
    }
    sampledUnits.push_back(u);
  }
  std::sort(sampledUnits.begin(), sampledUnits.end(), [&](size_t a, size_t b) {
    return std::tie(groupOf[a], *digestOf(a), a) < std::tie(groupOf[b], *digestOf(b), b);
  });
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < sampledUnits.size();) {
    size_t end = i + 1;
    const size_t first = sampledUnits[i];
    while (end < sampledUnits.size() && groupOf[sampledUnits[end]] == groupOf[first] &&
           *digestOf(sampledUnits[end]) == *digestOf(first))
      ++end;
    if (end - i >= 2)
      groups.emplace_back(sampledUnits.begin() + static_cast<std::ptrdiff_t>(i),
                          sampledUnits.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  return groups;
}

std::vector<size_t> everyUnit(const std::vector<Unit> &units) {
  std::vector<size_t> all(units.size());
  for (size_t u = 0; u < units.size(); ++u)
    all[u] = u;
  return all;
}

// The units in none of the groups.
std::vector<size_t> leftOut(const std::vector<std::vector<size_t>> &groups,
                            const std::vector<Unit> &units) {
  std::vector<bool> grouped(units.size());
  for (const auto &group : groups)
    for (const size_t u : group)
      grouped[u] = true;
  std::vector<size_t> rest;
  for (size_t u = 0; u < units.size(); ++u)
    if (!grouped[u])
      rest.push_back(u);
  return rest;
}

// The clone facts that the samples read, taken into each unit's first member.
void keepSampledFacts(const std::vector<Sample> &sampled, std::vector<Unit> &units) {
  for (size_t u = 0; u < units.size(); ++u) {
    if (!sampled[u].extents)
      continue;
    DuplicateFile &first = units[u].members.front();
    first.privateBytes = sampled[u].extents->privateBytes;
    first.sharesAllBlocks = sampled[u].extents->sharesAllBlocks;
  }
}

// The units of the groups, largest first.
std::vector<size_t> largestFirst(const std::vector<std::vector<size_t>> &groups,
                                 const std::vector<Unit> &units) {
  std::vector<size_t> queue;
  for (const auto &group : groups)
    for (const size_t u : group)
      queue.push_back(u);
  std::stable_sort(queue.begin(), queue.end(), [&](size_t a, size_t b) {
    return units[a].members.front().stamp.size > units[b].members.front().stamp.size;
  });
  return queue;
}

// The full digest of each queued unit, in queue order.
std::vector<std::optional<std::string>>
fullDigests(CloneSystem &system, const std::vector<Unit> &units, const std::vector<Sample> &sampled,
            const std::vector<size_t> &queue, const CancelTest &isCancelled, ProgressSink &sink,
            Counters &counters) {
  uint64_t queueBytes = 0;
  for (const size_t u : queue)
    queueBytes += units[u].members.front().stamp.size;
  sink.enter([&](Progress &p) {
    p.filesDone = 0;
    p.bytesDone = 0;
    p.filesTotal = static_cast<int64_t>(queue.size());
    p.bytesTotal = queueBytes;
  });
  return parallelMap(queue, fullWidth(), [&](size_t u) {
    const Unit &unit = units[u];
    const std::optional<Digest> &whole = sampled[u].whole;
    const DuplicateFile &representative = unit.members.front();
    // What the samples read (the whole file, or its head to go on from) stands for the file only
    // while it is still the one inspected, unwritten since. Another file in its place, or one
    // written to, is read again, in full and with the checks of a full read.
    FileStatus status;
    if (system.status(representative.path, status) != 0 ||
        !sameAsInspected(status, representative.stamp))
      return fullDigest(system, unit, isCancelled, sink, counters);
    if (!whole) {
      const auto &head = sampled[u].head;
      return fullDigest(system, unit, isCancelled, sink, counters, head ? &*head : nullptr);
    }
    std::optional<std::string> digest;
    if (!cancelRequested(isCancelled)) {
      counters.addHashed(representative.stamp.size);
      digest = hexText(*whole);
    }
    sink.advance([&](Progress &p) {
      p.bytesDone += representative.stamp.size;
      ++p.filesDone;
    });
    return digest;
  });
}

// Units of one sample group with the same full digest; a unit without one counts as skipped.
std::vector<HashBucket> sameContentBuckets(CloneSystem &system, std::vector<Unit> &units,
                                           const std::vector<std::vector<size_t>> &sampleGroups,
                                           const std::vector<size_t> &queue,
                                           const std::vector<std::optional<std::string>> &digests,
                                           Counters &counters) {
  std::vector<std::optional<std::string>> fullOf(units.size());
  for (size_t q = 0; q < queue.size(); ++q)
    fullOf[queue[q]] = digests[q];
  std::vector<HashBucket> buckets;
  for (const auto &group : sampleGroups) {
    std::map<std::string, std::vector<Unit>> byHash;
    for (const size_t u : group) {
      if (!fullOf[u]) {
        counters.addSkipped(SkipReason::unreadable, 1);
        system.dropCache(units[u].members.front().path);
        continue;
      }
      byHash[*fullOf[u]].push_back(std::move(units[u]));
    }
    for (auto &[hash, same] : byHash) {
      if (same.size() >= 2) {
        buckets.push_back({hash, std::move(same)});
        continue;
      }
      // Read in full for nothing: its pages need not stay for the sharing.
      system.dropCache(same.front().members.front().path);
    }
  }
  return buckets;
}

// A group of each bucket whose units can still share blocks; the members of the others counted
// as already shared.
std::vector<DuplicateGroup> groupsOf(std::vector<HashBucket> buckets, Counters &counters) {
  std::vector<DuplicateGroup> groups;
  for (auto &[hash, units] : buckets) {
    int64_t members = 0;
    for (const auto &unit : units)
      members += static_cast<int64_t>(unit.members.size());
    if (auto made = makeGroup(std::move(units), hash))
      groups.push_back(std::move(*made));
    else
      counters.addSkipped(SkipReason::alreadyShared, members - 1);
  }
  return groups;
}

DedupeReport finishedReport(std::vector<DuplicateGroup> groups, const Counters &counters,
                            ProgressSink &sink, uint64_t minimumBytes, double startDate) {
  sink.enter([](Progress &p) { p.phase = Progress::Phase::finished; });
  DedupeReport report = reportFrom(counters, minimumBytes, startDate);
  for (const auto &group : groups)
    report.reclaimableBytes += group.reclaimableBytes;
  report.groups = std::move(groups);
  return report;
}

} // namespace

DedupeReport
findDuplicates(CloneSystem &system, const std::vector<Candidate> &candidates, uint64_t minimumBytes,
               const std::vector<std::string> &excluding,
               std::function<std::optional<int32_t>(const std::string &)> deviceOverride,
               Counters &counters, const CancelTest &isCancelled, ProgressSink &sink,
               double startDate) {
  const SizeSift sift = siftBySize(candidates);
  counters.setExamined(static_cast<int64_t>(candidates.size()));
  sink.enter([&](Progress &p) {
    p.phase = Progress::Phase::comparing;
    p.filesTotal = static_cast<int64_t>(sift.inspection.size());
  });
  const std::vector<Block> blocks = blocksOf(sift.inspection.size());
  auto inspected = inspectInBlocks(system, sift.inspection, blocks, minimumBytes, excluding,
                                   deviceOverride, isCancelled, sink);
  auto found = bucketBySize(inspected, blocks, sift, counters, isCancelled);
  if (!found)
    return cancelledReport(counters, sink, minimumBytes, startDate);
  SizeGroups sized = unitsBySize(std::move(*found), counters);
  inspected.clear();

  sink.enter([&](Progress &p) {
    p.phase = Progress::Phase::hashing;
    p.filesDone = 0;
    p.bytesDone = 0;
    p.bytesTotal = 0;
    p.filesTotal = static_cast<int64_t>(sized.units.size());
  });
  const std::vector<Sample> sampled = sampleUnits(system, sized, isCancelled, sink);
  if (cancelRequested(isCancelled)) {
    dropPages(system, sized.units, everyUnit(sized.units));
    return cancelledReport(counters, sink, minimumBytes, startDate);
  }
  const auto sampleGroups = sameSampleGroups(sampled, sized.groupOf, counters);
  dropPages(system, sized.units, leftOut(sampleGroups, sized.units));
  keepSampledFacts(sampled, sized.units);

  const std::vector<size_t> queue = largestFirst(sampleGroups, sized.units);
  const auto digests =
      fullDigests(system, sized.units, sampled, queue, isCancelled, sink, counters);
  if (cancelRequested(isCancelled)) {
    dropPages(system, sized.units, queue);
    return cancelledReport(counters, sink, minimumBytes, startDate);
  }
  auto buckets = sameContentBuckets(system, sized.units, sampleGroups, queue, digests, counters);
  addCloneFacts(system, buckets);
  std::vector<DuplicateGroup> groups = groupsOf(std::move(buckets), counters);
  recordFolderRoads(groups);
  sortGroups(groups);
  return finishedReport(std::move(groups), counters, sink, minimumBytes, startDate);
}

} // namespace baylark::CloneDedupe
