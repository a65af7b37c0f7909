/*
 * Computes the startup volume's ring figures and the sentences around them, without keeping state.
 * The ring's fraction and its spoken value both go through usedBytes(), so they cannot disagree,
 * while availableLine() uses the space available for important usage, which need not be the rest
 * of the ring.
 */
#include "VolumeFigures.h"

namespace baylark::VolumeFigures {

std::optional<VolumeInfo> startupVolume(const std::vector<VolumeInfo> &volumes,
                                        const VolumeSource &source) {
  const std::string path = source.startupVolumePath();
  for (const VolumeInfo &volume : volumes)
    if (volume.path == path)
      return volume;
  return source.volumeAt(path);
}

uint64_t usedBytes(const VolumeInfo &volume) { return volume.used(); }

double usedFraction(const VolumeInfo &volume) {
  if (volume.total == 0)
    return 0;
  // The cast keeps the fraction: 60 GB used of 240 GB gives 0.25, where integer division would
  // give 0.
  return static_cast<double>(usedBytes(volume)) / static_cast<double>(volume.total);
}

// A fraction of 0.004 becomes 0.01, while 0.25 stays as it is.
double gradientSpan(double fraction) { return fraction > 0.01 ? fraction : 0.01; }

std::string ringCaption(const VolumeInfo &volume, const TextContext &text) {
  return text.format("used of %@", {text.bytes(volume.total)});
}

std::string ringValue(const VolumeInfo &volume, const TextContext &text) {
  return text.format("%@ used of %@", {text.bytes(usedBytes(volume)), text.bytes(volume.total)});
}

std::string availableLine(const VolumeInfo &volume, const TextContext &text) {
  return text.format("%@ available on %@",
                     {text.bytes(volume.availableForImportantUsage), volume.name});
}

std::string forecastText(const StorageHistory &history, int64_t now, const TextContext &text) {
  if (const auto days = history.daysUntilFull(now))
    return text.format(countedKey("Full in about %lld day at this pace",
                                  "Full in about %lld days at this pace", *days),
                       {std::to_string(*days)});
  // Reached only without a day count: a missing trend means too little history, a present one that
  // no fill date is forecast.
  if (!history.freeSpaceTrend(trendWindowDays, now))
    return text.text("Gathering data for the forecast");
  return text.text("Free space is stable");
}

} // namespace baylark::VolumeFigures
