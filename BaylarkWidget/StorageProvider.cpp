/*
 * Supplies the widget's entries, either from the snapshot file or from invented sample data.
 * Placeholders use the sample without touching the file; snapshot requests read the file and fall
 * back to the sample in previews only; timelines carry just what the file gave. The clock and the
 * volume name come in as functions, called anew for each entry that needs them.
 */
#include "StorageProvider.h"

#include <chrono>

#include "VolumeInfo.h"
#include "platform/AtomicFile.h"

namespace baylark::widget {
namespace {

constexpr int64_t day = 86'400;
// The application's snapshot is a few kilobytes; a larger file is not one.
constexpr size_t snapshotReadLimit = size_t(1) << 20;

} // namespace

StorageSnapshot sampleSnapshot(int64_t now, const std::string &volumeName) {
  StorageSnapshot sample;
  sample.updated = now;
  sample.volumeName = volumeName;
  sample.total = 994'000'000'000;
  // Oldest first: i = 0 lies 29 days back and i = 29 falls on `now`, while free space drops from
  // 180 GB by 2.1 GB a day to 119.1 GB.
  for (int64_t i = 0; i < 30; ++i)
    sample.history.push_back(
        {now + (i - 29) * day, 180'000'000'000 - static_cast<uint64_t>(i) * 2'100'000'000});
  // Taken from the last point so that the free figure and the end of the chart agree.
  sample.free = sample.history.back().free;
  sample.daysUntilFull = 52;
  sample.reclaimable = 38'400'000'000;
  sample.topGrower = StorageSnapshot::Grower{"DerivedData", 12'600'000'000};
  return sample;
}

std::string startupVolumeName() {
  const LinuxVolumeSystem system;
  if (const auto volume = VolumeInfo::read(VolumeInfo::startupVolumePath(system), system))
    return volume->name;
  return "Computer";
}

StorageProvider::StorageProvider(Clock clock, std::function<std::string()> volumeName)
    : clock_(std::move(clock)), volumeName_(std::move(volumeName)) {}

int64_t StorageProvider::systemClock() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

StorageEntry StorageProvider::placeholder(const ProviderContext &) const {
  const int64_t now = clock_();
  return {now, sampleSnapshot(now, volumeName_())};
}

void StorageProvider::getSnapshot(const ProviderContext &context,
                                  const std::function<void(StorageEntry)> &completion) const {
  std::optional<StorageSnapshot> snapshot = loadSnapshot();
  const int64_t now = clock_();
  // Outside a preview the entry stays without a snapshot, so invented figures are not passed off
  // as the user's disk.
  if (!snapshot && context.isPreview)
    snapshot = sampleSnapshot(now, volumeName_());
  completion({now, std::move(snapshot)});
}

void StorageProvider::getTimeline(const ProviderContext &,
                                  const std::function<void(StorageTimeline)> &completion) const {
  const int64_t now = clock_();
  StorageTimeline timeline;
  // A single entry is enough: newer data arrives with the next timeline, asked for 1800 seconds
  // after `now` at the earliest.
  timeline.entries.push_back({now, loadSnapshot()});
  timeline.reloadAfter = now + reloadInterval;
  completion(std::move(timeline));
}

std::optional<StorageSnapshot> StorageProvider::loadSnapshot() {
  // Refuses a link at the last component (the application writes a plain file), a FIFO
  // without blocking, and anything over the limit.
  const std::optional<std::string> bytes =
      readWholeFile(StorageSnapshot::fileLocation(), nullptr, snapshotReadLimit);
  if (!bytes)
    return std::nullopt;
  return StorageSnapshot::decode(*bytes);
}

} // namespace baylark::widget
