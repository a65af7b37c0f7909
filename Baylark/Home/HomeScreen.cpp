#include "HomeScreen.h"

#include <QString>

namespace baylark::HomeScreen {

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
  return static_cast<double>(usedBytes(volume)) / static_cast<double>(volume.total);
}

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

namespace {

// Valid UTF-8 (odd bytes replaced), no control characters, no surrounding space.
std::string cleanName(const std::string &raw) {
  QString name = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  QString kept;
  for (const QChar c : name)
    if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
      kept += c;
  return kept.trimmed().toStdString();
}

} // namespace

std::string machineName(const std::optional<std::string> &prettyName,
                        const std::optional<std::string> &hostName, const TextContext &text) {
  for (const auto *candidate : {&prettyName, &hostName}) {
    if (!*candidate)
      continue;
    if (std::string name = cleanName(**candidate); !name.empty())
      return name;
  }
  return text.text("This computer");
}

std::string lastScanTitle(const Prefs::LastScan &scan, double now, const TextContext &text) {
  return text.format("Last scan: %@, %@", {scan.name, text.relativeDate(scan.date, now)});
}

std::string lastScanDetail(const Prefs::LastScan &scan, const TextContext &text) {
  if (scan.reclaimable == 0)
    return text.format("%@ scanned", {text.bytes(scan.bytes)});
  return text.format("%@ scanned · %@ could be freed",
                     {text.bytes(scan.bytes), text.bytes(scan.reclaimable)});
}

ScanTarget rescanTarget(const Prefs::LastScan &scan, const ModelEnv &env) {
  const ScanTarget startup = env.startupTarget();
  if (scan.path == startup.path)
    return startup;
  if (scan.path == env.user->homeFolder())
    return env.homeTarget();
  return {scan.path, scan.name, "folder.fill"};
}

std::string forecastText(const StorageHistory &history, int64_t now, const TextContext &text) {
  if (const auto days = history.daysUntilFull(now))
    return text.format(countedKey("Full in about %lld day at this pace",
                                  "Full in about %lld days at this pace", *days),
                       {std::to_string(*days)});
  if (!history.freeSpaceTrend(trendWindowDays, now))
    return text.text("Gathering data for the forecast");
  return text.text("Free space is stable");
}

} // namespace baylark::HomeScreen
